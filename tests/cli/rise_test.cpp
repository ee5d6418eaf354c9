// rodtherm-cli --rise as a process, and the same tables through CsvStream:
// every rise it writes is MPFR's correctly rounded T - Ts, written with 17
// digits so that the text is the double.

#include "model/mpfr_oracle.hpp"
#include "support/named_rows.hpp"
#include "support/process_text.hpp"
#include "table/stream.hpp"
#include "text/number_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

Rodtherm::NumberSymbols symbolsWith(bool comma)
{
    Rodtherm::NumberSymbols symbols = Rodtherm::invariantSymbols();
    if (comma) {
        symbols.decimal = ",";
        symbols.infinity = "∞";
    }
    return symbols;
}

// A cell as the program writes it with --precision 17; NaN an empty cell.
std::string cell(double value, bool comma = false)
{
    return std::isnan(value) ? std::string() : Rodtherm::formatNumber(value, symbolsWith(comma), 17);
}

double oracleRise(double q, double R, double Ts, double r = 0)
{
    const Rodtherm::Testing::OracleResult o = Rodtherm::Testing::oracleRadialTemperatureRise(q, R, Ts, r);
    EXPECT_FALSE(o.trouble) << *o.trouble;
    return o.value;
}

double oracleT(double q, double R, double Ts, double r = 0)
{
    const Rodtherm::Testing::OracleResult o = Rodtherm::Testing::oracleRadialTemperature(q, R, Ts, r);
    EXPECT_FALSE(o.trouble) << *o.trouble;
    return o.value;
}

std::string rise(double q, double R, double Ts, bool comma = false)
{
    return cell(oracleRise(q, R, Ts), comma);
}

std::string t0(double q, double R, double Ts, bool comma = false)
{
    return cell(oracleT(q, R, Ts), comma);
}

std::string usage(const std::string &what)
{
    return "rodtherm-cli: " + what + "\n";
}

std::string refused(const std::string &why)
{
    return usage("the table in the standard input is not read: line 1: " + why);
}

struct Row {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class Rise : public ::testing::TestWithParam<Row>
{
};

TEST_P(Rise, GivesTheCorrectlyRoundedRise)
{
    const Row &row = GetParam();
    const Result r = run(row.args, row.input);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.status, row.status);
}

// T0 - Ts of two doubles is a multiple of Ts's ulp (2^-44 at 500): 0 for
// these heats, where the rise is 5e-11 and less, or 1e-319 (subnormal).
const std::vector<Row> kValues = {
        {"SmallHeat", {"--rise", "--precision", "17", "1000", "0.005", "500"}, "", rise(1e3, 0.005, 500) + "\n", "", 0},
        {"TinyHeat", {"--rise", "--precision", "17", "1e-3", "0.1", "20"}, "", rise(1e-3, 0.1, 20) + "\n", "", 0},
        {"SubnormalRise",
         {"--rise", "--precision", "17", "1e-300", "1e-5", "500"},
         "",
         rise(1e-300, 1e-5, 500) + "\n",
         "",
         0},
        {"Ordinary", {"--rise", "--precision", "17", "1e8", "0.005", "500"}, "", rise(1e8, 0.005, 500) + "\n", "", 0},
        {"BelowTheMinimumTheRiseFalls",
         {"--rise", "--precision", "17", "1000", "0.005", "-100"},
         "",
         rise(1e3, 0.005, -100) + "\n",
         "",
         0},
        {"NegativeHeat",
         {"--rise", "--precision", "17", "-1000", "0.005", "500"},
         "",
         rise(-1e3, 0.005, 500) + "\n",
         "",
         0},
        {"NoHeat", {"--rise", "0", "0.005", "500"}, "", "0\n", "", 0},
        {"NoSolution", {"--rise", "-1e12", "0.005", "0"}, "", "NaN\n", "", 0},
        {"SolveForSaysT0Only",
         {"--rise", "--solve-for", "q", "0.005", "500", "600"},
         "",
         "",
         usage("--rise goes with --solve-for T0 only: it is T0 - Ts"),
         2},
        {"SolveForT0IsTheDefault",
         {"--rise", "--solve-for", "T0", "--precision", "17", "1000", "0.005", "500"},
         "",
         rise(1e3, 0.005, 500) + "\n",
         "",
         0},
};

INSTANTIATE_TEST_SUITE_P(Values, Rise, ::testing::ValuesIn(kValues), RodthermTest::ByName());

std::string profile(bool comma)
{
    const char d = comma ? ';' : ',';
    std::string out = std::string("r") + d + "T" + d + "dT\n";
    const double r[] = {0, 0.0025, 0.005};
    for (const double x : r)
        out += cell(x, comma) + d + cell(oracleT(1e3, 0.005, 500, x), comma) + d
                + cell(oracleRise(1e3, 0.005, 500, x), comma) + "\n";
    return out;
}

const std::vector<Row> kTables = {
        {"HeaderGetsT0AndDT",
         {"--rise", "--precision", "17", "--csv"},
         "q,R,Ts\n1000,0.005,500\n1e8,0.005,500\n1000,0.005,-100\n",
         "q,R,Ts,T0,dT\n1000,0.005,500," + t0(1e3, 0.005, 500) + "," + rise(1e3, 0.005, 500) + "\n1e8,0.005,500,"
                 + t0(1e8, 0.005, 500) + "," + rise(1e8, 0.005, 500) + "\n1000,0.005,-100," + t0(1e3, 0.005, -100) + ","
                 + rise(1e3, 0.005, -100) + "\n",
         "",
         0},
        {"WithoutHeader",
         {"--rise", "--precision", "17", "--csv", "--jobs", "2"},
         "1e-3,0.1,20\r\n1e-300,1e-5,500\r\n",
         "1e-3,0.1,20," + t0(1e-3, 0.1, 20) + "," + rise(1e-3, 0.1, 20) + "\r\n1e-300,1e-5,500," + t0(1e-300, 1e-5, 500)
                 + "," + rise(1e-300, 1e-5, 500) + "\r\n",
         "",
         0},
        {"AtRadiusTAndItsRise",
         {"--rise", "--precision", "17", "--csv"},
         "q,R,Ts,r\n1000,0.005,500,0.001\n",
         "q,R,Ts,r,T,dT\n1000,0.005,500,0.001," + cell(oracleT(1e3, 0.005, 500, 0.001)) + ","
                 + cell(oracleRise(1e3, 0.005, 500, 0.001)) + "\n",
         "",
         0},
        {"T0FilledInPlaceDTAppended",
         {"--rise", "--precision", "17", "--csv"},
         "q,R,Ts,T0\n1000,0.005,500,\n1000,0.005,500,7\n",
         "q,R,Ts,T0,dT\n1000,0.005,500," + t0(1e3, 0.005, 500) + "," + rise(1e3, 0.005, 500) + "\n1000,0.005,500,7,\n",
         "line 3: T0 '7' is kept: its cell is not empty\n",
         1},
        {"BadAndUnsolvedRowsKeepTheirCells",
         {"--rise", "--csv"},
         "q,R,Ts\nx,0.005,500\n-1e12,0.005,0\n",
         "q,R,Ts,T0,dT\nx,0.005,500,,\n-1e12,0.005,0,,\n",
         "line 2: q 'x' is not a number: character 1 'x' is not a digit here\n",
         1},
        {"ShortRowsPaddedUnderTheirNames",
         {"--rise", "--precision", "17", "--csv"},
         "id,q,R,Ts,note\nA,1000,0.005,500\nB,1000,0.005,500,x\nC,x,1,1\n",
         "id,q,R,Ts,note,T0,dT\nA,1000,0.005,500,," + t0(1e3, 0.005, 500) + "," + rise(1e3, 0.005, 500)
                 + "\nB,1000,0.005,500,x," + t0(1e3, 0.005, 500) + "," + rise(1e3, 0.005, 500) + "\nC,x,1,1,,,\n",
         "line 4: q 'x' is not a number: character 1 'x' is not a digit here\n",
         1},
        {"ACommaCulture",
         {"--rise", "--precision", "17", "--locale", "ru_RU", "--csv"},
         "q;R;Ts\n1000;0,005;500\n",
         "q;R;Ts;T0;dT\n1000;0,005;500;" + t0(1e3, 0.005, 500, true) + ";" + rise(1e3, 0.005, 500, true) + "\n",
         "",
         0},
        {"HeaderSolvingTsIsRefused",
         {"--rise", "--csv"},
         "q,R,T0\n1000,0.005,500\n",
         "",
         refused("the rise dT is that of a temperature solved from q, R and Ts, not of Ts solved: the header names "
                 "q, R and T0"),
         2},
        {"HeaderWithItsOwnDTIsRefused",
         {"--rise", "--csv"},
         "q,R,Ts,dT [K]\n1000,0.005,500,\n",
         "",
         refused("column 4 'dT [K]' is named dT, the column the rise is appended as: rename it"),
         2},
        {"ProfileHasAColumnDT",
         {"--rise", "--precision", "17", "--profile", "2", "--header", "1000", "0.005", "500"},
         "",
         profile(false),
         "",
         0},
        {"ProfileInACommaCulture",
         {"--rise", "--precision", "17", "--locale", "ru_RU", "--profile", "2", "--header", "1000", "0,005", "500"},
         "",
         profile(true),
         "",
         0},
};

INSTANTIATE_TEST_SUITE_P(Tables, Rise, ::testing::ValuesIn(kTables), RodthermTest::ByName());

// Without --rise a table is what it was: no dT, whatever its header.
TEST(Rise, OnlyWhereAsked)
{
    const Result r = run({"--precision", "17", "--csv"}, "q,R,Ts,dT\n1000,0.005,500,\n");
    EXPECT_EQ(r.out, "q,R,Ts,dT,T0\n1000,0.005,500,," + t0(1e3, 0.005, 500) + "\n");
    EXPECT_EQ(r.status, 0);
}

// A rise is the same number in K as in degrees C: the table in kW/m3, mm
// and K gets the dT of the same row in SI, beside its own T0 [K].
TEST(Rise, UnitsWriteItInK)
{
    const std::string input = "q [kW/m3],R [mm],Ts [K]\n1,5,773.15\n";
    const Result plain = run({"--precision", "17", "--csv"}, input);
    const Result r = run({"--rise", "--precision", "17", "--csv"}, input);
    const std::size_t header = plain.out.find('\n');
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(r.out,
              plain.out.substr(0, header) + ",dT [K]\n" + plain.out.substr(header + 1, plain.out.size() - header - 2)
                      + "," + rise(1e3, 0.005, 500) + "\n");
    EXPECT_EQ(r.status, 0);
}

// Rows of every scale at once, through the threads and the batch kernel,
// and each rise against MPFR: heats down to 1e-6 W/m3, rods of 0.1 mm to
// 5 cm, surfaces on both sides of the minimum.
TEST(Rise, RandomTableThroughEveryThreadIsMpfrs)
{
    std::mt19937_64 random(20270104);
    std::uniform_real_distribution<double> exponent(-6, 10), radius(-4, std::log10(0.05)), surface(-250, 2500);
    std::vector<std::array<double, 3>> rows;
    std::string input = "q,R,Ts\n";
    for (int i = 0; i < 3000; ++i) {
        const double q = (i % 7 == 3 ? -1 : 1) * std::pow(10.0, exponent(random));
        const double R = std::pow(10.0, radius(random)), Ts = surface(random);
        rows.push_back({q, R, Ts});
        input += cell(q) + "," + cell(R) + "," + cell(Ts) + "\n";
    }
    for (const char *jobs : {"1", "4"}) {
        const Result r = run({"--rise", "--precision", "17", "--jobs", jobs, "--csv"}, input);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "q,R,Ts,T0,dT");
        for (const auto &[q, R, Ts] : rows) {
            ASSERT_TRUE(std::getline(lines, line));
            const std::string expected
                    = cell(q) + "," + cell(R) + "," + cell(Ts) + "," + t0(q, R, Ts) + "," + rise(q, R, Ts);
            ASSERT_EQ(line, expected) << "--jobs " << jobs;
        }
        EXPECT_FALSE(std::getline(lines, line));
    }
}

// The page reads the same tables through CsvStream: the same bytes.
TEST(Rise, StreamWritesWhatTheProgramWrites)
{
    for (const Row &row : kTables) {
        if (row.args.back() != "--csv" || row.input.find(';') != std::string::npos)
            continue;
        Rodtherm::CsvFormat format;
        format.symbols = Rodtherm::invariantSymbols();
        format.precision = 17;
        format.rise = true;
        Rodtherm::CsvStream stream(format);
        std::string out, reports;
        for (std::size_t i = 0; i < row.input.size(); i += 3)
            stream.feed(std::string_view(row.input).substr(i, 3), out, reports);
        const Rodtherm::StreamEnd end = stream.finish(out, reports);
        const Result program = run(row.args, row.input);
        if (program.status == 2) {
            EXPECT_EQ(out, "") << row.name;
            EXPECT_EQ("rodtherm-cli: the table in the standard input is not read: " + end.refusal + "\n", program.err)
                    << row.name;
        } else {
            EXPECT_EQ(out, program.out) << row.name;
            EXPECT_EQ(reports, program.err) << row.name;
        }
    }
}

} // namespace

namespace {

// The page under ru-RU says the rise's refusals in Russian, naming what the English ones name.
TEST(Rise, RefusalsInRussian)
{
    const struct {
        const char *input;
        const char *refusal;
    } rows[] = {
            {"q;R;T0\n1000;0,005;500\n",
             "строка 1: столбец dT — подъём температуры, найденной по q, R и Ts, а таблица находит Ts (в заголовке "
             "q, R и T0)"},
            {"q;R;Ts;dT\n1000;0,005;500;\n",
             "строка 1: столбец 4 «dT» назван dT, как столбец подъёма температуры, который добавляется: переименуйте "
             "его"},
    };
    for (const auto &row : rows) {
        Rodtherm::CsvFormat format;
        format.symbols = symbolsWith(true);
        format.delimiter = ';';
        format.rise = true;
        format.language = Rodtherm::ReportLanguage::Russian;
        Rodtherm::CsvStream stream(format);
        std::string out, reports;
        stream.feed(row.input, out, reports);
        EXPECT_EQ(stream.finish(out, reports).refusal, row.refusal);
        EXPECT_EQ(out, "");
    }
}

} // namespace
