#include "cli/arguments.hpp"
#include "cli/csv.hpp"
#include "cli/number_words.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "cli/quantities.hpp"
#include "model/center_temperature.hpp"
#include "text/number_text.hpp"

#include <array>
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

constexpr const char *kDescription = R"(The centre temperature of a plutonium-dioxide fuel rod: T0 solves
F(T0) = F(Ts) + q*R^2 with F(T) = T^4 + 2.9e-06*T^3 - 0.0124*T^2 + 26.3*T
(q in W/m^3, R in m, Ts and T0 in degrees C) on Ts's side of F's minimum near
-1.8745 (the largest real solution above it, the smallest below; Ts itself
without heat), correctly rounded; NaN where no real solution exists.
--solve-for gives q, R or Ts instead. Numbers use "." and no grouping, fields
",", whatever the environment, unless --locale is given; nan and inf read in
any case. A negative value such as -.5 or -Infinity is a number;
after -- every argument is a value.

Examples:
  rodtherm-cli 100000000 0.005 500             centre temperature, degrees C
  rodtherm-cli --solve-for q 0.005 500 2000    power for a 2000 degree centre
  rodtherm-cli --csv cases.csv > results.csv   columns q,R,Ts get a column T0
  rodtherm-cli --profile 10 1e8 0.005 500      rows r,T from centre to surface
  rodtherm-cli --locale ru_RU --csv cases.csv  spreadsheet rows 1E+08;0,005;500
)";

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

// Reads the three known quantities; names the argument that does not read.
std::optional<std::vector<double>> readInputs(const std::vector<std::string> &texts,
                                              const std::array<Rodtherm::Quantity, 3> &names,
                                              const Rodtherm::NumberSymbols &symbols)
{
    std::vector<double> values(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Rodtherm::Read read = Rodtherm::readNumber(texts[i], symbols, values[i]);
        if (read != Rodtherm::Read::Number && !Rodtherm::readNumberWord(texts[i], values[i])) {
            complain(Rodtherm::whatIsWrong(Rodtherm::quantityName(names[i]), texts[i], read));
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
    const Rodtherm::CommandLine line
            = Rodtherm::parseCommandLine(std::vector<std::string>(argv + (argc > 0), argv + argc));
    if (line.help || line.version) {
        Rodtherm::Output out(Rodtherm::fileSink(STDOUT_FILENO));
        out.put(line.help ? Rodtherm::helpText(kDescription) : std::string("rodtherm-cli ") + RODTHERM_VERSION + '\n');
        if (!out.flush())
            return cannotWrite(out.error());
        return closeOutput(0);
    }
    if (!line.error.empty()) {
        complain(line.error);
        return 2;
    }

    Rodtherm::CsvFormat format {line.locale.symbols(), ',', line.precision};
    format.delimiter = line.delimiter ? *line.delimiter : Rodtherm::delimiterFor(format.symbols);
    format.unknown = line.unknown;

    if (line.csv)
        return solveCsv(line.csvFile, format, line.jobs != 0 ? line.jobs : cpusAvailable());

    const std::array<Rodtherm::Quantity, 3> known = Rodtherm::knownQuantities(line.unknown);
    const std::optional<std::vector<double>> values = readInputs(line.values, known, format.symbols);
    if (!values)
        return 1;
    auto number = [&](double value) {
        return Rodtherm::csvField(Rodtherm::formatNumber(value, format.symbols, line.precision), format.delimiter);
    };

    Rodtherm::Output out(Rodtherm::fileSink(STDOUT_FILENO));
    if (line.profile == 0) {
        out.put(number(Rodtherm::solveFor(line.unknown, values->data())) + '\n');
    } else {
        const double q = (*values)[0], R = (*values)[1], Ts = (*values)[2];
        if (line.header)
            out.put(Rodtherm::csvField("r", format.delimiter) + format.delimiter
                    + Rodtherm::csvField("T", format.delimiter) + '\n');
        for (long long i = 0; i <= line.profile && !out.failed(); ++i) {
            const double r = Rodtherm::ProfileRadius(R, i, line.profile);
            out.put(number(r) + format.delimiter + number(Rodtherm::RadialTemperature(q, R, Ts, r)) + '\n');
        }
    }
    if (!out.flush())
        return cannotWrite(out.error());
    return closeOutput(0);
}
