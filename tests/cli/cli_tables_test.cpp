// rodtherm-cli as a process: --solve-for, CSV columns by their header's
// names, spreadsheet exports, --profile --header and the usage errors, in
// tables of arguments, input, output and status.

#include "model/center_temperature.hpp"
#include "model/inverse.hpp"
#include "model/quantities.hpp"
#include "support/named_rows.hpp"
#include "support/process_text.hpp"
#include "table/stream.hpp"
#include "text/number_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using RodthermTest::Result;

// The program with the arguments, the input on standard input.
Result run(const std::vector<std::string> &args, const std::string &input = "")
{
    return RodthermTest::runWithInput(RODTHERM_CLI, args, input);
}

// A number as rodtherm-cli writes it: 15 digits, "." and no grouping, or a
// comma under ru_RU's symbols.
std::string shown(double value, bool comma = false)
{
    Rodtherm::NumberSymbols symbols;
    symbols.decimal = comma ? "," : ".";
    symbols.plus = "+";
    symbols.minus = "-";
    symbols.nan = "NaN";
    symbols.infinity = comma ? "∞" : "Infinity";
    return Rodtherm::formatNumber(value, symbols, 15);
}

const std::string kT0 = shown(Rodtherm::CenterTemperature(1e8, 0.005, 500));
const std::string kQ = shown(Rodtherm::HeatDensity(0.005, 500, 500.000005));
const std::string kR = shown(Rodtherm::Radius(1e8, 500, 500.000005));
const std::string kTs = shown(Rodtherm::SurfaceTemperature(1e8, 0.005, 500.000005));

struct Row {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string out; // exact
    std::string err; // exact
    int status;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class Tables : public ::testing::TestWithParam<Row>
{
};

TEST_P(Tables, GiveTheirOutputReportsAndStatus)
{
    const Row &row = GetParam();
    const Result r = run(row.args, row.input);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.status, row.status);
}

std::string usage(const std::string &what)
{
    return "rodtherm-cli: " + what + "\n";
}

const std::vector<Row> kSolveFor = {
        {"DefaultIsT0", {"1e8", "0.005", "500"}, "", kT0 + "\n", "", 0},
        {"T0", {"--solve-for", "T0", "1e8", "0.005", "500"}, "", kT0 + "\n", "", 0},
        {"q", {"--solve-for", "q", "0.005", "500", "500.000005"}, "", kQ + "\n", "", 0},
        {"R", {"--solve-for", "R", "1e8", "500", "500.000005"}, "", kR + "\n", "", 0},
        {"Ts", {"--solve-for", "Ts", "1e8", "0.005", "500.000005"}, "", kTs + "\n", "", 0},
        {"EqualsSign", {"--solve-for=q", "0.005", "500", "500.000005"}, "", kQ + "\n", "", 0},
        {"AnyCase", {"--solve-for", "ts", "1e8", "0.005", "500.000005"}, "", kTs + "\n", "", 0},
        {"NegativeFirstArgument",
         {"--solve-for", "Ts", "-1e8", "0.005", "500"},
         "",
         shown(Rodtherm::SurfaceTemperature(-1e8, 0.005, 500)) + "\n",
         "",
         0},
        {"NoSolution", {"--solve-for", "R", "1e8", "500", "499"}, "", "NaN\n", "", 0},
        {"UnknownQuantity",
         {"--solve-for", "T", "1", "2", "3"},
         "",
         "",
         usage("--solve-for takes q, R, Ts or T0, not 'T'"),
         2},
        {"NamesTheMissingArguments",
         {"--solve-for", "q", "0.005", "500"},
         "",
         "",
         usage("three values are needed, R Ts T0, or --csv"),
         2},
        {"ABadArgumentIsNamed",
         {"--solve-for", "R", "1e8", "x", "500"},
         "",
         "",
         usage("Ts 'x' is not a number: character 1 'x' is not a digit here"),
         1},
};

INSTANTIATE_TEST_SUITE_P(SolveFor, Tables, ::testing::ValuesIn(kSolveFor), RodthermTest::ByName());

const std::vector<Row> kCsv = {
        {"HeaderNamesAnyThree",
         {"--csv"},
         "R,Ts,T0\n0.005,500,500.000005\n",
         "R,Ts,T0,q\n0.005,500,500.000005," + kQ + "\n",
         "",
         0},
        {"FileAfterOtherOptions",
         {"--csv", "--jobs", "2", "-"},
         "TS,q,R\n500,1e8,0.005\n",
         "TS,q,R,T0\n500,1e8,0.005," + kT0 + "\n",
         "",
         0},
        {"HeaderInAnyOrderAndCase",
         {"--csv"},
         "TS,Q,R,t0\n500,1e8,0.005,\n",
         "TS,Q,R,t0\n500,1e8,0.005," + kT0 + "\n",
         "",
         0},
        {"LowercaseRIsTheRadius",
         {"--csv"},
         "TS,q,r\n500,1e8,0.005\n",
         "",
         usage("the table in the standard input is not read: line 1: the header names q and Ts but not R and T0: "
               "three of q, R, Ts, T0 are needed"),
         2},
        {"SpreadsheetExportWithIdsUnitsAndTrailingEmptyRows",
         {"--locale", "ru_RU", "--csv"},
         "Case;q [W/m3];R [m];Ts [°C];Note\r\nA-1;1E+08;0,005;500;reference\r\n;;;;\r\n;;;;\r\n",
         "Case;q [W/m3];R [m];Ts [°C];Note;T0 [°C]\r\nA-1;1E+08;0,005;500;reference;"
                 + shown(Rodtherm::CenterTemperature(1e8, 0.005, 500), true) + "\r\n;;;;\r\n;;;;\r\n",
         "",
         0},
        {"OtherColumnsPassThrough",
         {"--csv"},
         "id,q,comment,R,Ts\n7,1e8,\"a, b\",0.005,500\n",
         "id,q,comment,R,Ts,T0\n7,1e8,\"a, b\",0.005,500," + kT0 + "\n",
         "",
         0},
        {"AllFourNamedFillsT0InPlace",
         {"--csv"},
         "q,R,Ts,T0\n1e8,0.005,500,\n1e8,0.005,500,600\n",
         "q,R,Ts,T0\n1e8,0.005,500," + kT0 + "\n1e8,0.005,500,600\n",
         "line 3: T0 '600' is kept: its cell is not empty\n",
         1},
        {"AllFourNamedSolveForQ",
         {"--solve-for", "q", "--csv"},
         "q,R,Ts,T0\n,0.005,500,500.000005\n",
         "q,R,Ts,T0\n" + kQ + ",0.005,500,500.000005\n",
         "",
         0},
        {"HeaderDecidesOverSolveFor",
         {"--solve-for", "T0", "--csv"},
         "R,Ts,T0\n0.005,500,500.000005\n",
         "R,Ts,T0,q\n0.005,500,500.000005," + kQ + "\n",
         "",
         0},
        {"MoreColumnsThanTheHeader",
         {"--csv"},
         "q,R,Ts\n1,000,0.005,500\n",
         "q,R,Ts,T0\n1,000,0.005,500,\n",
         "line 2: expected at most 3 columns, as in the header, found 4\n",
         1},
        {"WithoutHeaderExactlyThree",
         {"--csv"},
         "1,000,0.005,500\n",
         "1,000,0.005,500,\n",
         "line 1: expected 3 columns q,R,Ts, found 4\n",
         1},
        {"AFieldThatDoesNotReadIsNamed",
         {"--csv"},
         "Ts,id,q,R\n500,x,1e8,abc\n",
         "Ts,id,q,R,T0\n500,x,1e8,abc,\n",
         "line 2: R 'abc' is not a number: character 1 'a' is not a digit here\n",
         1},
        {"NoHeaderWithSolveFor",
         {"--solve-for", "q", "--csv"},
         "0.005,500,500.000005\n",
         "0.005,500,500.000005," + kQ + "\n",
         "",
         0},
        {"HeaderWithoutNamesIsRefused",
         {"--csv"},
         "a,b,c\n1e8,0.005,500\n",
         "",
         usage("the table in the standard input is not read: line 1: the header names none of q, R, Ts, T0: name "
               "the columns (or give --columns q=NAME,R=NAME,Ts=NAME)"),
         2},
        {"EmptyRowsKeptAnywhere",
         {"--csv"},
         ",,\nq,R,Ts\n,,\n1e8,0.005,500\n , ,\n,,",
         ",,\nq,R,Ts,T0\n,,\n1e8,0.005,500," + kT0 + "\n , ,\n,,\n",
         "",
         0},
        {"MissingColumnReported",
         {"--csv"},
         "id,q,R,Ts\nA,1e8,0.005\n",
         "id,q,R,Ts,T0\nA,1e8,0.005,\n",
         "line 2: expected at least 4 columns (Ts is column 4), found 3\n",
         1},
        {"TabByName",
         {"--delimiter", "tab", "--csv"},
         "q\tR\tTs\n1e8\t0.005\t500\n",
         "q\tR\tTs\tT0\n1e8\t0.005\t500\t" + kT0 + "\n",
         "",
         0},
        {"TabByEscape", {"--delimiter", "\\t", "--csv"}, "1e8\t0.005\t500\n", "1e8\t0.005\t500\t" + kT0 + "\n", "", 0},
        {"LowercaseWords",
         {"--csv"},
         "nan,0.005,500\n1e8,inf,500\n0,0,infinity\n-INF,1,0\n",
         "nan,0.005,500,\n1e8,inf,500,\n0,0,infinity,\n-INF,1,0,\n",
         "",
         0},
};

INSTANTIATE_TEST_SUITE_P(Csv, Tables, ::testing::ValuesIn(kCsv), RodthermTest::ByName());

// The page reads the same rows through CsvStream: the same bytes.
TEST(Page, StreamsTheTablesAsTheProgramWritesThem)
{
    for (const Row &row : kCsv) {
        if (row.args[0] == "--locale")
            continue;
        Rodtherm::CsvFormat format;
        format.symbols = Rodtherm::invariantSymbols();
        format.delimiter = row.args[0] == "--delimiter" ? '\t' : ',';
        if (row.args[0] == "--solve-for")
            format.unknown = *Rodtherm::quantityNamed(row.args[1]);
        Rodtherm::CsvStream stream(format);
        std::string out, reports;
        // In pieces of 3 bytes, to cross every boundary.
        for (std::size_t i = 0; i < row.input.size(); i += 3)
            stream.feed(std::string_view(row.input).substr(i, 3), out, reports);
        stream.finish(out, reports);
        EXPECT_EQ(out, run(row.args, row.input).out) << row.name;
    }
}

std::string profileRows(bool header, char delimiter)
{
    std::string out = header ? std::string("r") + delimiter + "T\n" : "";
    for (int i = 0; i <= 2; ++i) {
        const double r = Rodtherm::ProfileRadius(0.005, i, 2);
        out += shown(r, delimiter == ';') + delimiter
                + shown(Rodtherm::RadialTemperature(1e8, 0.005, 500, r), delimiter == ';') + "\n";
    }
    return out;
}

// Cells a spreadsheet would run (OWASP's examples among them), in every
// place a cell can start: unquoted, quoted, after a byte-order mark, before
// a CRLF, in a comment; numbers with a sign stay numbers.
const std::string kFormulaRows = "\xEF\xBB\xBF"
                                 "q,R,Ts,=note\r\n"
                                 "1e8,0.005,500,=cmd|' /C calc'!A0\r\n"
                                 "1e8,0.005,500,@SUM(A1)\r\n"
                                 "1e8,0.005,500,\"=1+2\"\r\n"
                                 "1e8,0.005,500,\"+x\"\"\"\r\n"
                                 "1e8,0.005,500,+1\r\n"
                                 "1e8,0.005,500,\"-1\"\r\n"
                                 "1e8,0.005,500,-\r\n"
                                 "1e8,0.005,500,\"\"\r\n"
                                 "# total,=SUM(A1:A9)\r\n";
const std::string kT0Text = shown(500.000005);
const std::string kFormulaRowsSolved = "\xEF\xBB\xBF"
                                       "q,R,Ts,=note,T0\r\n"
                                       "1e8,0.005,500,=cmd|' /C calc'!A0,"
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,@SUM(A1),"
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,\"=1+2\","
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,\"+x\"\"\","
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,+1,"
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,\"-1\","
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,-,"
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,\"\","
        + kT0Text
        + "\r\n"
          "# total,=SUM(A1:A9)\r\n";
const std::string kFormulaRowsEscaped = "\xEF\xBB\xBF"
                                        "q,R,Ts,'=note,T0\r\n"
                                        "1e8,0.005,500,'=cmd|' /C calc'!A0,"
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,'@SUM(A1),"
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,\"'=1+2\","
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,\"'+x\"\"\","
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,+1,"
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,\"-1\","
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,'-,"
        + kT0Text
        + "\r\n"
          "1e8,0.005,500,\"\","
        + kT0Text
        + "\r\n"
          "# total,'=SUM(A1:A9)\r\n";

// A value of 120 kB, as a script's runaway variable gives, is quoted by
// its first 80 characters and its length.
const std::string kLong = "L\u00E9" + std::string(119997, 'x');
const std::string kLongQuoted = "'L\u00E9" + std::string(78, 'x') + "...' (120000 bytes)";
const std::string kLongDigits(120000, '7');

const std::vector<Row> kOther = {
        {"ProfileHeader", {"--profile", "2", "--header", "1e8", "0.005", "500"}, "", profileRows(true, ','), "", 0},
        {"ProfileWithoutHeader", {"--profile", "2", "1e8", "0.005", "500"}, "", profileRows(false, ','), "", 0},
        {"ProfileHeaderInACommaCulture",
         {"--locale", "ru_RU", "--profile", "2", "--header", "1E+08", "0,005", "500"},
         "",
         profileRows(true, ';'),
         "",
         0},
        {"LowercaseArguments", {"0", "0", "nan"}, "", "NaN\n", "", 0},
        {"UnknownOptionNearOne",
         {"--prfile", "4", "1e8", "0.005", "500"},
         "",
         "",
         usage("unknown option '--prfile'; did you mean '--profile'?"),
         2},
        {"UnknownOptionFarFromAll", {"--frobnicate", "1", "2", "3"}, "", "", usage("unknown option '--frobnicate'"), 2},
        {"UnknownShortOption", {"-x", "1", "2", "3"}, "", "", usage("unknown option '-x'"), 2},
        {"CountNotWhole",
         {"--profile", "4.5", "1e8", "0.005", "500"},
         "",
         "",
         usage("--profile takes a count, a whole number of steps from 1 to 100000000, not '4.5'"),
         2},
        {"CountZero",
         {"--profile", "0", "1e8", "0.005", "500"},
         "",
         "",
         usage("--profile takes a count, a whole number of steps from 1 to 100000000, not '0'"),
         2},
        {"PrecisionTooHigh",
         {"--precision", "18", "1", "2", "3"},
         "",
         "",
         usage("--precision takes a count, a whole number of significant digits from 1 to 17, not '18'"),
         2},
        {"JobsNotANumber",
         {"--jobs", "many", "--csv"},
         "",
         "",
         usage("--jobs takes a count, a whole number of threads from 1 to 1024, not 'many'"),
         2},
        {"TwoValues", {"1", "2"}, "", "", usage("three values are needed, q R Ts, or --csv"), 2},
        {"FourValues", {"1", "2", "3", "4"}, "", "", usage("three values are needed, q R Ts, or --csv"), 2},
        {"DelimiterTooLong",
         {"--delimiter", "ab", "--csv"},
         "",
         "",
         usage("--delimiter takes one ASCII character other than a quote, a digit, e, E, + and -, or tab, not 'ab'"),
         2},
        {"HeaderWithoutProfile", {"--header", "1", "2", "3"}, "", "", usage("--header goes with --profile"), 2},
        {"ValueMissing", {"1", "2", "3", "--profile"}, "", "", usage("--profile needs a value"), 2},
        {"OptionTwice", {"--profile", "2", "--profile", "3", "1", "2", "3"}, "", "", usage("--profile given twice"), 2},
        {"CsvWithArguments",
         {"--csv", "-", "1", "2", "3"},
         "",
         "",
         usage("--csv takes its rows from a file, not from arguments"),
         2},
        {"FormulaLikeCellsPassUnchanged", {"--csv"}, kFormulaRows, kFormulaRowsSolved, "", 0},
        {"EscapeFormulas", {"--csv", "--escape-formulas"}, kFormulaRows, kFormulaRowsEscaped, "", 0},
        {"EscapeFormulasInACommaCulture",
         {"--locale", "ru_RU", "--csv", "--escape-formulas"},
         "q;R;Ts;note\n1E+08;0,005;500;-0,5\n1E+08;0,005;500;-x\n",
         "q;R;Ts;note;T0\n1E+08;0,005;500;-0,5;" + shown(500.000005, true) + "\n1E+08;0,005;500;'-x;"
                 + shown(500.000005, true) + "\n",
         "",
         0},
        {"EscapeFormulasWithoutCsv",
         {"--escape-formulas", "1e8", "0.005", "500"},
         "",
         "",
         usage("--escape-formulas goes with --csv"),
         2},
        {"EscapeFormulasWithAnApostropheDelimiter",
         {"--csv", "--escape-formulas", "--delimiter", "'"},
         "",
         "",
         usage("--escape-formulas does not go with --delimiter \"'\""),
         2},
        {"CsvEmptyName",
         {"--csv", ""},
         "0,0,1\n",
         "",
         usage("cannot open '': a file name is needed, or - for the standard input"),
         2},
        {"CsvEmptyAfterEquals",
         {"--csv=", "--jobs", "2"},
         "0,0,1\n",
         "",
         usage("cannot open '': a file name is needed, or - for the standard input"),
         2},
        {"CsvEmptyAfterOptions",
         {"--csv", "--jobs", "2", ""},
         "0,0,1\n",
         "",
         usage("cannot open '': a file name is needed, or - for the standard input"),
         2},
        {"LocaleThatLooksLikeAnExponent",
         {"--locale", "e5", "1", "2"},
         "",
         "",
         usage("--locale: 'e5' is not a culture ICU knows"),
         2},
        {"LongUnknown",
         {"--solve-for", kLong, "1", "2", "3"},
         "",
         "",
         usage("--solve-for takes q, R, Ts or T0, not " + kLongQuoted),
         2},
        {"LongLocale",
         {"--locale", kLong, "1", "2", "3"},
         "",
         "",
         usage("--locale: " + kLongQuoted + " is not a culture ICU knows"),
         2},
        {"LongDelimiter",
         {"--delimiter", kLong, "--csv"},
         "",
         "",
         usage("--delimiter takes one ASCII character other than a quote, a digit, e, E, + and -, or tab, not "
               + kLongQuoted),
         2},
        {"LongFileName", {"--csv", kLong}, "", "", usage("cannot open " + kLongQuoted + ": File name too long"), 1},
        {"LongCount",
         {"--jobs", kLongDigits, "--csv"},
         "",
         "",
         usage("--jobs takes a count, a whole number of threads from 1 to 1024, not '" + kLongDigits.substr(0, 80)
               + "...' (120000 bytes)"),
         2},
        {"LongOption",
         {"--" + kLong, "1", "2", "3"},
         "",
         "",
         usage("unknown option '--" + kLong.substr(0, 79) + "...' (120002 bytes)"),
         2},
};

INSTANTIATE_TEST_SUITE_P(Other, Tables, ::testing::ValuesIn(kOther), RodthermTest::ByName());

// Code points, not bytes: a degree sign is one column.
std::size_t columns(const std::string &line)
{
    std::size_t n = 0;
    for (const char c : line)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(Help, EveryLineFitsEightyColumnsAndNamesEveryOption)
{
    for (const char *flag : {"--help", "-h"}) {
        const Result r = run({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::istringstream text(r.out);
        int count = 0;
        for (std::string line; std::getline(text, line); ++count) {
            EXPECT_LE(columns(line), 80u) << line;
        }
        EXPECT_GT(count, 10);
        for (const char *option : {"--solve-for", "--csv", "--profile", "--header", "--precision", "--locale",
                                   "--delimiter", "--jobs", "--escape-formulas", "--version", "--help"}) {
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        }
        // No parser artefacts.
        EXPECT_EQ(r.out.find("TEXT"), std::string::npos);
        EXPECT_EQ(r.out.find("(3x)"), std::string::npos);
    }
}

} // namespace
