// rodtherm-cli --csv with several files, each with its header: one table,
// written as the one file that holds the rows of all under one header.

#include "support/named_rows.hpp"
#include "support/process_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using RodthermTest::quoted;
using RodthermTest::Result;
using RodthermTest::slurp;

using Files = std::vector<std::pair<std::string, std::string>>; // name, bytes

// The program in a folder of its own that holds the files.
Result run(const Files &files, const std::vector<std::string> &args)
{
    std::string pattern = (fs::temp_directory_path() / "rodtherm-cli-files-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    for (const auto &[name, bytes] : files)
        std::ofstream(dir / name, std::ios::binary) << bytes;
    std::string command = "cd " + quoted(dir.string()) + " && " + quoted(RODTHERM_CLI);
    for (const std::string &a : args)
        command += ' ' + quoted(a);
    command += " </dev/null >out 2>err";
    const int raw = std::system(command.c_str());
    Result result {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
    fs::remove_all(dir);
    return result;
}

Result runFiles(const Files &files, const std::string &jobs)
{
    std::vector<std::string> args = {"--jobs", jobs, "--csv"};
    for (const auto &file : files)
        args.push_back(file.first);
    return run(files, args);
}

const std::string kBom = "\xEF\xBB\xBF";

struct Case : RodthermTest::Named {
    Files files;
    // The one file whose output the files' must be; empty where they are refused.
    std::string asOne;
    std::string err; // exact, where the files are refused or have bad rows
    int status;
};

const Case kCases[] = {
        {"SameHeaderAgain",
         {{"a.csv", "q,R,Ts\n1e8,0.005,500\n"}, {"b.csv", "q,R,Ts\n1e9,0.004,600\n"}},
         "q,R,Ts\n1e8,0.005,500\n1e9,0.004,600\n",
         "",
         0},
        {"HeaderSpelledOtherwiseWithItsOwnMarkAndLineEnds",
         {{"a.csv", kBom + "q,R,Ts\n1e8,0.005,500\n"}, {"b.csv", kBom + "\"q\" , R,Ts\r\n2e8,0.005,500\r\n"}},
         kBom + "q,R,Ts\n1e8,0.005,500\n2e8,0.005,500\r\n",
         "",
         0},
        {"ReorderedColumnsUnderOneHeader",
         {{"a.csv", "Ts,q,R,note\n500,1e8,0.005,x\n"}, {"b.csv", "Ts,q,R,note\n600,1e9,0.004,y\n"}},
         "Ts,q,R,note\n500,1e8,0.005,x\n600,1e9,0.004,y\n",
         "",
         0},
        {"NoHeaders",
         {{"a.csv", "1e8,0.005,500\n"}, {"b.csv", "2e8,0.005,500\n"}},
         "1e8,0.005,500\n2e8,0.005,500\n",
         "",
         0},
        {"CommentsBeforeALaterHeaderStay",
         {{"a.csv", "q,R,Ts\n1e8,0.005,500\n"}, {"b.csv", "# run 2\n\nq,R,Ts\n2e8,0.005,500\n"}},
         "q,R,Ts\n1e8,0.005,500\n# run 2\n\n2e8,0.005,500\n",
         "",
         0},
        // Each last line takes the line end of the line before it in its own file.
        {"LastLinesWithoutAnEnd",
         {{"a.csv", "q,R,Ts\r\n1e8,0.005,500"}, {"b.csv", "q,R,Ts\n2e8,0.005,500"}},
         "q,R,Ts\r\n1e8,0.005,500\r\n2e8,0.005,500\n",
         "",
         0},
        {"AnEmptyFirstFile",
         {{"a.csv", ""}, {"b.csv", "q,R,Ts\n2e8,0.005,500\n"}, {"c.csv", "q,R,Ts\n3e8,0.005,500\n"}},
         "q,R,Ts\n2e8,0.005,500\n3e8,0.005,500\n",
         "",
         0},
        {"BadRowsNamedByTheirFile",
         {{"a.csv", "q,R,Ts\n1e8,x,500\n"}, {"b.csv", "q,R,Ts\n\n1,2\n"}},
         "q,R,Ts\n1e8,x,500\n\n1,2\n",
         "'a.csv': line 2: R 'x' is not a number: character 1 'x' is not a digit here\n"
         "'b.csv': line 3: expected 3 columns q,R,Ts, found 2\n",
         1},
        {"OtherNames",
         {{"a.csv", "q,R,Ts\n1e8,0.005,500\n"}, {"b.csv", "R,q,Ts\n0.005,1e8,500\n"}},
         "",
         "rodtherm-cli: 'b.csv': its first row 'R,q,Ts' is not that of 'a.csv', 'q,R,Ts': the files of one table "
         "start with the same header\n",
         2},
        {"AHeaderWhereTheTableHasNone",
         {{"a.csv", "1e8,0.005,500\n"}, {"b.csv", "q,R,Ts\n1e8,0.005,500\n"}},
         "",
         "rodtherm-cli: 'b.csv': its first row 'q,R,Ts' is not that of 'a.csv', '1e8,0.005,500': the files of one "
         "table start with the same header\n",
         2},
        {"NoHeaderWhereTheTableHasOne",
         {{"a.csv", "q,R,Ts\n1e8,0.005,500\n"}, {"b.csv", "2e8,0.005,500\n"}},
         "",
         "rodtherm-cli: 'b.csv': its first row '2e8,0.005,500' is not that of 'a.csv', 'q,R,Ts': the files of one "
         "table start with the same header\n",
         2},
};

class CsvFiles : public ::testing::TestWithParam<Case>
{
};

TEST_P(CsvFiles, AreOneTable)
{
    const Case &c = GetParam();
    for (const std::string jobs : {"1", "4"}) {
        const Result files = runFiles(c.files, jobs);
        EXPECT_EQ(files.status, c.status) << jobs;
        if (c.status == 2) {
            // The files before the refused one are written whole.
            const Result first = runFiles({c.files.front()}, jobs);
            EXPECT_EQ(files.out, first.out) << jobs;
            EXPECT_EQ(files.err, c.err) << jobs;
            continue;
        }
        const Result one = runFiles({{"one.csv", c.asOne}}, jobs);
        EXPECT_EQ(files.out, one.out) << jobs;
        if (c.status == 1)
            EXPECT_EQ(files.err, c.err) << jobs;
        else
            EXPECT_EQ(files.err, "") << jobs;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CsvFiles, ::testing::ValuesIn(kCases), RodthermTest::ByName());

// A table kept as many small parts, each with its header, is the table.
TEST(CliFiles, AThousandPartsAreOneFile)
{
    Files parts;
    std::string one = "q,R,Ts\n";
    for (int part = 0; part < 1000; ++part) {
        std::string rows = "q,R,Ts\n";
        for (int row = 0; row < 100; ++row) {
            const std::string line = std::to_string(1000000 + part * 100 + row) + ",0.00" + std::to_string(row % 9 + 1)
                    + "," + std::to_string(row * 7) + "\n";
            rows += line;
            one += line;
        }
        parts.emplace_back("part-" + std::to_string(part) + ".csv", rows);
    }
    const Result all = runFiles(parts, "4");
    const Result single = runFiles({{"one.csv", one}}, "4");
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    EXPECT_TRUE(all.out == single.out);
}

// Nothing is written where a file cannot be opened or is the output.
TEST(CliFiles, EveryFileIsCheckedBeforeAnyIsRead)
{
    const Result missing = run({{"a.csv", "q,R,Ts\n1e8,0.005,500\n"}}, {"--csv", "a.csv", "gone.csv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "rodtherm-cli: cannot open 'gone.csv': No such file or directory\n");
    const Result directory = run({{"a.csv", "q,R,Ts\n1e8,0.005,500\n"}}, {"--csv", "a.csv", "/"});
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.out, "");
    EXPECT_EQ(directory.err, "rodtherm-cli: cannot read '/': Is a directory\n");
    const Result numbers = run({{"a.csv", "q,R,Ts\n"}}, {"--csv", "a.csv", "1", "2"});
    EXPECT_EQ(numbers.status, 2);
    EXPECT_EQ(numbers.err, "rodtherm-cli: --csv takes its rows from a file, not from arguments\n");
}

} // namespace
