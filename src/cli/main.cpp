#include "cli/arguments.hpp"
#include "cli/csv.hpp"
#include "cli/formula_escape.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "model/center_temperature.hpp"
#include "model/quantities.hpp"
#include "model/temperature_rise.hpp"
#include "text/escape.hpp"
#include "text/icu_symbols.hpp"
#include "text/number_text.hpp"
#include "text/number_words.hpp"
#include "text/read_fields.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <optional>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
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
",", whatever the environment, unless --locale is given; a CSV table's fields
are split at the one of , ; tab | that its first row shows. nan and inf read
in any case. A negative value such as -.5 or -Infinity is a number;
after -- every argument is a value. A table's header may give units and
names; what could mean two things is refused (exit 2), naming it.

Examples:
  rodtherm-cli 100000000 0.005 500             centre temperature, degrees C
  rodtherm-cli --solve-for q 0.005 500 2000    power for a 2000 degree centre
  rodtherm-cli --csv cases.csv > results.csv   columns q,R,Ts get a column T0
  rodtherm-cli --profile 10 1e8 0.005 500      rows r,T from centre to surface
  rodtherm-cli --rise 1000 0.005 500           T0 - Ts for small heat, exactly
  rodtherm-cli --locale ru_RU --csv cases.csv  spreadsheet rows 1E+08;0,005;500
  rodtherm-cli --csv runs.csv                  header q [kW/m3],R [mm],Ts [K]:
                                               units converted exactly, T0 [K]
  rodtherm-cli --csv --columns q=power,R=radius,Ts=surface runs.csv
                                               the header's own names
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
    const Rodtherm::FieldValues read = Rodtherm::readFieldsWith(
            {texts[0], texts[1], texts[2]}, [&](std::string_view text) { return Rodtherm::readNumber(text, symbols); });
    if (read.bad) {
        complain(Rodtherm::whatIsWrong(Rodtherm::quantityName(names[*read.bad]), texts[*read.bad], read.fault,
                                       symbols.decimal));
        return std::nullopt;
    }
    return std::vector<double>(read.values.begin(), read.values.end());
}

// The signal that asked the program to stop, once one has: the writes then
// end with the batch being written, so that only whole rows are left, and
// the program ends by that signal as it would have without the handler.
std::atomic<int> interrupted {0};

extern "C" void noteSignal(int signal)
{
    interrupted.store(signal);
}

void stopOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    // A second signal ends the program at once; no SA_RESTART, so that a
    // read waiting for input returns.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : Rodtherm::kStopSignals)
        sigaction(signal, &action, nullptr);
}

[[noreturn]] void endBySignal(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

// Output appended to the input would be read again, without end.
bool outputIsInput(int fd)
{
    struct stat in = {}, out = {};
    return ::fstat(fd, &in) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(in.st_mode) && in.st_dev == out.st_dev
            && in.st_ino == out.st_ino;
}

// One input of --csv: a file, or the standard input.
struct Input {
    std::string file;
    bool standardInput() const { return file.empty() || file == "-"; }
    std::string name() const
    {
        return standardInput() ? std::string("the standard input") : Rodtherm::quotedExcerpt(file, file.size());
    }
};

// Opens the input; -1 after saying why not.
int openInput(const Input &input)
{
    if (input.standardInput())
        return STDIN_FILENO;
    const int fd = ::open(input.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        complain("cannot open " + input.name() + ": " + std::strerror(errno));
    return fd;
}

void closeInput(const Input &input, int fd)
{
    if (!input.standardInput())
        ::close(fd);
}

// Every input opens and none is the output, before anything is written.
bool inputsUsable(const std::vector<Input> &inputs)
{
    for (const Input &input : inputs) {
        const int fd = openInput(input);
        if (fd < 0)
            return false;
        struct stat st = {};
        const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        const bool same = outputIsInput(fd);
        closeInput(input, fd);
        if (directory) {
            complain("cannot read " + input.name() + ": " + std::strerror(EISDIR));
            return false;
        }
        if (same) {
            complain("the output is the input, " + input.name() + ": it would be read again without end");
            return false;
        }
    }
    return true;
}

// Reports of one file among several name it: "'b.csv': line 3: ...".
Rodtherm::ByteSink namedReports(const Rodtherm::ByteSink &err, const std::string &prefix)
{
    return [err, prefix](std::string_view bytes) {
        std::string named;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t lf = bytes.find('\n', at);
            const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
            named += prefix;
            named.append(bytes.substr(at, end - at));
            at = end;
        }
        return err(named);
    };
}

int solveCsv(const std::vector<std::string> &files, Rodtherm::CsvFormat format, unsigned jobs, bool jobsGiven,
             bool escapeFormulas)
{
    std::vector<Input> inputs;
    for (const std::string &file : files)
        inputs.push_back({file});
    if (inputs.empty())
        inputs.push_back({});
    if (!inputsUsable(inputs))
        return 1;
    stopOnSignals();
    const Rodtherm::ByteSink err = Rodtherm::fileSink(STDERR_FILENO);
    Rodtherm::CsvPart part;
    std::string firstRowFrom; // the name of the input that gave the table's first row
    bool badRows = false;
    unsigned workers = jobs;
    std::optional<Rodtherm::FormulaEscaper> escaper;
    Rodtherm::ByteSink out = Rodtherm::fileSink(STDOUT_FILENO);
    if (escapeFormulas) {
        escaper.emplace(out, format.delimiter, format.symbols);
        out = [&](std::string_view bytes) { return escaper->write(bytes); };
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Input &input = inputs[i];
        const int fd = openInput(input);
        if (fd < 0)
            return closeOutput(1), 1;
        part.laterFile = i > 0;
        const Rodtherm::CsvEnd end = Rodtherm::solveCsv(
                Rodtherm::fileSource(fd, &interrupted), out,
                inputs.size() > 1 ? namedReports(err, input.name() + ": ") : err, format, jobs, &interrupted, part, fd);
        closeInput(input, fd);
        workers = std::min(workers, end.workers);
        // The first file's delimiter is every file's.
        format.delimiter = end.delimiter;
        format.sniffDelimiter = false;
        if (end.firstRow && !part.tableFirstRow) {
            part.tableFirstRow = end.firstRow;
            firstRowFrom = input.name();
        }
        switch (end.outcome) {
        case Rodtherm::CsvEnd::AllRead:
            continue;
        case Rodtherm::CsvEnd::BadRows:
            badRows = true;
            continue;
        case Rodtherm::CsvEnd::FirstRowDiffers:
            complain(input.name() + ": its first row "
                     + Rodtherm::quotedExcerpt(end.fileFirstRow, end.fileFirstRow.size()) + " is not that of "
                     + firstRowFrom + ", " + Rodtherm::quotedExcerpt(*part.tableFirstRow, part.tableFirstRow->size())
                     + ": the files of one table start with the same header");
            closeOutput(2);
            return 2;
        case Rodtherm::CsvEnd::ReadFailed:
            complain("cannot read " + input.name() + ": " + std::strerror(end.error));
            closeOutput(1);
            return 1;
        case Rodtherm::CsvEnd::OutOfMemory:
            throw std::bad_alloc();
        case Rodtherm::CsvEnd::Refused:
            complain("the table in " + input.name() + " is not read: " + end.refusal);
            closeOutput(2);
            return 2;
        case Rodtherm::CsvEnd::Interrupted:
            endBySignal(interrupted.load());
        case Rodtherm::CsvEnd::WriteFailed:
            break;
        }
        return cannotWrite(end.error);
    }
    if (escaper && !escaper->finish())
        return cannotWrite(errno);
    if (jobsGiven && jobs > 1 && workers < jobs)
        complain("--jobs " + std::to_string(jobs) + ": only " + std::to_string(workers)
                 + (workers == 1 ? " thread" : " threads") + " could start");
    return closeOutput(badRows ? 1 : 0);
}

// A culture ICU does not know would read by other rules than the user meant
// ("1,005" as 1005): a usage error naming it, empty when the culture is known.
std::string unknownCulture(const Rodtherm::LocaleChoice &locale)
{
    if (!locale.given)
        return {};
    const std::string name = locale.name ? *locale.name : Rodtherm::currentLocaleName();
    if (Rodtherm::symbolsForKnownLocale(name))
        return {};
    const std::string quoted = Rodtherm::quotedExcerpt(name, name.size());
    if (locale.name)
        return "--locale: " + quoted + " is not a culture ICU knows";
    return "--locale: the current culture " + quoted + " (from LC_ALL, LC_NUMERIC or LANG) is not one ICU knows";
}

// A standard stream the program was started without would be the number
// open() gives the next file: the input opened as the output, reports
// written into the input. Each is held by /dev/null opened the other way,
// so that using it fails as using a closed one does.
bool holdClosedStreams()
{
    bool outputClosed = false;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        outputClosed = outputClosed || fd == STDOUT_FILENO;
        const int held = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            ::dup3(held, fd, O_CLOEXEC);
            ::close(held);
        }
    }
    return outputClosed;
}

int run(int argc, char **argv)
{
    const bool stdoutClosed = holdClosedStreams();
    const Rodtherm::CommandLine line
            = Rodtherm::parseCommandLine(std::vector<std::string>(argv + (argc > 0), argv + argc));
    if (line.help || line.version) {
        Rodtherm::Output out(Rodtherm::fileSink(STDOUT_FILENO));
        out.put(line.help ? Rodtherm::helpText(kDescription) : std::string("rodtherm-cli ") + RODTHERM_VERSION + '\n');
        if (!out.flush())
            return cannotWrite(out.error());
        return closeOutput(0);
    }
    // The culture first: the other arguments were read by its rules.
    if (const std::string culture = unknownCulture(line.locale); !culture.empty()) {
        complain(culture);
        return 2;
    }
    if (!line.error.empty()) {
        complain(line.error);
        return 2;
    }
    if (stdoutClosed)
        return cannotWrite(EBADF);

    Rodtherm::CsvFormat format {line.locale.symbols(), ',', line.precision};
    format.delimiter = line.delimiter ? *line.delimiter : Rodtherm::delimiterFor(format.symbols);
    format.sniffDelimiter = !line.delimiter;
    format.unknown = line.unknown;
    format.columnNames = line.columnNames;
    format.rise = line.rise;

    if (line.csv)
        return solveCsv(line.csvFiles, format, line.jobs != 0 ? line.jobs : cpusAvailable(), line.jobs != 0,
                        line.escapeFormulas);

    const std::array<Rodtherm::Quantity, 3> known = Rodtherm::knownQuantities(line.unknown);
    const std::optional<std::vector<double>> values = readInputs(line.values, known, format.symbols);
    if (!values)
        return 1;
    const Rodtherm::NumberWriter numbers(format);
    auto number = [&](double value) { return numbers.text(value); };

    Rodtherm::Output out(Rodtherm::fileSink(STDOUT_FILENO));
    if (line.profile == 0) {
        const double *known = values->data();
        out.put(number(line.rise ? Rodtherm::TemperatureRise(known[0], known[1], known[2])
                                 : Rodtherm::solveFor(line.unknown, known))
                + '\n');
    } else {
        const double q = (*values)[0], R = (*values)[1], Ts = (*values)[2];
        if (line.header)
            out.put(Rodtherm::csvField("r", format.delimiter) + format.delimiter
                    + Rodtherm::csvField("T", format.delimiter)
                    + (line.rise ? format.delimiter + Rodtherm::csvField("dT", format.delimiter) : std::string())
                    + '\n');
        stopOnSignals();
        for (long long i = 0; i <= line.profile && !out.failed() && interrupted.load() == 0; ++i) {
            const double r = Rodtherm::ProfileRadius(R, i, line.profile);
            std::string row = number(r) + format.delimiter + number(Rodtherm::RadialTemperature(q, R, Ts, r));
            if (line.rise)
                row += format.delimiter + number(Rodtherm::RadialTemperatureRise(q, R, Ts, r));
            out.put(row + '\n');
        }
    }
    if (!out.flush())
        return cannotWrite(out.error());
    if (interrupted.load() != 0)
        endBySignal(interrupted.load());
    return closeOutput(0);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        // What was written is whole: a batch, a row or a line at a time.
        complain("out of memory");
        return 1;
    }
}
