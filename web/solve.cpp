// What the page calls: the window's solve over the same core and the same
// number rules, with the culture's symbols collected by the browser.

#include "model/batch.hpp"
#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"
#include "text/escape.hpp"
#include "text/number_text.hpp"
#include "text/read_fields.hpp"
#include "text/report_texts.hpp"

#include <emscripten/bind.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

// The result's text, or the first field (0 q, 1 R, 2 Ts) that does not read
// and why; -1 when every field read.
struct Answer {
    std::string text;
    int field = -1;
    // Why the field is no number, and the report's details: what was typed,
    // quoted unless the field is empty, and why.
    std::string message;
    std::string details;
};

// The fields are read in order and the first bad one stops the rest, as in
// the window.
Answer solve(const std::string &q, const std::string &R, const std::string &Ts, const NumberSymbols &symbols,
             int significantDigits)
{
    const FieldValues read = readFields({q, R, Ts}, symbols);
    if (read.bad) {
        const std::string &text = *std::array {&q, &R, &Ts}[*read.bad];
        const FieldReport report = reportOnField({}, text, read.fault, symbols.decimal);
        return {{}, int(*read.bad), russianReason(read.fault, text, symbols.decimal), report.details};
    }
    return {formatNumber(CenterTemperature(read.values[0], read.values[1], read.values[2]), symbols, significantDigits),
            -1,
            {},
            {}};
}

// The report's heading on the field its caption names.
std::string reportHeading(const std::string &caption)
{
    return reportOnField(caption, {}, {}, {}).heading;
}

// For sweeps: the temperature for every element of three arrays (typed
// arrays or arrays of numbers) of one length, into out, a Float64Array of
// that length (a sweep that keeps one saves a new array a call), or into a
// new one; returns it.
emscripten::val centerTemperaturesInto(const emscripten::val &q, const emscripten::val &R, const emscripten::val &Ts,
                                       emscripten::val out)
{
    using emscripten::val;
    // Checked before anything is allocated: a JavaScript exception leaves
    // without unwinding.
    const std::size_t n = Ts["length"].as<std::size_t>();
    if (q["length"].as<double>() != double(n) || R["length"].as<double>() != double(n))
        val::global("RangeError").new_(val("centerTemperatures: q, R and Ts differ in length")).throw_();
    if (out.isUndefined())
        out = val::global("Float64Array").new_(n);
    else if (!out.instanceof (val::global("Float64Array")) || out["length"].as<double>() != double(n))
        val::global("TypeError").new_(val("centerTemperatures: out is no Float64Array of the inputs' length")).throw_();
    // Uninitialised: each column is copied in whole, with no call per element.
    const std::unique_ptr<double[]> columns(new double[3 * n]);
    double *const qs = columns.get();
    double *const Rs = qs + n;
    double *const Tss = Rs + n;
    val(emscripten::typed_memory_view(n, qs)).call<void>("set", q);
    val(emscripten::typed_memory_view(n, Rs)).call<void>("set", R);
    val(emscripten::typed_memory_view(n, Tss)).call<void>("set", Ts);
    CenterTemperatures(qs, Rs, Tss, Tss, n);
    out.call<void>("set", val(emscripten::typed_memory_view(n, Tss)));
    return out;
}

emscripten::val centerTemperatures(const emscripten::val &q, const emscripten::val &R, const emscripten::val &Ts)
{
    return centerTemperaturesInto(q, R, Ts, emscripten::val::undefined());
}

// How the module's batch kernel decides, for the tests: its Highway target
// bit (0 for the scalar loop), and how many of the rows each of its tests
// (quick, double-double, large-rise) certifies itself.
emscripten::val batchKernel(const emscripten::val &q, const emscripten::val &R, const emscripten::val &Ts)
{
    using emscripten::val;
    const std::vector<double> qs = emscripten::convertJSArrayToNumberVector<double>(q);
    const std::vector<double> Rs = emscripten::convertJSArrayToNumberVector<double>(R);
    const std::vector<double> Tss = emscripten::convertJSArrayToNumberVector<double>(Ts);
    if (qs.size() != Tss.size() || Rs.size() != Tss.size())
        val::global("RangeError").new_(val("batchKernel: q, R and Ts differ in length")).throw_();
    const CertifiedCounts counts = CertifiedRows(qs.data(), Rs.data(), Tss.data(), nullptr, Tss.size());
    val result = val::object();
    result.set("target", double(BatchTarget()));
    result.set("quickTest", double(counts.quickTest));
    result.set("doubleDoubleTest", double(counts.doubleDoubleTest));
    result.set("largeRiseTest", double(counts.largeRiseTest));
    return result;
}

} // namespace
} // namespace Rodtherm

EMSCRIPTEN_BINDINGS(rodtherm)
{
    using namespace emscripten;
    using Rodtherm::Answer;
    using Rodtherm::NumberSymbols;
    value_object<NumberSymbols>("NumberSymbols")
            .field("decimal", &NumberSymbols::decimal)
            .field("group", &NumberSymbols::group)
            .field("plus", &NumberSymbols::plus)
            .field("minus", &NumberSymbols::minus)
            .field("nan", &NumberSymbols::nan)
            .field("infinity", &NumberSymbols::infinity)
            .field("primaryGrouping", &NumberSymbols::primaryGrouping)
            .field("secondaryGrouping", &NumberSymbols::secondaryGrouping)
            .field("digits", &NumberSymbols::digits);
    value_object<Answer>("Answer")
            .field("text", &Answer::text)
            .field("field", &Answer::field)
            .field("message", &Answer::message)
            .field("details", &Answer::details);
    function("solve", &Rodtherm::solve);
    function("reportHeading", &Rodtherm::reportHeading);
    function("centerTemperatures", &Rodtherm::centerTemperatures);
    function("centerTemperatures", &Rodtherm::centerTemperaturesInto);
    function("batchKernel", &Rodtherm::batchKernel);
    function(
            "escapeControls", +[](const std::string &text) { return Rodtherm::escapeControls(text); });
}
