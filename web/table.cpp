// What the page's table worker calls: rodtherm-cli --csv's own rows, fed
// with a file's chunks as they are read, under the browser's culture.

#include "table/format.hpp"
#include "table/stream.hpp"
#include "text/number_text.hpp"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstddef>
#include <string>

namespace Rodtherm {
namespace {

// The culture's rules as rodtherm-cli --locale has them: the delimiter the
// first row shows, else ';' between fields where the decimal mark is ','. Bytes cross as views into the module's
// memory, valid until the next call: the input is written into one, and
// the output and the reports are copied out of theirs.
class Table
{
public:
    // delimiter: one character, or empty for the one the first row shows;
    // the reports in Russian or in English.
    Table(const NumberSymbols &symbols, const std::string &delimiter, bool russian)
        : stream_(format(symbols, delimiter, russian))
    { }

    // Room for the next chunk, for the caller to fill.
    emscripten::val input(std::size_t size)
    {
        input_.resize(size);
        return view(input_);
    }
    // The output of the rows the chunk finished.
    emscripten::val feed()
    {
        out_.clear();
        reports_.clear();
        stream_.feed(input_, out_, reports_);
        return view(out_);
    }
    // The end of the file: the last row's output, if it had no line end.
    emscripten::val finish()
    {
        out_.clear();
        reports_.clear();
        stream_.finish(out_, reports_);
        return view(out_);
    }
    // The "line N: ..." reports of the last feed or finish.
    emscripten::val reports() const { return view(reports_); }
    // Why the table is not read, where its header refuses it: then nothing more is written.
    std::string refusal() const { return stream_.refusal(); }
    double rows() const { return static_cast<double>(stream_.rows()); }
    double badRows() const { return static_cast<double>(stream_.badRows()); }

private:
    static CsvFormat format(const NumberSymbols &symbols, const std::string &delimiter, bool russian)
    {
        CsvFormat format;
        format.language = russian ? ReportLanguage::Russian : ReportLanguage::English;
        format.symbols = symbols;
        format.delimiter = delimiter.size() == 1 ? delimiter[0] : delimiterFor(symbols);
        format.sniffDelimiter = delimiter.size() != 1;
        return format;
    }
    static emscripten::val view(const std::string &bytes)
    {
        return emscripten::val(
                emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char *>(bytes.data())));
    }

    CsvStream stream_;
    std::string input_;
    std::string out_;
    std::string reports_;
};

} // namespace
} // namespace Rodtherm

EMSCRIPTEN_BINDINGS(rodtherm_table)
{
    using namespace emscripten;
    using Rodtherm::Table;
    class_<Table>("Table")
            .constructor<const Rodtherm::NumberSymbols &, const std::string &, bool>()
            .function("input", &Table::input)
            .function("feed", &Table::feed)
            .function("finish", &Table::finish)
            .function("reports", &Table::reports)
            .function("refusal", &Table::refusal)
            .function("rows", &Table::rows)
            .function("badRows", &Table::badRows);
}
