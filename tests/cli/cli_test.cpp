#include "cli/csv.hpp"
#include "support/lazy_text.hpp"
#include "support/named_rows.hpp"
#include "support/process_text.hpp"
#include "support/reference_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using RodthermTest::quoted;
using RodthermTest::Result;
using RodthermTest::slurp;

// How a run is wired: what goes before the command (environment, taskset)
// and where standard output goes when not to a file that is read back.
struct Wiring {
    std::string before;
    std::string output;
    std::string input;
};

// Runs the real executable with the arguments, the input on standard input.
class Cli
{
public:
    Cli()
    {
        std::string pattern = (fs::temp_directory_path() / "rodtherm-cli-test-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~Cli() { fs::remove_all(dir_); }

    Result run(const std::vector<std::string> &args, const std::string &input = "", const Wiring &wiring = {}) const
    {
        std::ofstream(dir_ / "in", std::ios::binary) << input;
        const std::string out = wiring.output.empty() ? (dir_ / "out").string() : wiring.output;
        const std::string in = wiring.input.empty() ? (dir_ / "in").string() : wiring.input;
        std::ofstream(dir_ / "out", std::ios::binary).flush();
        const int raw = std::system((wiring.before + command(args) + " <" + quoted(in) + " >" + quoted(out) + " 2>"
                                     + quoted((dir_ / "err").string()))
                                            .c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "out"), slurp(dir_ / "err")};
    }

    // Runs into `head -1`, which leaves after the first line; with SIGPIPE
    // ignored or at its default.
    // cpuSeconds: a limit on the program's CPU time (ulimit -t), 0 for none.
    Result runIntoHead(const std::vector<std::string> &args, const std::string &input, bool ignorePipeSignal,
                       int cpuSeconds = 0) const
    {
        std::ofstream(dir_ / "in", std::ios::binary) << input;
        const std::string limit = cpuSeconds > 0 ? "ulimit -t " + std::to_string(cpuSeconds) + "; " : "";
        const std::string script = std::string("(") + limit + (ignorePipeSignal ? "trap '' PIPE; " : "") + command(args)
                + " <" + quoted((dir_ / "in").string()) + " 2>" + quoted((dir_ / "err").string()) + "; echo $? >"
                + quoted((dir_ / "status").string()) + ") | head -1 >" + quoted((dir_ / "out").string());
        std::system(script.c_str());
        return {std::stoi(slurp(dir_ / "status")), slurp(dir_ / "out"), slurp(dir_ / "err")};
    }

    fs::path file(const std::string &name, const std::string &content) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return dir_ / name;
    }

    fs::path path(const std::string &name) const { return dir_ / name; }

private:
    static std::string command(const std::vector<std::string> &args)
    {
        std::string command = quoted(RODTHERM_CLI);
        for (const std::string &a : args)
            command += ' ' + quoted(a);
        return command;
    }

    fs::path dir_;
};

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

using CaseRow = RodthermTest::ReferenceCase;

class CliCases : public ::testing::TestWithParam<CaseRow>
{
};

TEST_P(CliCases, ArgumentsPrintTheCentreTemperature)
{
    const CaseRow &row = GetParam();
    const Result r = Cli().run({row.q, row.R, row.Ts});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(row.shown) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_P(CliCases, CsvRowGetsTheSameColumn)
{
    const CaseRow &row = GetParam();
    const std::string line = std::string(row.q) + "," + row.R + "," + row.Ts;
    const Result r = Cli().run({"--csv"}, line + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // No solution is an empty cell in a table, a missing number to spreadsheets.
    EXPECT_EQ(r.out, line + "," + (std::string(row.shown) == "NaN" ? "" : row.shown) + "\n");
}

TEST_P(CliCases, ProfileRunsFromCentreToSurface)
{
    const CaseRow &row = GetParam();
    const Result r = Cli().run({"--profile", "8", row.q, row.R, row.Ts});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.front(), std::string("0,") + row.shown);
    // On the surface the rod is at Ts, on either side of F's minimum,
    // wherever there is a root.
    if (std::string(row.shown) != "NaN") {
        EXPECT_EQ(rows.back().substr(rows.back().find(',') + 1), row.Ts);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliCases, ::testing::ValuesIn(RodthermTest::kReferenceCases), RodthermTest::ByName());

TEST(CliTest, ProfileFallsMonotonicallyWithHeat)
{
    const Result r = Cli().run({"--profile", "50", "--precision", "17", "1e9", "0.004", "600"});
    ASSERT_EQ(r.status, 0);
    double previousR = -1.0, previousT = 1e300;
    for (const std::string &row : lines(r.out)) {
        const double radius = std::stod(row.substr(0, row.find(',')));
        const double T = std::stod(row.substr(row.find(',') + 1));
        EXPECT_GT(radius, previousR) << row;
        EXPECT_LE(T, previousT) << row;
        previousR = radius;
        previousT = T;
    }
    EXPECT_EQ(lines(r.out).back(), "0.0040000000000000001,600");
}

TEST(CliTest, PrecisionSeventeenRoundTrips)
{
    EXPECT_EQ(Cli().run({"--precision", "17", "100000000", "0.005", "500"}).out, "500.00000499999976\n");
    EXPECT_EQ(Cli().run({"--precision", "3", "100000000", "0.005", "0"}).out, "6.94\n");
    // No heat: the centre is at Ts, which takes 17 digits to write whole.
    EXPECT_EQ(Cli().run({"--precision", "17", "0", "0", "0.30000000000000004"}).out, "0.30000000000000004\n");
    EXPECT_EQ(Cli().run({"--precision", "16", "0", "0", "0.30000000000000004"}).out, "0.3\n");
}

TEST(CliTest, CsvKeepsEveryLineAndReportsBadRows)
{
    const std::string input = "q,R,Ts\r\n"
                              "# reference cases\r\n"
                              "100000000,0.005,500\r\n"
                              "\r\n"
                              "100000000,0.0.5,500\r\n"
                              "1,2\r\n"
                              "1e400,0.005,500\r\n"
                              " 1000000000 , 0.004 , 600 \r\n";
    const Result r = Cli().run({"--csv"}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "q,R,Ts,T0\r\n"
              "# reference cases\r\n"
              "100000000,0.005,500,500.000005\r\n"
              "\r\n"
              "100000000,0.0.5,500,\r\n"
              "1,2,\r\n"
              "1e400,0.005,500,\r\n"
              " 1000000000 , 0.004 , 600 ,600.000018518517\r\n");
    EXPECT_EQ(r.err,
              "line 5: R '0.0.5' is not a number: character 4 '.' is not a digit here\n"
              "line 6: expected 3 columns q,R,Ts, found 2\n"
              "line 7: q '1e400' is beyond the range of double\n");
}

TEST(CliTest, CsvReadsAFileAndOnlyTheFirstLineCanBeAHeader)
{
    Cli cli;
    const auto path = cli.file("cases.csv", "q,R,Ts\n0,0,1\nq,R,Ts\n");
    const Result r = cli.run({"--csv", path.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "q,R,Ts,T0\n0,0,1,1\nq,R,Ts,\n");
    EXPECT_EQ(r.err, "line 3: q 'q' is not a number: character 1 'q' is not a digit here\n");
    // A comma is a column break, never a group separator.
    EXPECT_EQ(cli.run({"--csv"}, "1,000,0.005,500\n").err, "line 1: expected 3 columns q,R,Ts, found 4\n");
    EXPECT_EQ(cli.run({"--csv", (path.parent_path() / "missing.csv").string()}).status, 1);
}

struct BadRow : RodthermTest::Named {
    std::vector<std::string> args;
    int status;
    std::string message;
};

class CliErrors : public ::testing::TestWithParam<BadRow>
{
};

TEST_P(CliErrors, NameTheArgumentAndSetTheStatus)
{
    const Result r = Cli().run(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
        Cli, CliErrors,
        ::testing::Values(
                BadRow {"NoArguments", {}, 2, "q R Ts"}, BadRow {"TwoValues", {"1", "2"}, 2, "q R Ts"},
                BadRow {"FourValues", {"1", "2", "3", "4"}, 2, "three values"},
                BadRow {"PrecisionZero", {"--precision", "0", "1", "2", "3"}, 2, "--precision"},
                BadRow {"PrecisionEighteen", {"--precision", "18", "1", "2", "3"}, 2, "--precision"},
                BadRow {"ProfileZero", {"--profile", "0", "1", "2", "3"}, 2, "--profile"},
                BadRow {"CsvWithValues", {"--csv", "-", "1", "2", "3"}, 2, "--csv"},
                BadRow {"CsvAndProfile", {"--csv", "--profile", "3"}, 2, "--profile"},
                BadRow {"UnknownOption", {"--foo", "1", "2", "3"}, 2, "--foo"},
                BadRow {"NotANumber",
                        {"1e8", "abc", "500"},
                        1,
                        "R 'abc' is not a number: character 1 'a' is not a digit here"},
                BadRow {"Overflow", {"1e8", "0.005", "1e999"}, 1, "Ts '1e999' is beyond the range of double"},
                BadRow {"CommaDecimal",
                        {"1e8", "0,005", "500"},
                        1,
                        "R '0,005' is not a number: character 2 ',' is not a digit here (the decimal separator is "
                        "'.')"},
                BadRow {"AfterDashDashAllAreValues",
                        {"--", "-x", "0", "0"},
                        1,
                        "q '-x' is not a number: character 2 'x' is not a digit here"},
                BadRow {"DashLetterIsAnOption", {"-x", "0", "0"}, 2, "unknown option '-x'"},
                BadRow {"NegativePrecision", {"--precision", "-.5", "0", "0", "1"}, 2, "--precision"},
                BadRow {"LocaleWithEmptyName", {"--locale=", "0", "0", "1"}, 2, "--locale"},
                BadRow {"TwoCharacterDelimiter", {"--delimiter", ";;", "--csv"}, 2, "--delimiter"},
                BadRow {"QuoteAsDelimiter", {"--delimiter", "\"", "--csv"}, 2, "--delimiter"},
                BadRow {"NoThreads", {"--jobs", "0", "--csv"}, 2, "--jobs"},
                BadRow {"TooManyThreads", {"--jobs", "1025", "--csv"}, 2, "--jobs"},
                BadRow {"LongArgument",
                        {"1e8", std::string(100000, '7') + "x", "500"},
                        1,
                        "R '" + std::string(80, '7')
                                + "...' (100001 bytes) is not a number: character 100001 'x' is not a digit here"}),
        RodthermTest::ByName());

TEST(CliTest, HelpAndVersion)
{
    const Result help = Cli().run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *text : {"rodtherm-cli --csv cases.csv", "--locale [NAME]", "--delimiter C", "--jobs N",
                             "-.5 or -Infinity", "after -- every argument", "whatever the environment"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    EXPECT_EQ(Cli().run({"-h"}).out, help.out);
    const Result version = Cli().run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("rodtherm-cli ") + RODTHERM_VERSION + "\n");
}

// The command under test is built as this test is.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

const std::string kByteOrderMark = "\xEF\xBB\xBF";
const std::string kNoSpace = "rodtherm-cli: cannot write the output: No space left on device\n";

std::string manyRows(int count)
{
    std::string text = "q,R,Ts\n";
    for (int i = 0; i < count; ++i)
        text += std::to_string(1000000 + i) + ",0.005,500\n";
    return text;
}

struct CsvRow : RodthermTest::Named {
    std::vector<std::string> args;
    RodthermTest::LazyText input;
    RodthermTest::LazyText out;
    std::string err;
    int status;
};

class CliCsv : public ::testing::TestWithParam<CsvRow>
{
};

TEST_P(CliCsv, WritesEveryLineAndReportsBadRows)
{
    const CsvRow &row = GetParam();
    const Result r = Cli().run(row.args, row.input);
    EXPECT_EQ(r.status, row.status);
    EXPECT_TRUE(r.out == row.out.get()) << r.out.substr(0, 200);
    EXPECT_EQ(r.err, row.err);
}

std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

std::string longLine()
{
    return std::string(3 << 20, '5');
}

std::string lineAtTheLimit()
{
    return "1e8,0.005," + std::string((1 << 20) - 10, '5');
}

INSTANTIATE_TEST_SUITE_P(
        Cli, CliCsv,
        ::testing::Values(
                CsvRow {"QuotedFields",
                        {"--csv"},
                        "\"1e8\",\"0.005\",\"500\"\n",
                        "\"1e8\",\"0.005\",\"500\",500.000005\n",
                        "",
                        0},
                CsvRow {"QuotedHeader",
                        {"--csv"},
                        "\"q\",\"R\",\"Ts\"\n1e8,0.005,500\n",
                        "\"q\",\"R\",\"Ts\",T0\n1e8,0.005,500,500.000005\n",
                        "",
                        0},
                CsvRow {"DoubledQuotesInAHeader",
                        {"--csv"},
                        "\"q \"\"W/m3\"\"\",R,\"Ts, \"\"C\"\"\"\n",
                        "",
                        "rodtherm-cli: the table in the standard input is not read: line 1: column 3 'Ts, \"C\"': the "
                        "unit '\"C\"' is not one of Ts's, °C (C, degC, C^o), K\n",
                        2},
                CsvRow {"DoubledQuotesInAHeaderWithUnits",
                        {"--csv"},
                        "\"q [W/m3]\",R,\"Ts, C\",\"note \"\"x\"\"\"\n",
                        "\"q [W/m3]\",R,\"Ts, C\",\"note \"\"x\"\"\",T0 [C]\n",
                        "",
                        0},
                CsvRow {"SpaceAroundQuotes",
                        {"--csv"},
                        " \"1e8\" ,\"0.005\" , \"500\" \n",
                        " \"1e8\" ,\"0.005\" , \"500\" ,500.000005\n",
                        "",
                        0},
                CsvRow {"CommaInsideQuotes",
                        {"--csv"},
                        "\"1e8\",\"0,005\",\"500\"\n",
                        "\"1e8\",\"0,005\",\"500\",\n",
                        "line 1: R '0,005' is not a number: character 2 ',' is not a digit here (the decimal separator "
                        "is '.')\n",
                        1},
                CsvRow {"UnclosedQuote",
                        {"--csv"},
                        "\"1e8,0.005,500\n",
                        "\"1e8,0.005,500,\n",
                        "line 1: q '\"1e8' is not a number: character 1 '\"' is not a digit here\n",
                        1},
                CsvRow {"LineBreakInsideQuotes",
                        {"--csv"},
                        "\"1e8\n0.005\",0,1\n0,0,1\n",
                        "\"1e8\n0.005\",0,1,\n0,0,1,1\n",
                        "line 1: q '1e8\\x0A0.005' is not a number: character 4 '\\x0A' is not a digit here\n",
                        1},
                CsvRow {"HeaderWithLineBreaks",
                        {"--csv"},
                        "\"q\r\n(W/m3)\",\"R, m\",\"Ts\r\n(C)\"\r\n1e8,0.005,500\r\nx,\"\"\"x\"\"\",x\r\n",
                        "\"q\r\n(W/m3)\",\"R, m\",\"Ts\r\n(C)\",T0 "
                        "[C]\r\n1e8,0.005,500,500.000005\r\nx,\"\"\"x\"\"\",x,\r\n",
                        "line 5: q 'x' is not a number: character 1 'x' is not a digit here\n",
                        1},
                CsvRow {"LineBreakInQuotesOnTheLastLine",
                        {"--csv"},
                        "\"q\n(W/m3)\",R,Ts",
                        "\"q\n(W/m3)\",R,Ts,T0 [°C]\n",
                        "",
                        0},
                CsvRow {"QuoteNeverClosed",
                        {"--csv"},
                        "\"1e8,0.005,500\n0,0,1\n0,0,1",
                        "\"1e8,0.005,500,\n0,0,1,1\n0,0,1,1\n",
                        "line 1: q '\"1e8' is not a number: character 1 '\"' is not a digit here\n",
                        1},
                CsvRow {"QuoteThatClosesTooLate",
                        {"--csv"},
                        [] { return "\"1e8,0.005,500\n" + repeated("0,0,1\n", 200000) + "x\"\n"; },
                        [] { return "\"1e8,0.005,500,\n" + repeated("0,0,1,1\n", 200000) + "x\",\n"; },
                        "line 1: q '\"1e8' is not a number: character 1 '\"' is not a digit here\nline 200002: "
                        "expected 3 columns q,R,Ts, found 1\n",
                        1},
                CsvRow {"QuotesInCommentsAreText",
                        {"--csv"},
                        "# a,\"q\n0,0,1\n# \"\n",
                        "# a,\"q\n0,0,1,1\n# \"\n",
                        "",
                        0},
                CsvRow {"TextAfterClosingQuote",
                        {"--csv"},
                        "\"1e8\"5,0.005,500\n",
                        "\"1e8\"5,0.005,500,\n",
                        "line 1: q '\"1e8\"5' is not a number: character 1 '\"' is not a digit here\n",
                        1},
                CsvRow {"ByteOrderMarkBeforeData",
                        {"--csv"},
                        kByteOrderMark + "1e8,0.005,500\n",
                        kByteOrderMark + "1e8,0.005,500,500.000005\n",
                        "",
                        0},
                CsvRow {"ByteOrderMarkBeforeHeader",
                        {"--csv"},
                        kByteOrderMark + "q,R,Ts\r\n",
                        kByteOrderMark + "q,R,Ts,T0\r\n",
                        "",
                        0},
                CsvRow {"ByteOrderMarkOnlyAtTheStart",
                        {"--csv"},
                        "0,0,1\n" + kByteOrderMark + "0,0,1\n",
                        "0,0,1,1\n" + kByteOrderMark + "0,0,1,\n",
                        "line 2: q '" + kByteOrderMark + "0' is not a number: character 1 '" + kByteOrderMark
                                + "', U+FEFF is not a digit here\n",
                        1},
                CsvRow {"EmptyCellsBeforeTheHeader",
                        {"--csv"},
                        ",,\n\"\",\"\",\"\"\nq,R,Ts\n1e8,0.005,500\n",
                        ",,\n\"\",\"\",\"\"\nq,R,Ts,T0\n1e8,0.005,500,500.000005\n",
                        "",
                        0},
                CsvRow {"CommentsAndBlankLinesBeforeTheHeader",
                        {"--csv"},
                        "# cases\n\n \t\n  # indented\nq,R,Ts\n1e8,0.005,500\n",
                        "# cases\n\n \t\n  # indented\nq,R,Ts,T0\n1e8,0.005,500,500.000005\n",
                        "",
                        0},
                CsvRow {"HeaderNeedsThreeNames",
                        {"--csv"},
                        "q,,Ts\n",
                        "",
                        "rodtherm-cli: the table in the standard input is not read: line 1: the header names q and Ts "
                        "but not R and T0: three of q, R, Ts, T0 are needed\n",
                        2},
                CsvRow {"NoHeaderAfterData",
                        {"--csv"},
                        "0,0,1\n,,\nq,R,Ts\n",
                        "0,0,1,1\n,,\nq,R,Ts,\n",
                        "line 3: q 'q' is not a number: character 1 'q' is not a digit here\n",
                        1},
                CsvRow {"CrlfLastLineWithoutEnd",
                        {"--csv"},
                        "q,R,Ts\r\n1e8,0.005,500",
                        "q,R,Ts,T0\r\n1e8,0.005,500,500.000005\r\n",
                        "",
                        0},
                CsvRow {"LfLastLineWithoutEnd",
                        {"--csv"},
                        "q,R,Ts\n1e8,0.005,500",
                        "q,R,Ts,T0\n1e8,0.005,500,500.000005\n",
                        "",
                        0},
                CsvRow {"CrlfLastCommentWithoutEnd", {"--csv"}, "q,R,Ts\r\n# end", "q,R,Ts,T0\r\n# end\r\n", "", 0},
                CsvRow {"SemicolonsFoundWithoutLocale",
                        {"--csv"},
                        "1e8;0.005;500\n",
                        "1e8;0.005;500;500.000005\n",
                        "",
                        0},
                CsvRow {"SemicolonsGivenAsDelimiterAreNot",
                        {"--csv", "--delimiter", ","},
                        "1e8;0.005;500\n",
                        "1e8;0.005;500,\n",
                        "line 1: expected 3 columns q,R,Ts, found 1\n",
                        1},
                CsvRow {"DelimiterChosen",
                        {"--csv", "--delimiter", ";"},
                        "q;R;Ts\n1e8;0.005;500\n1,2\n",
                        "q;R;Ts;T0\n1e8;0.005;500;500.000005\n1,2;\n",
                        "line 3: expected 3 columns q;R;Ts, found 1\n",
                        1},
                CsvRow {"TabDelimiter",
                        {"--csv", "--delimiter", "\t"},
                        "1e8\t0.005\t500\n",
                        "1e8\t0.005\t500\t500.000005\n",
                        "",
                        0},
                CsvRow {"RussianSpreadsheet",
                        {"--csv", "--locale", "ru_RU"},
                        "q;R;Ts\r\n1E+08;0,005;500\r\n",
                        "q;R;Ts;T0\r\n1E+08;0,005;500;500,000005\r\n",
                        "",
                        0},
                CsvRow {"GermanSpreadsheet",
                        {"--locale", "de_DE", "--csv"},
                        "1E+08;0,005;500\n1E+08,0,005,500\n",
                        "1E+08;0,005;500;500,000005\n1E+08,0,005,500;\n",
                        "line 2: expected 3 columns q;R;Ts, found 1\n",
                        1},
                CsvRow {"CultureWithCommaDelimiter",
                        {"--csv", "--locale", "ru_RU", "--delimiter", ","},
                        "1e8,\"0,005\",500\n",
                        "1e8,\"0,005\",500,\"500,000005\"\n",
                        "",
                        0},
                CsvRow {"CultureWithFullStop",
                        {"--csv", "--locale", "en_US"},
                        "1e8,0.005,500\n",
                        "1e8,0.005,500,500.000005\n",
                        "",
                        0},
                CsvRow {"CultureNaNIsAnEmptyCell",
                        {"--csv", "--locale", "ru_RU"},
                        "-1e8;0,001;0\n",
                        "-1e8;0,001;0;\n",
                        "",
                        0},
                CsvRow {"LineAtTheLimit",
                        {"--csv"},
                        [] { return lineAtTheLimit() + "\n"; },
                        [] { return lineAtTheLimit() + ",\n"; },
                        "line 1: Ts '" + std::string(80, '5') + "...' (1048566 bytes) is beyond the range of double\n",
                        1},
                CsvRow {"LineOneByteTooLong",
                        {"--csv"},
                        [] { return "0,0,1\n" + lineAtTheLimit() + "5\n0,0,1\n"; },
                        [] { return "0,0,1,1\n" + lineAtTheLimit() + "5,\n0,0,1,1\n"; },
                        "line 2: longer than 1048576 bytes: '1e8,0.005," + std::string(70, '5')
                                + "...' (1048577 bytes)\n",
                        1},
                CsvRow {"FirstLineTooLongIsNoHeader",
                        {"--csv"},
                        [] { return "q,R,Ts," + longLine() + "\n1e8,0.005,500\n"; },
                        "",
                        "rodtherm-cli: the table in the standard input is not read: line 1: longer than 1048576 bytes "
                        "where the table's first row should be: its header cannot be read, and no row is solved by "
                        "position after it\n",
                        2},
                CsvRow {"LongLineAndTheStreamGoesOn",
                        {"--csv"},
                        [] { return "q,R,Ts\n" + longLine() + "\n1e8,0.005,500\n"; },
                        [] { return "q,R,Ts,T0\n" + longLine() + ",\n1e8,0.005,500,500.000005\n"; },
                        "line 2: longer than 1048576 bytes: '" + std::string(80, '5') + "...' (3145728 bytes)\n",
                        1},
                CsvRow {"LongCrlfLineKeepsItsEnd",
                        {"--csv"},
                        [] { return "0,0,1\r\n" + longLine() + "\r\n0,0,1\r\n" + longLine(); },
                        [] { return "0,0,1,1\r\n" + longLine() + ",\r\n0,0,1,1\r\n" + longLine() + ",\r\n"; },
                        "line 2: longer than 1048576 bytes: '" + std::string(80, '5')
                                + "...' (3145728 bytes)\nline 4: longer than 1048576 bytes: '" + std::string(80, '5')
                                + "...' (3145728 bytes)\n",
                        1}),
        RodthermTest::ByName());

struct SpreadsheetRow : RodthermTest::Named {
    std::string locale;
    std::string nan; // the culture's text for NaN
};

class CliSpreadsheet : public ::testing::TestWithParam<SpreadsheetRow>
{
};

TEST_P(CliSpreadsheet, RoundTripsLikeTheDefault)
{
    const SpreadsheetRow &culture = GetParam();
    // Values as a comma-decimal spreadsheet writes them.
    auto inCulture = [&](std::string text) {
        if (text == "NaN")
            return culture.nan;
        std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    Cli cli;
    std::string invariant = "q,R,Ts\n", spreadsheet = "q;R;Ts\r\n";
    for (const CaseRow &row : RodthermTest::kReferenceCases) {
        invariant += std::string(row.q) + "," + row.R + "," + row.Ts + "\n";
        spreadsheet += inCulture(row.q) + ";" + inCulture(row.R) + ";" + inCulture(row.Ts) + "\r\n";
    }
    const Result expected = cli.run({"--precision", "17", "--csv", cli.file("cases.csv", invariant).string()});
    const Result r = cli.run(
            {"--locale", culture.locale, "--precision", "17", "--csv", cli.file("culture.csv", spreadsheet).string()});
    ASSERT_EQ(expected.status, 0) << expected.err;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> in = lines(spreadsheet), out = lines(r.out), defaults = lines(expected.out);
    ASSERT_EQ(out.size(), in.size());
    ASSERT_EQ(defaults.size(), in.size());
    EXPECT_EQ(out[0], "q;R;Ts;T0\r");
    for (std::size_t i = 1; i < in.size(); ++i) {
        const std::string T = defaults[i].substr(defaults[i].rfind(',') + 1);
        EXPECT_EQ(out[i], in[i].substr(0, in[i].size() - 1) + ";" + inCulture(T) + "\r") << T;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSpreadsheet,
                         ::testing::Values(SpreadsheetRow {"Russian", "ru_RU", "не\u00A0число"},
                                           SpreadsheetRow {"German", "de_DE", "NaN"},
                                           SpreadsheetRow {"French", "fr_FR", "NaN"}),
                         RodthermTest::ByName());

struct CultureRow : RodthermTest::Named {
    std::string before;
    std::vector<std::string> args;
    std::string out;
};

class CliCulture : public ::testing::TestWithParam<CultureRow>
{
};

TEST_P(CliCulture, ReadsAndWritesItsNumbers)
{
    const Result r = Cli().run(GetParam().args, "", {.before = GetParam().before, .output = "", .input = ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
        Cli, CliCulture,
        ::testing::Values(
                CultureRow {"Named", "", {"--locale", "ru_RU", "1e8", "0,005", "500"}, "500,000005\n"},
                CultureRow {"NamedWithEquals", "", {"--locale=de_DE.UTF-8", "1e8", "0,005", "500"}, "500,000005\n"},
                CultureRow {"Current", "LC_ALL=ru_RU.UTF-8 ", {"--locale", "1e8", "0,005", "500"}, "500,000005\n"},
                CultureRow {"CurrentFromLang",
                            "LC_ALL= LC_NUMERIC= LANG=fr_FR.UTF-8 ",
                            {"1e8", "0,005", "500", "--locale"},
                            "500,000005\n"},
                CultureRow {"CurrentFromNumeric",
                            "LC_ALL= LC_NUMERIC=de_DE.UTF-8 LANG=en_US.UTF-8 ",
                            {"--locale", "1e8", "0,005", "500"},
                            "500,000005\n"},
                CultureRow {"SpreadsheetExponent", "", {"--locale", "ru_RU", "1E+08", "0,005", "500"}, "500,000005\n"},
                CultureRow {"NumberAfterLocaleIsNoName", "LC_ALL=en_US.UTF-8 ", {"--locale", "NaN", "0", "0"}, "NaN\n"},
                CultureRow {"EnvironmentAloneChangesNothing",
                            "LC_ALL=ru_RU.UTF-8 ",
                            {"1e8", "0.005", "500"},
                            "500.000005\n"},
                CultureRow {"Profile",
                            "",
                            {"--locale", "ru_RU", "--profile", "2", "1e8", "0,005", "500"},
                            "0;500,000005\n0,0025;500,00000375\n0,005;500\n"},
                CultureRow {"ProfileWithDelimiter",
                            "",
                            {"--delimiter", ";", "--profile", "2", "1e8", "0.005", "500"},
                            "0;500.000005\n0.0025;500.00000375\n0.005;500\n"},
                CultureRow {"ProfileQuotesDecimalCommas",
                            "",
                            {"--locale", "ru_RU", "--delimiter", ",", "--profile", "1", "1e8", "0,005", "500"},
                            "0,\"500,000005\"\n\"0,005\",500\n"},
                CultureRow {"NegativeNumber", "", {"--locale", "ru_RU", "0", "0", "-0,5"}, "-0,5\n"},
                CultureRow {"NegativeInfinity", "", {"--locale", "ru_RU", "0", "0", "-∞"}, "не\u00A0число\n"}),
        RodthermTest::ByName());

struct NegativeRow : RodthermTest::Named {
    std::vector<std::string> args;
    std::vector<std::string> same; // the arguments written so that any parser reads them
};

class CliNegative : public ::testing::TestWithParam<NegativeRow>
{
};

TEST_P(CliNegative, AreNumbersNotOptions)
{
    const Result r = Cli().run(GetParam().args);
    const Result same = Cli().run(GetParam().same);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(r.out, same.out);
}

INSTANTIATE_TEST_SUITE_P(
        Cli, CliNegative,
        ::testing::Values(NegativeRow {"LeadingPoint", {"0", "0", "-.5"}, {"0", "0", "-0.5"}},
                          NegativeRow {"LeadingPointFirst", {"-.5", "0.005", "500"}, {"--", "-0.5", "0.005", "500"}},
                          NegativeRow {"Infinity", {"1e8", "0.005", "-Infinity"}, {"--", "1e8", "0.005", "-Infinity"}},
                          NegativeRow {"AfterAnOption",
                                       {"--precision", "17", "1e8", "-.005", "500"},
                                       {"--precision", "17", "1e8", "0.005", "500"}},
                          NegativeRow {"Profile",
                                       {"--profile", "3", "1e8", "-.005", "500"},
                                       {"--profile", "3", "1e8", "0.005", "500"}},
                          NegativeRow {"AfterDashDash", {"--", "0", "0", "-.5"}, {"0", "0", "-0.5"}},
                          NegativeRow {"ProfileAfterDashDash",
                                       {"--profile", "2", "--", "-.5", "0.005", "500"},
                                       {"--profile", "2", "-0.5", "0.005", "500"}}),
        RodthermTest::ByName());

TEST(CliTest, NegativeNumbersKeepTheirValue)
{
    EXPECT_EQ(Cli().run({"0", "0", "-.5"}).out, "-0.5\n");
    EXPECT_EQ(Cli().run({"--profile", "1", "0", "-.5", "1"}).out, "0,1\n0.5,1\n");
}

struct WriteRow : RodthermTest::Named {
    std::vector<std::string> args;
    RodthermTest::LazyText input;
    std::string reports; // said before the output fails
};

class CliFullDisk : public ::testing::TestWithParam<WriteRow>
{
};

TEST_P(CliFullDisk, SaysSoAndFails)
{
    const Result r = Cli().run(GetParam().args, GetParam().input, {.before = "", .output = "/dev/full", .input = ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().reports + kNoSpace);
}

INSTANTIATE_TEST_SUITE_P(
        Cli, CliFullDisk,
        ::testing::Values(WriteRow {"Arguments", {"1e8", "0.005", "500"}, "", ""},
                          WriteRow {"Profile", {"--profile", "100000", "1e8", "0.005", "500"}, "", ""},
                          WriteRow {"CsvOneRow", {"--csv"}, "1e8,0.005,500", ""},
                          WriteRow {"CsvManyRows", {"--csv", "--jobs", "4"}, [] { return manyRows(50000); }, ""},
                          WriteRow {"CsvWithBadRows",
                                    {"--csv"},
                                    "1e8,x,500\n",
                                    "line 1: R 'x' is not a number: character 1 'x' is not a digit here\n"},
                          WriteRow {"CsvLongLine", {"--csv"}, [] { return "0,0,1\n" + std::string(3 << 20, '5'); }, ""},
                          WriteRow {"Help", {"--help"}, "", ""}, WriteRow {"Version", {"--version"}, "", ""}),
        RodthermTest::ByName());

// All 100,000,001 rows would take a minute of CPU time; the reader leaves
// after one. The run's CPU time is held to a few seconds, whatever else the
// machine does, so that a program that went on without writing dies of it.
const std::vector<std::string> kEndlessProfile = {"--profile", "100000000", "1e8", "0.005", "500"};

TEST(CliTest, AReaderThatLeavesStopsTheProfile)
{
    Cli cli;
    const Result ignored = cli.runIntoHead(kEndlessProfile, "", true, 5);
    EXPECT_EQ(ignored.status, 1);
    EXPECT_EQ(ignored.out, "0,500.000005\n");
    EXPECT_EQ(ignored.err, "rodtherm-cli: cannot write the output: Broken pipe\n");

    // With SIGPIPE at its default the signal ends it, silently.
    const Result fatal = cli.runIntoHead(kEndlessProfile, "", false, 5);
    EXPECT_EQ(fatal.status, 128 + SIGPIPE);
    EXPECT_EQ(fatal.out, "0,500.000005\n");
    EXPECT_EQ(fatal.err, "");
}

TEST(CliTest, AReaderThatLeavesStopsTheCsv)
{
    const Result r = Cli().runIntoHead({"--csv"}, manyRows(200000), true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "q,R,Ts,T0\n");
    EXPECT_EQ(r.err, "rodtherm-cli: cannot write the output: Broken pipe\n");
}

// Starts `rodtherm-cli --csv` reading `input`, writing to `output` (or to
// the file "out" where it is -1) and standard error to the file "err"; the
// descriptors in `closed` are closed in it. The pid, or -1.
pid_t spawnCsv(const Cli &cli, int input, int output, std::initializer_list<int> closed)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, cli.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, cli.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    for (int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    std::string program = RODTHERM_CLI, csv = "--csv";
    char *argv[] = {program.data(), csv.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Descriptors that a parent left non-blocking: an empty input and a full
// output are waited for, not taken for errors.
TEST(CliTest, NonBlockingStreamsAreWaitedFor)
{
    Cli cli;
    const std::string rows = manyRows(20000);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(fcntl(in[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);

    const pid_t pid = spawnCsv(cli, in[0], out[1], {in[0], in[1], out[0], out[1]});
    ASSERT_GT(pid, 0);
    close(in[0]);
    close(out[1]);

    // The rows come late, and are read back late, once the pipe is full.
    std::thread writer([&] {
        // Should the program leave early, a write fails here rather than
        // killing the test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (std::size_t at = 0; at < rows.size();) {
            const ssize_t n = write(in[1], rows.data() + at, rows.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        close(in[1]);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string output;
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    writer.join();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(slurp(cli.path("err")), "");
    EXPECT_TRUE(output == cli.run({"--csv"}, rows).out) << output.size();
}

// A read that fails after some rows: a socket whose peer closes with data
// of its own left unread, which Linux reports to this end as a reset once
// what was sent has been read.
TEST(CliTest, AReadErrorMidStreamIsReportedNotTakenForTheEnd)
{
    Cli cli;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const int ours = ends[0], theirs = ends[1];
    ASSERT_EQ(write(theirs, "unread", 6), 6);

    const pid_t pid = spawnCsv(cli, theirs, -1, {ours, theirs});
    ASSERT_GT(pid, 0);
    close(theirs);

    const std::string rows = "q,R,Ts\n1e8,0.005,500\n1e8,0.0";
    ASSERT_EQ(write(ours, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    close(ours);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(slurp(cli.path("out")), "q,R,Ts,T0\n1e8,0.005,500,500.000005\n");
    EXPECT_EQ(slurp(cli.path("err")), "rodtherm-cli: cannot read the standard input: Connection reset by peer\n");
}

TEST(CliTest, FilesThatCannotBeReadAreReported)
{
    Cli cli;
    const std::string dir = cli.path("").string(), missing = cli.path("missing.csv").string();
    const Result directory = cli.run({"--csv", dir});
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.out, "");
    EXPECT_EQ(directory.err, "rodtherm-cli: cannot read '" + dir + "': Is a directory\n");

    const Result standardInput = cli.run({"--csv"}, "", {.before = "", .output = "", .input = dir});
    EXPECT_EQ(standardInput.status, 1);
    EXPECT_EQ(standardInput.err, "rodtherm-cli: cannot read the standard input: Is a directory\n");

    const Result absent = cli.run({"--csv", missing});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "rodtherm-cli: cannot open '" + missing + "': No such file or directory\n");
}

TEST(CliTest, StandardInputByDashOrNothing)
{
    Cli cli;
    EXPECT_EQ(cli.run({"--csv", "-"}, "0,0,1\n").out, "0,0,1,1\n");
    EXPECT_EQ(cli.run({"--csv"}, "0,0,1\n").out, "0,0,1,1\n");
}

struct ClosedRow : RodthermTest::Named {
    std::vector<std::string> args; // "ROWS" stands for a file of rows
    const char *streams; // the shell's redirections
    bool writes; // the rows' output on a standard output still open
    std::string err;
    int status;
};

class CliClosedStreams : public ::testing::TestWithParam<ClosedRow>
{
};

// A stream the program starts without is never the file it opens next: the
// output is refused at once, the input cannot be read, the reports are lost,
// and the file of rows stays as it was.
TEST_P(CliClosedStreams, AreNeverTheFileOpened)
{
    const ClosedRow &row = GetParam();
    Cli cli;
    const std::string rows = "1e8,0.005,500\nx,0,0\n";
    const fs::path file = cli.file("rows.csv", rows);
    std::string command = quoted(RODTHERM_CLI);
    for (const std::string &a : row.args)
        command += ' ' + quoted(a == "ROWS" ? file.string() : a);
    const fs::path out = cli.path("closed-out"), err = cli.path("closed-err");
    std::ofstream(out).flush();
    const std::string script = "exec >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null; "
            + command + " " + row.streams;
    const int raw = std::system(script.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, row.status);
    EXPECT_EQ(slurp(err), row.err);
    const std::string solved = cli.run({"--csv", file.string()}).out;
    EXPECT_EQ(slurp(out), row.writes ? solved : "");
    EXPECT_EQ(slurp(file), rows);
}

INSTANTIATE_TEST_SUITE_P(
        Cli, CliClosedStreams,
        ::testing::Values(ClosedRow {"OutputOfACsvFile",
                                     {"--csv", "ROWS"},
                                     ">&-",
                                     false,
                                     "rodtherm-cli: cannot write the output: Bad file descriptor\n",
                                     1},
                          ClosedRow {"OutputOfAnEmptyInput",
                                     {"--csv", "/dev/null"},
                                     ">&-",
                                     false,
                                     "rodtherm-cli: cannot write the output: Bad file descriptor\n",
                                     1},
                          ClosedRow {"OutputOfArguments",
                                     {"1e8", "0.005", "500"},
                                     ">&-",
                                     false,
                                     "rodtherm-cli: cannot write the output: Bad file descriptor\n",
                                     1},
                          ClosedRow {"OutputOfHelp",
                                     {"--help"},
                                     ">&-",
                                     false,
                                     "rodtherm-cli: cannot write the output: Bad file descriptor\n",
                                     1},
                          ClosedRow {"InputReadFrom",
                                     {"--csv"},
                                     "<&-",
                                     false,
                                     "rodtherm-cli: cannot read the standard input: Bad file descriptor\n",
                                     1},
                          ClosedRow {"InputBesideAFile",
                                     {"--csv", "ROWS"},
                                     "<&-",
                                     true,
                                     "line 2: q 'x' is not a number: "
                                     "character 1 'x' is not a digit here\n",
                                     1},
                          ClosedRow {"Reports", {"--csv", "ROWS"}, "2>&-", true, "", 1}),
        RodthermTest::ByName());

// RLIMIT_NPROC counts every thread of a user: those of a user that runs
// nothing else, as root can choose, are the program's own.
TEST(CliTest, TheThreadsThatStartSolveAndAreCounted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as a user with no other processes";
    Cli cli;
    const std::string rows = manyRows(20000);
    const std::string full = cli.run({"--csv", "--jobs", "1"}, rows).out;
    const Result r = cli.run({"--csv", "--jobs", "64"}, rows,
                             {.before = "setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=40 ",
                              .output = "",
                              .input = ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == full);
    const std::string head = "rodtherm-cli: --jobs 64: only ", tail = " threads could start\n";
    ASSERT_TRUE(r.err.starts_with(head) && r.err.ends_with(tail)) << r.err;
    const int started = std::stoi(r.err.substr(head.size()));
    // The reader, the process's first thread, takes one of the 40.
    EXPECT_GT(started, 1);
    EXPECT_LE(started, 39);
}

// A line of /proc/PID/status ("Threads", "VmHWM") of `rodtherm-cli --csv`
// taken while it waits on a pipe for more, after it has read the file
// through to a last row "x,x,x" (whose report shows it got there).
long statusWhileWaiting(const Cli &cli, const std::string &before, const std::vector<std::string> &args,
                        const fs::path &input, const std::string &field)
{
    const std::string fifo = quoted(cli.path("fifo").string()), err = quoted(cli.path("err").string()),
                      value = quoted(cli.path("value").string());
    std::string command = before + quoted(RODTHERM_CLI) + " --csv";
    for (const std::string &a : args)
        command += ' ' + quoted(a);
    const std::string script = "rm -f " + fifo + " " + err + "; mkfifo " + fifo + "; " + command + " <" + fifo
            + " >/dev/null 2>" + err + " & pid=$!; exec 3>" + fifo + "; cat " + quoted(input.string())
            + " >&3; i=0; while ! grep -q \"q 'x'\" " + err + " && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; "
            + "sed -n 's/^" + field + ":[^0-9]*\\([0-9]*\\).*/\\1/p' /proc/$pid/status >" + value
            + "; exec 3>&-; wait $pid";
    std::system(script.c_str());
    const std::string text = slurp(cli.path("value"));
    return text.empty() ? -1 : std::stol(text);
}

// N workers, one reader and one writer; one thread does everything for one.
TEST(CliTest, ThreadsFollowTheCpusAllowedOrJobs)
{
    Cli cli;
    const fs::path input = cli.file("rows.csv", "0,0,1\nx,x,x\n");
    if (std::thread::hardware_concurrency() >= 2) {
        EXPECT_EQ(statusWhileWaiting(cli, "taskset -c 0,1 ", {}, input, "Threads"), 2 + 1);
    }
    EXPECT_EQ(statusWhileWaiting(cli, "taskset -c 0 ", {}, input, "Threads"), 1);
    EXPECT_EQ(statusWhileWaiting(cli, "taskset -c 0 ", {"--jobs", "3"}, input, "Threads"), 3 + 1);
    EXPECT_EQ(statusWhileWaiting(cli, "", {"--jobs", "1"}, input, "Threads"), 1);
}

TEST(CliTest, LongLinesKeepMemoryBounded)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "ASan's shadow memory is neither bounded nor within any ulimit -v";
    Cli cli;
    const fs::path path = cli.path("long.csv");
    {
        std::ofstream file(path, std::ios::binary);
        // After a first row: one too long to read would refuse the table.
        file << "0,0,1\n1e8,0.005," << std::string(50 << 20, '5') << "\n";
        const std::string row = "1e8,0.005," + std::string(4096 - 14, ' ') + "500\n";
        for (int i = 0; i < 16384; ++i)
            file << row;
        file << "x,x,x\n";
    }
    const Result r = cli.run({"--csv", path.string()}, "", {.before = "", .output = "/dev/null", .input = ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "line 2: longer than 1048576 bytes: '1e8,0.005," + std::string(70, '5') + "...' ("
                      + std::to_string((50 << 20) + 10)
                      + " bytes)\nline 16387: q 'x' is not a number: character 1 'x' is not a digit here\n");
    const long peak = statusWhileWaiting(cli, "", {}, path, "VmHWM");
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 32 * 1024) << "KiB";
}

// A cell held to see whether it is a number is held no longer than a line
// the rows read can be: beyond, it is text, and memory stays bounded.
TEST(CliTest, EscapedFormulasKeepMemoryBounded)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "ASan's shadow memory is neither bounded nor within any ulimit -v";
    Cli cli;
    const fs::path path = cli.path("long.csv");
    const std::string cell(50 << 20, '5');
    {
        std::ofstream file(path, std::ios::binary);
        file << "0,0,1\n1e8,0.005,-" << cell << "\n1e8,0.005,\"+" << cell << "\"\nx,x,x\n";
    }
    const fs::path out = cli.path("escaped.csv");
    const Result r
            = cli.run({"--csv", "--escape-formulas", path.string()}, "", {.before = "", .output = out, .input = ""});
    EXPECT_EQ(r.status, 1);
    const std::string written = slurp(out);
    EXPECT_TRUE(written == "0,0,1,1\n1e8,0.005,'-" + cell + ",\n1e8,0.005,\"'+" + cell + "\",\nx,x,x,\n")
            << written.size();
    const long peak = statusWhileWaiting(cli, "", {"--escape-formulas"}, path, "VmHWM");
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 32 * 1024) << "KiB";
}

// Appending the output to the input would read it again without end.
struct SameFileRow : RodthermTest::Named {
    std::string redirection; // of the run's standard input and output, {} standing for the file
    bool refused;
};

class CliSameFile : public ::testing::TestWithParam<SameFileRow>
{
};

TEST_P(CliSameFile, IsRefusedBeforeReading)
{
    Cli cli;
    const std::string rows = manyRows(5000);
    const fs::path path = cli.file("cases.csv", rows);
    std::string redirection = GetParam().redirection;
    for (std::size_t at; (at = redirection.find("{}")) != std::string::npos;)
        redirection.replace(at, 2, quoted(path.string()));
    const std::string err = cli.path("err").string();
    const int raw = std::system((quoted(RODTHERM_CLI) + " --csv " + redirection + " 2>" + quoted(err)).c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (GetParam().refused) {
        EXPECT_EQ(status, 1);
        const bool named = GetParam().redirection.starts_with("{}");
        EXPECT_EQ(slurp(err),
                  "rodtherm-cli: the output is the input, "
                          + (named ? "'" + path.string() + "'" : std::string("the standard input"))
                          + ": it would be read again without end\n");
        EXPECT_TRUE(slurp(path) == rows);
    } else {
        EXPECT_EQ(status, 0) << slurp(err);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSameFile,
                         ::testing::Values(SameFileRow {"Appended", "{} >> {}", true},
                                           SameFileRow {"AppendedFromStandardInput", "< {} >> {}", true},
                                           SameFileRow {"ReadWrite", "1<> {} < {}", true},
                                           SameFileRow {"OtherFile", "{} > /dev/null", false}),
                         RodthermTest::ByName());

// Under a limit on address space the program either does its work or says
// it ran out of memory, leaving whole rows; it never ends by a signal. Below
// the size of its libraries the loader refuses to start it at all.
TEST(CliTest, LowMemoryIsReportedNeverAnAbort)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "ASan's shadow memory is neither bounded nor within any ulimit -v";
    Cli cli;
    const std::string rows = manyRows(3000);
    const std::string full = cli.run({"--csv", "--jobs", "1"}, rows).out;
    ASSERT_EQ(std::count(full.begin(), full.end(), '\n'), 3001);
    const std::vector<std::vector<std::string>> commands
            = {{"--csv", "--jobs", "1"}, {"--csv"}, {"--csv", "--jobs", "15"}, {"1e8", "0.005", "500"}};
    // The loader's floor depends on the libraries: start just below it, finely.
    int floor = 16000;
    while (floor < 400000
           && cli.run({"--version"}, "",
                      {.before = "ulimit -v " + std::to_string(floor) + "; ", .output = "", .input = ""})
                           .status
                   != 0)
        floor += 2000;
    std::vector<int> limits;
    for (int limit = floor - 2000; limit < floor + 30000; limit += 2000)
        limits.push_back(limit);
    for (int limit = floor + 30000; limit <= floor + 130000; limit += 20000)
        limits.push_back(limit);
    int succeeded = 0, refused = 0;
    for (int limit : limits) {
        // Below the floor a library's initialiser may fail before main (libhwy's aborts): no program
        // runs there, --version included, and nothing of ours is tested.
        const Result version = cli.run(
                {"--version"}, "", {.before = "ulimit -v " + std::to_string(limit) + "; ", .output = "", .input = ""});
        if (limit < floor && version.status != 0 && version.status != 127)
            continue;
        for (const std::vector<std::string> &args : commands) {
            const Result r = cli.run(
                    args, rows, {.before = "ulimit -v " + std::to_string(limit) + "; ", .output = "", .input = ""});
            const std::string where = std::to_string(limit) + " KiB, " + args[0] + " " + std::to_string(args.size());
            const bool csv = args[0] == "--csv";
            if (r.status == 127) {
                EXPECT_NE(r.err.find("error while loading shared libraries"), std::string::npos) << where;
                continue;
            }
            if (r.status == 1) {
                ++refused;
                EXPECT_EQ(r.err, "rodtherm-cli: out of memory\n") << where;
                // What was written is whole rows of the full output.
                EXPECT_TRUE(r.out.empty() || (full.starts_with(r.out) && r.out.back() == '\n')) << where;
                continue;
            }
            ++succeeded;
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_TRUE(r.out == (csv ? full : "500.000005\n")) << where;
            // Fewer threads than asked for may be said, nothing else.
            if (!r.err.empty()) {
                EXPECT_TRUE(r.err.starts_with("rodtherm-cli: --jobs 15: only ") && r.err.ends_with(" could start\n"))
                        << where << ": " << r.err;
            }
        }
    }
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(refused, 0);
    // Where 15 threads do not fit, the run falls back to those that do, silently.
    const Result fallback = cli.run({"--csv"}, rows, {.before = "ulimit -v 120000; ", .output = "", .input = ""});
    EXPECT_EQ(fallback.status, 0);
    EXPECT_EQ(fallback.err, "");
    EXPECT_TRUE(fallback.out == full);
}

struct SignalRow : RodthermTest::Named {
    int signal;
    const char *jobs;
};

class CliSignals : public ::testing::TestWithParam<SignalRow>
{
};

// Stopped while its output waits on a full pipe, the program ends by the
// signal, as it would without handling it, and leaves only whole rows.
TEST_P(CliSignals, EndTheOutputOnARowBoundary)
{
    // SIGQUIT's default action dumps core: none in the test's directory.
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    Cli cli;
    const fs::path input = cli.file("rows.csv", manyRows(300000));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const int in = open(input.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = RODTHERM_CLI, csv = "--csv", jobs = "--jobs", count = GetParam().jobs;
    char *argv[] = {program.data(), csv.data(), jobs.data(), count.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in);
    close(out[1]);

    std::string output;
    char buffer[4096];
    // Some rows, then the signal while the program waits for the pipe to drain.
    while (output.size() < 200000) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        output.append(buffer, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A little more, so that the write waiting is part way through a batch.
    const ssize_t more = read(out[0], buffer, sizeof buffer);
    ASSERT_GT(more, 0);
    output.append(buffer, static_cast<std::size_t>(more));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    // Whole rows of what the run would have written.
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n');
    const std::string full = cli.run({"--csv", input.string()}).out;
    EXPECT_LT(output.size(), full.size());
    EXPECT_TRUE(full.starts_with(output));
}

// Every signal that asks a program to stop, at one thread, a few and many.
std::vector<SignalRow> signalRows()
{
    const std::pair<const char *, int> signals[]
            = {{"Hangup", SIGHUP}, {"Interrupt", SIGINT}, {"Quit", SIGQUIT}, {"Terminate", SIGTERM}};
    const char *const jobs[] = {"1", "4", "16"};
    // The rows' names live as long as the suite.
    static std::vector<std::string> names;
    for (const auto &[name, signal] : signals) {
        for (const char *count : jobs)
            names.push_back(std::string(name) + "Jobs" + count);
    }
    std::vector<SignalRow> rows;
    std::size_t i = 0;
    for (const auto &[name, signal] : signals) {
        for (const char *count : jobs)
            rows.push_back({{names[i++].c_str()}, signal, count});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignals, ::testing::ValuesIn(signalRows()), RodthermTest::ByName());

// The man page's SIGNALS section names every signal the program handles.
TEST(CliTest, TheManPageListsEverySignalHandled)
{
    const std::string page = slurp(RODTHERM_CLI_MAN);
    const std::size_t begin = page.find("\n.SH SIGNALS\n");
    ASSERT_NE(begin, std::string::npos);
    const std::string section = page.substr(begin, page.find("\n.SH ", begin + 1) - begin);
    for (const int signal : Rodtherm::kStopSignals) {
        EXPECT_NE(section.find(std::string("SIG") + sigabbrev_np(signal) + " "), std::string::npos)
                << sigabbrev_np(signal);
    }
}

// A report is one line, whatever the input holds.
struct EscapeRow : RodthermTest::Named {
    std::vector<std::string> args;
    RodthermTest::LazyText input;
    std::string err;
};

class CliEscapes : public ::testing::TestWithParam<EscapeRow>
{
};

TEST_P(CliEscapes, ControlCharactersInReports)
{
    const Result r = Cli().run(GetParam().args, GetParam().input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
        Cli, CliEscapes,
        ::testing::Values(
                EscapeRow {
                        "ForgedLineReport",
                        {"--csv"},
                        "\"1\nline 7: all rows read\",0,0\n",
                        "line 1: q '1\\x0Aline 7: all rows read' is not a number: character 2 '\\x0A' is not a digit "
                        "here\n"},
                EscapeRow {"TerminalSequences",
                           {"--csv"},
                           "\x1B[2J,0,0\n0,\x1B]0;owned\x07,0\n",
                           "line 1: q '\\x1B[2J' is not a number: character 1 '\\x1B' is not a digit here\nline 2: R "
                           "'\\x1B]0;owned\\x07' is not a number: character 1 '\\x1B' is not a digit here\n"},
                EscapeRow {"NulBytes",
                           {"--csv"},
                           std::string("1\0,0,0\n", 7),
                           "line 1: q '1\\x00' is not a number: character 2 '\\x00' is not a digit here\n"},
                EscapeRow {"BidiControl",
                           {"--csv"},
                           "0,0,\u202E5\n",
                           "line 1: Ts '\\u202E5' is not a number: character 1 '\\u202E' is not a digit here\n"},
                EscapeRow {"LongLineHead",
                           {"--csv"},
                           [] { return "0,0,1\n\x1B[2J" + std::string(2 << 20, '5') + "\n"; },
                           "line 2: longer than 1048576 bytes: '\\x1B[2J" + std::string(76, '5') + "...' ("
                                   + std::to_string((2 << 20) + 4) + " bytes)\n"},
                EscapeRow {"Argument",
                           {"1e8", "\x1B[2J", "500"},
                           "",
                           "rodtherm-cli: R '\\x1B[2J' is not a number: character 1 '\\x1B' is not a digit here\n"},
                EscapeRow {"FileName",
                           {"--csv", "/nonexistent/\x1B[2J.csv"},
                           "",
                           "rodtherm-cli: cannot open '/nonexistent/\\x1B[2J.csv': No such file or directory\n"}),
        RodthermTest::ByName());

} // namespace
