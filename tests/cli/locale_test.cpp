// rodtherm-cli --locale as a process: names ICU does not know, the current
// culture, and the invariant names.
#include "support/named_rows.hpp"
#include "support/process_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Outcome = RodthermTest::Result;
using RodthermTest::slurp;

// Runs the program with exactly the given environment, no input.
Outcome run(const std::vector<std::string> &args, const std::vector<std::string> &environment)
{
    // mkdtemp writes the name over the X's, so it needs a writable string. A new directory for
    // each run keeps tests that run at the same time from sharing output files.
    std::string pattern = (fs::temp_directory_path() / "rodtherm-locale-test-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Output goes to files rather than pipes, so the child cannot block on a full pipe while the
    // parent waits for it, and the two streams stay apart.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argvStrings {RODTHERM_CLI};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    // These hold pointers into argvStrings and env, so neither of those may grow or go away before
    // the spawn. posix_spawn finds the end of each list by its null pointer.
    std::vector<char *> argv, envp;
    for (std::string &a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (std::string &e : env)
        envp.push_back(e.data());
    // An empty environment becomes a list with just this null. The child then sees no LANG or
    // LC_ALL of the machine that runs the tests, which would change what a bare --locale means.
    envp.push_back(nullptr);
    pid_t pid = 0;
    Outcome result;
    // If the program cannot be started, status keeps the value it had in a new Outcome.
    if (posix_spawn(&pid, RODTHERM_CLI, &actions, nullptr, argv.data(), envp.data()) == 0) {
        int raw = 0;
        if (waitpid(pid, &raw, 0) == pid)
            result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after waitpid, when the child has written all it will, and before the directory is
    // removed.
    result.out = slurp(out);
    result.err = slurp(err);
    fs::remove_all(dir);
    return result;
}

struct UnknownRow : RodthermTest::Named {
    // Entries have the form NAME=value and are the child's whole environment.
    std::vector<std::string> environment;
    std::vector<std::string> args;
    std::string err;
};

class UnknownCulture : public ::testing::TestWithParam<UnknownRow>
{
};

// Read by the root's rules, 1,005 would be 1005 and exit 0.
TEST_P(UnknownCulture, IsAUsageErrorNamingIt)
{
    const Outcome r = run(GetParam().args, GetParam().environment);
    // Status 2 is for a wrong command line, while a value that cannot be read gives 1, as
    // CommaIsNoGroupSeparator expects. The two must stay distinct, since "1,005" could fail for
    // either reason.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().err);
}

// Takes the name as the message shows it, already escaped: ControlsEscaped passes an escape
// character and a new line and expects \x1B and \x0A here.
std::string named(const std::string &quoted)
{
    return "rodtherm-cli: --locale: '" + quoted + "' is not a culture ICU knows\n";
}

// For a bare --locale, where the name comes from the environment and the message says which
// variables it may be from.
std::string current(const std::string &quoted)
{
    return "rodtherm-cli: --locale: the current culture '" + quoted
            + "' (from LC_ALL, LC_NUMERIC or LANG) is not one ICU knows\n";
}

// In CurrentFromLcAll and CurrentFromNumeric LANG names a culture ICU knows, so reading LANG first
// would let the run succeed. In CurrentFromLang the word after --locale is "1,005", which must be
// left as a value and not taken for a name.
INSTANTIATE_TEST_SUITE_P(
        Cli, UnknownCulture,
        ::testing::Values(
                UnknownRow {{"WindowsRussian"},
                            {},
                            {"--locale=Russian_Russia.1251", "--precision", "6", "1,005", "1", "0"},
                            named("Russian_Russia.1251")},
                UnknownRow {{"WindowsGerman"},
                            {},
                            {"--locale=German_Germany.1252", "1,005", "1", "0"},
                            named("German_Germany.1252")},
                UnknownRow {{"UnknownLanguage"}, {}, {"--locale=xx_YY", "1,005", "1", "0"}, named("xx_YY")},
                UnknownRow {{"UnknownLanguageSpaced"}, {}, {"--locale", "xx_YY", "1", "1", "0"}, named("xx_YY")},
                // After a space, as after '=': a name that cannot be a value is the culture's.
                UnknownRow {{"WindowsRussianSpaced"},
                            {},
                            {"--locale", "Russian_Russia.1251", "1,005", "1", "0"},
                            named("Russian_Russia.1251")},
                UnknownRow {{"WindowsGermanSpacedLast"},
                            {},
                            {"1,005", "1", "0", "--locale", "German_Germany.1252"},
                            named("German_Germany.1252")},
                UnknownRow {{"WordSpaced"}, {}, {"--locale", "Deutsch", "1", "1", "0"}, named("Deutsch")},
                UnknownRow {{"UnknownRegion"}, {}, {"1", "1", "0", "--locale=en_XX"}, named("en_XX")},
                UnknownRow {{"Csv"}, {}, {"--csv", "--locale=xx_YY"}, named("xx_YY")},
                UnknownRow {{"ControlsEscaped"}, {}, {"--locale=\x1B[2J\n", "1", "1", "0"}, named("\\x1B[2J\\x0A")},
                UnknownRow {{"CurrentFromLang"},
                            {"LANG=Russian_Russia.1251"},
                            {"--locale", "1,005", "1", "0"},
                            current("Russian_Russia.1251")},
                UnknownRow {{"CurrentFromLcAll"},
                            {"LC_ALL=xx_YY.UTF-8", "LANG=ru_RU.UTF-8"},
                            {"--locale", "1", "1", "0"},
                            current("xx_YY.UTF-8")},
                UnknownRow {{"CurrentFromNumeric"},
                            {"LC_NUMERIC=German_Germany.1252", "LANG=de_DE.UTF-8"},
                            {"1", "1", "0", "--locale"},
                            current("German_Germany.1252")}),
        RodthermTest::ByName {});

struct InvariantRow : RodthermTest::Named {
    std::vector<std::string> environment;
    std::string locale; // the --locale argument
};

class InvariantName : public ::testing::TestWithParam<InvariantRow>
{
};

// C and POSIX are the rules used without --locale: ".", no grouping.
TEST_P(InvariantName, ReadsAndWritesAsWithoutLocale)
{
    // Some of these fail and some succeed; the test does not say which, just that --locale changes
    // nothing. "1,005" and "1,000" would read differently if a group separator were in force.
    const std::vector<std::vector<std::string>> inputs
            = {{"1,005", "1", "0"},
               {"1.005", "1", "0"},
               {"1e8", "0.005", "500"},
               {"--profile", "2", "1e8", "0.005", "500"},
               {"0", "0", "-Infinity"},
               {"1,000", "1", "0"},
               {"0", "0", "NaN"},
               // a first value that starts with a letter but is a number stays a value
               {"inf", "0.005", "500"},
               {"NaN", "1", "0"},
               {"Infinity", "1", "0"}};
    for (const std::vector<std::string> &input : inputs) {
        std::vector<std::string> args = input;
        // The option goes first, so for a bare --locale the next argument is the first value. That
        // is what puts "inf" and "NaN" where a culture name could stand.
        args.insert(args.begin(), GetParam().locale);
        const Outcome with = run(args, GetParam().environment);
        // The reference run has no --locale and an empty environment, so it does not depend on the
        // row.
        const Outcome without = run(input, {});
        EXPECT_EQ(with.status, without.status) << input[0];
        EXPECT_EQ(with.out, without.out) << input[0];
        // The messages are compared too, so a refused input must be refused in the same words.
        EXPECT_EQ(with.err, without.err) << input[0];
    }
}

// The last three rows give --locale no name: it is found in LC_ALL, in LANG or nowhere, and with
// nothing set the invariant rules apply as well.
INSTANTIATE_TEST_SUITE_P(Cli, InvariantName,
                         ::testing::Values(InvariantRow {{"C"}, {}, "--locale=C"},
                                           InvariantRow {{"Posix"}, {}, "--locale=POSIX"},
                                           InvariantRow {{"CUtf8"}, {}, "--locale=C.UTF-8"},
                                           InvariantRow {{"CUtf8Lower"}, {}, "--locale=C.utf8"},
                                           InvariantRow {{"CurrentC"}, {"LC_ALL=C"}, "--locale"},
                                           InvariantRow {{"CurrentPosixFromLang"}, {"LANG=POSIX"}, "--locale"},
                                           InvariantRow {{"NothingSet"}, {}, "--locale"}),
                         RodthermTest::ByName {});

// Comparing two runs would not notice if both took the comma as a group separator, so this one
// states the result: "1,005" is refused, not read as 1005.
TEST(InvariantNameTest, CommaIsNoGroupSeparator)
{
    const Outcome r = run({"--locale=C", "1,005", "1", "0"}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Looks just for the quoted value, which leaves the rest of the wording free to change.
    EXPECT_NE(r.err.find("'1,005'"), std::string::npos) << r.err;
}

struct DigitsRow : RodthermTest::Named {
    std::vector<std::string> environment;
    std::vector<std::string> args;
    // All of standard output, with its final new line.
    std::string out;
};

class CultureDigits : public ::testing::TestWithParam<DigitsRow>
{
};

// The culture's own digits and U+2212 read; what is written keeps 0-9.
TEST_P(CultureDigits, ReadAsDigits)
{
    const Outcome r = run(GetParam().args, GetParam().environment);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

// The Arabic and Persian rows all give 1e8, 0.005 and 500. With --precision 17 the answer shows as
// 500.00000499999976, which the default precision rounds to 500.000005. The output keeps the
// culture's decimal separator though its digits are ASCII, and a minus read as U+2212 is written
// as '-'. A NaN answer still exits with 0.
INSTANTIATE_TEST_SUITE_P(
        Cli, CultureDigits,
        ::testing::Values(DigitsRow {{"Arabic"}, {}, {"--locale=ar_EG", "١٠٠٠٠٠٠٠٠", "٠٫٠٠٥", "٥٠٠"}, "500٫000005\n"},
                          DigitsRow {{"ArabicCurrent"},
                                     {"LANG=ar_EG.UTF-8"},
                                     {"--locale", "١٠٠٬٠٠٠٬٠٠٠", "0٫005", "500"},
                                     "500٫000005\n"},
                          DigitsRow {{"Persian"},
                                     {},
                                     {"--locale", "fa_IR", "--precision", "17", "۱e۸", "۰٫۰۰۵", "۵۰۰"},
                                     "500٫00000499999976\n"},
                          DigitsRow {{"MinusSignRussian"}, {}, {"--locale", "ru_RU", "0", "0", "\u22120,5"}, "-0,5\n"},
                          DigitsRow {{"MinusSignInvariant"}, {}, {"0", "0", "\u22121e-3"}, "-0.001\n"},
                          DigitsRow {{"MinusSignHeatSink"}, {}, {"\u22121e8", "0.001", "0"}, "NaN\n"}),
        RodthermTest::ByName {});

} // namespace
