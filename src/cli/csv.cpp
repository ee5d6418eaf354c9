#include "cli/csv.hpp"

#include "model/center_temperature.hpp"

#include <algorithm>
#include <array>
#include <barrier>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Rodtherm {

NumberSymbols invariantSymbols()
{
    return {".", "", "+", "-", "NaN", "Infinity"};
}

Read readNumber(std::string_view text, const NumberSymbols &symbols, double &value)
{
    try {
        value = parseNumber(text, symbols);
        return Read::Number;
    } catch (const NumberOverflowError &) {
        return Read::Overflow;
    } catch (const NumberFormatError &) {
        return Read::NotNumber;
    }
}

std::string whatIsWrong(std::string_view name, std::string_view text, Read read)
{
    return std::string(name) + " '" + std::string(text) + "' "
            + (read == Read::Overflow ? "is beyond the range of double" : "is not a number");
}

namespace {

constexpr std::string_view kColumns[] = {"q", "R", "Ts"};

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t\v\f") == std::string_view::npos;
}

bool isComment(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t\v\f");
    return first != std::string_view::npos && line[first] == '#';
}

// Splits "a,b,c" into exactly three fields; false for any other count.
bool splitRow(std::string_view line, std::array<std::string_view, 3> &fields, std::size_t &count)
{
    count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (count < fields.size())
            fields[count] = field;
        ++count;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return count == fields.size();
}

// One line of input turned into its output line and, for a bad row, the
// report; false for a bad row.
bool solveLine(std::string_view line, long long number, bool header, const NumberSymbols &symbols, int precision,
               std::string &out, std::string &err)
{
    std::string_view body = line;
    const bool crlf = !body.empty() && body.back() == '\r';
    if (crlf)
        body.remove_suffix(1);
    const std::string_view end = crlf ? "\r\n" : "\n";
    auto keep = [&](std::string_view fourth) {
        out.append(body);
        out += ',';
        out.append(fourth);
        out.append(end);
    };
    auto report = [&](const std::string &what) {
        err += "line " + std::to_string(number) + ": " + what + '\n';
        keep({});
        return false;
    };

    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    if (!splitRow(body, fields, count))
        return report("expected 3 columns q,R,Ts, found " + std::to_string(count));

    std::array<double, 3> values {};
    std::array<Read, 3> reads {};
    for (std::size_t i = 0; i < fields.size(); ++i)
        reads[i] = readNumber(fields[i], symbols, values[i]);
    if (header && reads[0] == Read::NotNumber && reads[1] == Read::NotNumber && reads[2] == Read::NotNumber) {
        keep("T0");
        return true;
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i] != Read::Number)
            return report(whatIsWrong(kColumns[i], fields[i], reads[i]));
    }
    keep(formatNumber(CenterTemperature(values[0], values[1], values[2]), symbols, precision));
    return true;
}

// Lines read and solved at a time: memory stays bounded whatever the input.
constexpr std::size_t kBatchLines = 8192;

struct Slot {
    std::string line;
    std::string out;
    std::string err;
    bool header = false;
    bool passThrough = false;
    bool ok = true;
};

} // namespace

bool solveCsv(std::istream &in, std::ostream &out, std::ostream &err, int precision)
{
    const NumberSymbols symbols = invariantSymbols();
    std::vector<Slot> batch(kBatchLines);
    std::size_t n = 0;
    long long firstNumber = 1;

    // Rows are independent: a fixed crew of workers solves each batch in
    // stripes, then the batch is written in order.
    const std::size_t stride = std::max(1u, std::thread::hardware_concurrency());
    auto solveStripe = [&](std::size_t worker) {
        for (std::size_t i = worker; i < n; i += stride) {
            Slot &slot = batch[i];
            slot.out.clear();
            slot.err.clear();
            if (slot.passThrough) {
                slot.out.append(slot.line).push_back('\n');
                slot.ok = true;
            } else {
                slot.ok = solveLine(slot.line, firstNumber + static_cast<long long>(i), slot.header, symbols, precision,
                                    slot.out, slot.err);
            }
        }
    };
    bool finished = false;
    std::barrier start(static_cast<std::ptrdiff_t>(stride));
    std::barrier done(static_cast<std::ptrdiff_t>(stride));
    std::vector<std::jthread> crew;
    for (std::size_t w = 1; w < stride; ++w) {
        crew.emplace_back([&, w] {
            for (;;) {
                start.arrive_and_wait();
                if (finished)
                    return;
                solveStripe(w);
                done.arrive_and_wait();
            }
        });
    }

    bool allRead = true;
    bool seenContent = false;
    for (;;) {
        n = 0;
        while (n < batch.size() && std::getline(in, batch[n].line)) {
            Slot &slot = batch[n];
            std::string_view body = slot.line;
            if (!body.empty() && body.back() == '\r')
                body.remove_suffix(1);
            slot.passThrough = isBlank(body) || isComment(body);
            slot.header = !slot.passThrough && !seenContent;
            seenContent = seenContent || !slot.passThrough;
            ++n;
        }
        if (n == 0)
            break;

        start.arrive_and_wait();
        solveStripe(0);
        done.arrive_and_wait();

        for (std::size_t i = 0; i < n; ++i) {
            out << batch[i].out;
            // Only where there is something to say: writing to a stream tied
            // to out (std::cerr) flushes out each time.
            if (!batch[i].err.empty())
                err << batch[i].err;
            allRead = allRead && batch[i].ok;
        }
        firstNumber += static_cast<long long>(n);
        if (n < batch.size())
            break;
    }
    finished = true;
    start.arrive_and_wait();
    out.flush();
    return allRead;
}

} // namespace Rodtherm
