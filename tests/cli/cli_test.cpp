#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string &text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream s;
    s << file.rdbuf();
    return s.str();
}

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

    Result run(const std::vector<std::string> &args, const std::string &input = "") const
    {
        std::ofstream(dir_ / "in", std::ios::binary) << input;
        std::string command = quoted(RODTHERM_CLI);
        for (const std::string &a : args)
            command += ' ' + quoted(a);
        command += " <" + quoted((dir_ / "in").string()) + " >" + quoted((dir_ / "out").string()) + " 2>"
                + quoted((dir_ / "err").string());
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "out"), slurp(dir_ / "err")};
    }

    fs::path file(const std::string &name, const std::string &content) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return dir_ / name;
    }

private:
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

struct CaseRow {
    const char *name;
    const char *q, *R, *Ts;
    const char *shown;
};

void PrintTo(const CaseRow &row, std::ostream *os)
{
    *os << row.name;
}

const CaseRow kCases[] = {{"AllZero", "0", "0", "0", "0"},
                          {"Reference500", "100000000", "0.005", "500", "500.000005"},
                          {"Reference0", "100000000", "0.005", "0", "6.93878330809219"},
                          {"Reference600", "1000000000", "0.004", "600", "600.000018518517"},
                          {"NoHeatOne", "0", "0", "1", "1"},
                          {"Heat31", "31", "1", "0", "1.11956194848156"},
                          {"TinyHeat", "1e-12", "1", "0", "3.80228136882129E-14"},
                          {"NoHeatMinusOne", "0", "0", "-1", "-1"},
                          {"NegativeSurface", "100000000", "0.005", "-500", "499.999950949994"},
                          {"HeatSink", "-100000000", "0.001", "0", "NaN"},
                          {"NaNInput", "NaN", "0.005", "500", "NaN"}};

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
    EXPECT_EQ(r.out, line + "," + row.shown + "\n");
}

TEST_P(CliCases, ProfileRunsFromCentreToSurface)
{
    const CaseRow &row = GetParam();
    const Result r = Cli().run({"--profile", "8", row.q, row.R, row.Ts});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.front(), std::string("0,") + row.shown);
    // On the surface the rod is at Ts, where Ts lies above F's minimum near -1.87.
    const std::string name = row.name;
    if (name != "HeatSink" && name != "NaNInput" && std::stod(row.Ts) > -1.87) {
        EXPECT_EQ(rows.back().substr(rows.back().find(',') + 1), row.Ts);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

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
              "line 5: R '0.0.5' is not a number\n"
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
    EXPECT_EQ(r.err, "line 3: q 'q' is not a number\n");
    // A comma is a column break, never a group separator.
    EXPECT_EQ(cli.run({"--csv"}, "1,000,0.005,500\n").err, "line 1: expected 3 columns q,R,Ts, found 4\n");
    EXPECT_EQ(cli.run({"--csv", (path.parent_path() / "missing.csv").string()}).status, 1);
}

struct BadRow {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *message;
};

void PrintTo(const BadRow &row, std::ostream *os)
{
    *os << row.name;
}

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
        ::testing::Values(BadRow {"NoArguments", {}, 2, "Q R TS"}, BadRow {"TwoValues", {"1", "2"}, 2, "Q R TS"},
                          BadRow {"FourValues", {"1", "2", "3", "4"}, 2, "4"},
                          BadRow {"PrecisionZero", {"--precision", "0", "1", "2", "3"}, 2, "--precision"},
                          BadRow {"PrecisionEighteen", {"--precision", "18", "1", "2", "3"}, 2, "--precision"},
                          BadRow {"ProfileZero", {"--profile", "0", "1", "2", "3"}, 2, "--profile"},
                          BadRow {"CsvWithValues", {"--csv", "-", "1", "2", "3"}, 2, "--csv"},
                          BadRow {"CsvAndProfile", {"--csv", "--profile", "3"}, 2, "--profile"},
                          BadRow {"UnknownOption", {"--foo", "1", "2", "3"}, 2, "--foo"},
                          BadRow {"NotANumber", {"1e8", "abc", "500"}, 1, "R 'abc' is not a number"},
                          BadRow {"Overflow", {"1e8", "0.005", "1e999"}, 1, "TS '1e999' is beyond the range of double"},
                          BadRow {"CommaDecimal", {"1e8", "0,005", "500"}, 1, "R '0,005' is not a number"}),
        [](const auto &info) { return std::string(info.param.name); });

TEST(CliTest, HelpAndVersion)
{
    const Result help = Cli().run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("rodtherm-cli --csv cases.csv"), std::string::npos) << help.out;
    const Result version = Cli().run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("rodtherm-cli ") + RODTHERM_VERSION + "\n");
}

} // namespace
