// The header cases of header_cases.tsv through rodtherm-cli --csv as a
// process and through the table stream in pieces: each gives the bytes the
// case holds, its results from the MPFR oracle and the model's inverses on
// the same inputs written by hand in the model's units.

#include "model/inverse.hpp"
#include "model/mpfr_oracle.hpp"
#include "support/process_text.hpp"
#include "table/fields.hpp"
#include "table/format.hpp"
#include "table/stream.hpp"
#include "text/icu_symbols.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string out; // with {…} results still to write
    std::string err;
    int status = 0;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

std::string unescaped(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 's' ? ' ' : c;
    }
    return out;
}

std::vector<std::string> split(const std::string &text, char at)
{
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(at, begin);
        out.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos)
            return out;
        begin = end + 1;
    }
}

std::vector<Case> readCases()
{
    std::ifstream file(RODTHERM_HEADER_CASES);
    std::vector<Case> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() != 6)
            throw std::runtime_error("header_cases.tsv: not six fields: " + line);
        Case c {f[0], {}, unescaped(f[2]), unescaped(f[3]), unescaped(f[4]), std::stoi(f[5])};
        for (const std::string &arg : split(f[1], ' '))
            c.args.push_back(unescaped(arg));
        cases.push_back(std::move(c));
    }
    return cases;
}

// The format the arguments ask for, for the stream.
Rodtherm::CsvFormat formatOf(const Case &c)
{
    Rodtherm::CsvFormat format;
    format.symbols = Rodtherm::invariantSymbols();
    std::optional<char> delimiter;
    for (std::size_t i = 0; i + 1 < c.args.size(); ++i) {
        const std::string &a = c.args[i], &v = c.args[i + 1];
        if (a == "--locale")
            format.symbols = Rodtherm::symbolsForLocale(v);
        else if (a == "--precision")
            format.precision = std::stoi(v);
        else if (a == "--delimiter")
            delimiter = v == "tab" ? '\t' : v[0];
        else if (a == "--solve-for")
            format.unknown = v == "q" ? Rodtherm::Quantity::q
                    : v == "R"        ? Rodtherm::Quantity::R
                    : v == "Ts"       ? Rodtherm::Quantity::Ts
                                      : Rodtherm::Quantity::T0;
        else if (a == "--columns")
            for (const std::string &pair : split(v, ','))
                format.columnNames.emplace_back(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
    }
    format.delimiter = delimiter ? *delimiter : Rodtherm::delimiterFor(format.symbols);
    format.sniffDelimiter = !delimiter;
    return format;
}

// The double nearest the exact value * 10^scale + offset.
double shifted(double value, const std::string &shift)
{
    if (shift.empty())
        return value;
    mpfr_t x, y;
    mpfr_init2(x, 4096);
    mpfr_init2(y, 4096);
    mpfr_set_d(x, value, MPFR_RNDN);
    if (shift[0] == 'e') {
        mpfr_set_ui(y, 10, MPFR_RNDN);
        mpfr_pow_si(y, y, std::stol(shift.substr(1)), MPFR_RNDN);
        mpfr_mul(x, x, y, MPFR_RNDN);
    } else {
        mpfr_set_str(y, shift.c_str(), 10, MPFR_RNDN);
        mpfr_add(x, x, y, MPFR_RNDN);
    }
    const double out = mpfr_get_d(x, MPFR_RNDN);
    mpfr_clear(x);
    mpfr_clear(y);
    return out;
}

// {T0 q R Ts}, {T q R Ts r}, {q R Ts T0}, {R q Ts T0}, {Ts q R T0}, each
// with a last +273.15 or eN where the result is in another unit.
std::string expanded(const std::string &text, const Rodtherm::CsvFormat &format)
{
    const Rodtherm::NumberWriter numbers(format);
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find('{', at);
        if (open == std::string::npos)
            return out + text.substr(at);
        const std::size_t close = text.find('}', open);
        out += text.substr(at, open - at);
        std::vector<std::string> words = split(text.substr(open + 1, close - open - 1), ' ');
        const std::string kind = words[0];
        std::vector<double> v;
        std::string shift;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i][0] == '+' || words[i][0] == 'e')
                shift = words[i];
            else
                v.push_back(std::stod(words[i]));
        }
        double value = 0;
        if (kind == "T0")
            value = Rodtherm::Testing::oracleRadialTemperature(v.at(0), v.at(1), v.at(2), 0).value;
        else if (kind == "T")
            value = Rodtherm::Testing::oracleRadialTemperature(v.at(0), v.at(1), v.at(2), v.at(3)).value;
        else if (kind == "q")
            value = Rodtherm::HeatDensity(v.at(0), v.at(1), v.at(2));
        else if (kind == "R")
            value = Rodtherm::Radius(v.at(0), v.at(1), v.at(2));
        else if (kind == "Ts")
            value = Rodtherm::SurfaceTemperature(v.at(0), v.at(1), v.at(2));
        else
            throw std::runtime_error("header_cases.tsv: no result " + kind);
        out += numbers.text(shifted(value, shift));
        at = close + 1;
    }
}

RodthermTest::Result run(const std::vector<std::string> &args, const std::string &input)
{
    std::string pattern = (fs::temp_directory_path() / "rodtherm-header-cases-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    std::ofstream(dir / "in", std::ios::binary) << input;
    std::string command = RodthermTest::quoted(RODTHERM_CLI);
    for (const std::string &a : args)
        command += ' ' + RodthermTest::quoted(a);
    command += " <" + RodthermTest::quoted((dir / "in").string()) + " >" + RodthermTest::quoted((dir / "out").string())
            + " 2>" + RodthermTest::quoted((dir / "err").string());
    const int raw = std::system(command.c_str());
    RodthermTest::Result result {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, RodthermTest::slurp(dir / "out"),
                                 RodthermTest::slurp(dir / "err")};
    fs::remove_all(dir);
    return result;
}

class HeaderCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(HeaderCases, GiveTheirBytesOrARefusal)
{
    const Case &c = GetParam();
    const Rodtherm::CsvFormat format = formatOf(c);
    const std::string out = expanded(c.out, format);
    const RodthermTest::Result cli = run(c.args, c.input);
    EXPECT_EQ(cli.out, out);
    EXPECT_EQ(cli.err, c.err);
    EXPECT_EQ(cli.status, c.status);
    if (c.status == 2 && c.err.find("is not read: ") == std::string::npos)
        return; // a usage error: the stream has no options
    for (const std::size_t piece : {std::size_t {1}, std::size_t {3}, c.input.size() + 1}) {
        Rodtherm::CsvStream stream(format);
        std::string streamed, reports;
        for (std::size_t i = 0; i < c.input.size(); i += piece)
            stream.feed(std::string_view(c.input).substr(i, piece), streamed, reports);
        const Rodtherm::StreamEnd end = stream.finish(streamed, reports);
        EXPECT_EQ(streamed, out) << "in pieces of " << piece;
        if (c.status == 2)
            EXPECT_EQ("rodtherm-cli: the table in the standard input is not read: " + end.refusal + "\n", c.err);
        else
            EXPECT_EQ(reports, c.err) << "in pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderCases, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(HeaderCaseFile, HoldsAtLeastSixtyCases)
{
    EXPECT_GE(readCases().size(), 60u);
}

} // namespace
