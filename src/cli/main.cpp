#include "cli/arguments.hpp"
#include "cli/csv.hpp"
#include "cli/output.hpp"
#include "model/center_temperature.hpp"
#include "text/number_text.hpp"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sched.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kDescription = R"(rodtherm-cli: the centre temperature of a plutonium-dioxide fuel rod.

T solves F(T) = F(Ts) + q*R^2 with F(T) = T^4 + 2.9e-06*T^3 - 0.0124*T^2 + 26.3*T,
on Ts's side of F's minimum near -1.8745 (the largest real solution above it,
the smallest below; Ts itself without heat), correctly rounded; NaN where no
real solution exists. Numbers use "." and no grouping, fields ",",
whatever the environment, unless --locale is given. A negative Q, R or TS such
as -.5 or -Infinity is a number; after -- every argument is one of Q R TS.

Examples:
  rodtherm-cli 100000000 0.005 500             centre temperature, degrees C
  rodtherm-cli --csv cases.csv > results.csv   rows q,R,Ts get a column T0
  rodtherm-cli --profile 10 1e8 0.005 500      rows r,T from centre to surface
  rodtherm-cli --locale ru_RU --csv cases.csv  spreadsheet rows 1E+08;0,005;500
)";

constexpr const char *kColumns[] = {"Q", "R", "TS"};

void complain(const std::string &what)
{
    const std::string line = "rodtherm-cli: " + what + '\n';
    Rodtherm::fileSink(STDERR_FILENO)(line);
}

int cannotWrite(int error)
{
    complain(std::string("cannot write the output: ") + std::strerror(error));
    return 1;
}

// Whatever was written, the output is only safe once it is closed.
int closeOutput(int status)
{
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
        return cannotWrite(errno);
    return status;
}

unsigned cpusAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Reads Q, R, TS; names the argument that does not read.
std::optional<std::vector<double>> readInputs(const std::vector<std::string> &texts,
                                              const Rodtherm::NumberSymbols &symbols)
{
    std::vector<double> values(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (const Rodtherm::Read read = Rodtherm::readNumber(texts[i], symbols, values[i]);
            read != Rodtherm::Read::Number) {
            complain(Rodtherm::whatIsWrong(kColumns[i], texts[i], read));
            return std::nullopt;
        }
    }
    return values;
}

int solveCsv(const std::string &file, const Rodtherm::CsvFormat &format, unsigned jobs)
{
    const bool standardInput = file.empty() || file == "-";
    int fd = STDIN_FILENO;
    if (!standardInput) {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            complain("cannot open '" + file + "': " + std::strerror(errno));
            return 1;
        }
    }
    Rodtherm::CsvEnd end;
    try {
        end = Rodtherm::solveCsv(Rodtherm::fileSource(fd), Rodtherm::fileSink(STDOUT_FILENO),
                                 Rodtherm::fileSink(STDERR_FILENO), format, jobs);
    } catch (const std::system_error &e) {
        complain("cannot start " + std::to_string(jobs) + " threads: " + e.code().message());
        return 1;
    }
    if (!standardInput)
        ::close(fd);
    switch (end.outcome) {
    case Rodtherm::CsvEnd::AllRead:
        return closeOutput(0);
    case Rodtherm::CsvEnd::BadRows:
        return closeOutput(1);
    case Rodtherm::CsvEnd::ReadFailed:
        complain("cannot read " + (standardInput ? std::string("the standard input") : "'" + file + "'") + ": "
                 + std::strerror(end.error));
        closeOutput(1);
        return 1;
    case Rodtherm::CsvEnd::WriteFailed:
        break;
    }
    return cannotWrite(end.error);
}

} // namespace

int main(int argc, char **argv)
{
    Rodtherm::PreparedArguments prepared
            = Rodtherm::prepareArguments(std::vector<std::string>(argv + (argc > 0), argv + argc));

    CLI::App app(kDescription, "rodtherm-cli");
    app.set_version_flag("--version", std::string("rodtherm-cli ") + RODTHERM_VERSION);

    std::vector<std::string> inputs;
    std::string csvFile;
    std::string localeName;
    std::string delimiter;
    int profile = 0;
    int precision = 15;
    unsigned jobs = 0;
    app.add_option("Q R TS", inputs, "power density (W/m^3), rod radius (m), surface temperature (degrees C)")
            ->expected(3);
    CLI::Option *csv = app.add_option("--csv", csvFile, "read rows q,R,Ts from FILE (or standard input)")
                               ->type_name("[FILE]")
                               ->expected(0, 1);
    CLI::Option *profileOption
            = app.add_option("--profile", profile, "print N+1 rows r,T from the centre to the surface")
                      ->type_name("N")
                      ->check(CLI::Range(1, 100000000));
    app.add_option("--precision", precision, "significant digits, 1-17 (17 round-trips)")->check(CLI::Range(1, 17));
    // Taken out of the arguments beforehand; here for the help text.
    app.add_option("--locale", localeName,
                   "numbers in the culture NAME (ru_RU, de_DE...) or, alone, in the current one; fields ';' where "
                   "its decimal separator is ','")
            ->type_name("[NAME]")
            ->expected(0, 1);
    CLI::Option *delimiterOption
            = app.add_option("--delimiter", delimiter, "fields separated by the character C instead")
                      ->type_name("C")
                      ->check(
                              [](const std::string &text) {
                                  const bool usable = text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80
                                          && text[0] != '"' && text[0] != '\r' && text[0] != '\n' && text[0] != '\0';
                                  return usable ? std::string() : std::string("one ASCII character, not a quote");
                              },
                              "");
    app.add_option("--jobs", jobs, "threads for --csv (default: the CPUs this process may use)")
            ->type_name("N")
            ->check(CLI::Range(1, 1024));
    csv->excludes(profileOption);

    try {
        if (!prepared.error.empty())
            throw CLI::ValidationError("--locale", prepared.error);
        std::vector<std::string> reversed(prepared.args.rbegin(), prepared.args.rend());
        app.parse(reversed);
        if (csv->count() == 0 && inputs.size() != 3)
            throw CLI::ValidationError("Q R TS", "three values are needed, or --csv");
        if (csv->count() != 0 && !inputs.empty())
            throw CLI::ValidationError("--csv", "takes its rows from a file, not from Q R TS");
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e);
        if (code != 0)
            return 2;
        std::cout.flush();
        if (!std::cout)
            return cannotWrite(errno != 0 ? errno : EIO);
        return closeOutput(0);
    }

    Rodtherm::CsvFormat format {prepared.locale.symbols(), ',', precision};
    format.delimiter = delimiterOption->count() != 0 ? delimiter[0] : Rodtherm::delimiterFor(format.symbols);

    if (csv->count() != 0)
        return solveCsv(csvFile, format, jobs != 0 ? jobs : cpusAvailable());

    const std::optional<std::vector<double>> values = readInputs(inputs, format.symbols);
    if (!values)
        return 1;
    const double q = (*values)[0], R = (*values)[1], Ts = (*values)[2];
    auto number = [&](double value) {
        return Rodtherm::csvField(Rodtherm::formatNumber(value, format.symbols, precision), format.delimiter);
    };

    Rodtherm::Output out(Rodtherm::fileSink(STDOUT_FILENO));
    if (profileOption->count() == 0) {
        out.put(number(Rodtherm::CenterTemperature(q, R, Ts)) + '\n');
    } else {
        for (int i = 0; i <= profile && !out.failed(); ++i) {
            const double r = Rodtherm::ProfileRadius(R, i, profile);
            out.put(number(r) + format.delimiter + number(Rodtherm::RadialTemperature(q, R, Ts, r)) + '\n');
        }
    }
    if (!out.flush())
        return cannotWrite(out.error());
    return closeOutput(0);
}
