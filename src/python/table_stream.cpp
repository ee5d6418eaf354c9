#define PY_SSIZE_T_CLEAN
#include "table_stream.hpp"

#include "owned.hpp"

#include "table/columns.hpp"
#include "table/stream.hpp"
#include "text/escape.hpp"
#include "text/icu_symbols.hpp"
#include "text/read_number.hpp"

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace {

PyTypeObject endType;

// The fields of TableEnd, in order.
enum EndField {
    kRows,
    kBadRows,
    kLines,
    kConsumed,
    kLine,
    kSeenContent,
    kLastEnd,
    kFileStart,
    kFirstRow,
    kSawContent,
    kUsedStartEnd,
    kUsedSeenContent,
    kFirstRowDiffers,
    kFileFirstRow,
    kEndFields
};

PyStructSequence_Field endFields[] = {
        {"rows", "data rows written: not the header, blank lines or comments"},
        {"bad_rows", "rows reported as bad"},
        {"lines", "lines framed; the next stream's first line is line + lines"},
        {"consumed", "bytes framed: the next stream starts this many bytes after this one's start"},
        {"line", "the number of the next stream's first line"},
        {"seen_content", "the next stream starts after the table's first row"},
        {"last_end", "the line end the next stream gives a last line that has none: b'\\n', b'\\r\\n' or b''"},
        {"file_start", "the next stream starts where a byte-order mark would be the file's"},
        {"first_row", "the table's first row, which decides its columns, once it is behind; else None"},
        {"saw_content", "a row that is not blank or a comment was framed"},
        {"used_start_end", "the output depends on the start's last_end"},
        {"used_seen_content", "the output may depend on the start's seen_content"},
        {"first_row_differs", "a later file's first row was neither the table's header nor data: the stream stopped"},
        {"file_first_row", "that first row, refused; else None"},
        {nullptr, nullptr},
};

PyStructSequence_Desc endDesc = {
        "rodtherm.TableEnd",
        "Where a TableStream ended: its counts, and what a stream that goes on from there starts with "
        "(pass it as TableStream(start=...)).",
        endFields,
        kEndFields,
};

struct TableStreamObject {
    PyObject_HEAD Rodtherm::CsvStream *stream;
    // Kept from call to call, so that a feed allocates nothing but its
    // result (a worker may give freed memory back to the system at once).
    std::string *out;
    std::string *reports;
    // Feeding without the GIL: a second thread's call is refused, not raced.
    bool busy;
    bool finished;
};

std::string_view lineEndBytes(Rodtherm::LineEnd end)
{
    return Rodtherm::lineEndText(end);
}

// The text of a str or bytes object; nothing (with TypeError) for others.
std::optional<std::string> textOf(PyObject *object, const char *what)
{
    if (PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char *text = PyUnicode_AsUTF8AndSize(object, &size);
        if (!text)
            return std::nullopt;
        return std::string(text, static_cast<std::size_t>(size));
    }
    if (PyBytes_Check(object))
        return std::string(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
    PyErr_Format(PyExc_TypeError, "%s takes str or bytes, not %.100s", what, Py_TYPE(object)->tp_name);
    return std::nullopt;
}

// A whole number from low to high, not a bool; nothing (with an exception) for others.
std::optional<std::uint64_t> countOf(PyObject *object, const char *what, std::uint64_t low, std::uint64_t high)
{
    if (!PyLong_Check(object) || PyBool_Check(object)) {
        PyErr_Format(PyExc_TypeError, "%s takes an int, not %.100s", what, Py_TYPE(object)->tp_name);
        return std::nullopt;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (value == -1 && PyErr_Occurred())
        return std::nullopt;
    if (overflow != 0 || value < 0 || static_cast<std::uint64_t>(value) < low
        || static_cast<std::uint64_t>(value) > high) {
        const Owned text {PyObject_Repr(object)};
        const char *shown = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
        PyErr_Format(PyExc_ValueError, "%s takes a whole number from %llu to %llu, not %s", what,
                     static_cast<unsigned long long>(low), static_cast<unsigned long long>(high), shown ? shown : "?");
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

std::optional<bool> truthOf(PyObject *object)
{
    const int truth = PyObject_IsTrue(object);
    if (truth < 0)
        return std::nullopt;
    return truth != 0;
}

bool valueError(const std::string &message)
{
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return false;
}

// As rodtherm-cli --delimiter: tab, or one ASCII character that is no quote,
// line end or character of written numbers; without one, the one the first
// row shows.
bool readDelimiter(PyObject *object, Rodtherm::CsvFormat &format)
{
    if (!object || object == Py_None) {
        format.delimiter = Rodtherm::delimiterFor(format.symbols);
        format.sniffDelimiter = true;
        return true;
    }
    const std::optional<std::string> text = textOf(object, "delimiter");
    if (!text)
        return false;
    if (*text == "tab" || *text == "\\t" || *text == "\t") {
        format.delimiter = '\t';
        return true;
    }
    const char c = text->empty() ? '\0' : (*text)[0];
    const bool spellsNumbers = (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (text->size() != 1 || static_cast<unsigned char>(c) >= 0x80 || c == '"' || c == '\r' || c == '\n' || c == '\0'
        || spellsNumbers)
        return valueError("delimiter takes one ASCII character other than a quote, a digit, e, E, + and -, or tab, "
                          "not '"
                          + Rodtherm::escapeControls(*text) + "'");
    format.delimiter = c;
    return true;
}

bool readLocale(PyObject *object, Rodtherm::CsvFormat &format)
{
    if (!object || object == Py_None) {
        format.symbols = Rodtherm::invariantSymbols();
        return true;
    }
    const std::optional<std::string> name = textOf(object, "locale");
    if (!name)
        return false;
    if (name->empty())
        return valueError("locale: a culture name is needed");
    const std::optional<Rodtherm::NumberSymbols> symbols = Rodtherm::symbolsForKnownLocale(*name);
    if (!symbols)
        return valueError("locale: '" + Rodtherm::escapeControls(*name) + "' is not a culture ICU knows");
    format.symbols = *symbols;
    return true;
}

bool readPrecision(PyObject *object, Rodtherm::CsvFormat &format)
{
    if (!object) {
        format.precision = 17;
        return true;
    }
    if (!PyLong_Check(object) || PyBool_Check(object)) {
        PyErr_Format(PyExc_TypeError, "precision takes an int, not %.100s", Py_TYPE(object)->tp_name);
        return false;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (value == -1 && PyErr_Occurred())
        return false;
    if (overflow != 0 || value < 1 || value > 17) {
        const Owned text {PyObject_Str(object)};
        const char *shown = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
        return valueError(std::string("precision takes a count, a whole number of significant digits from 1 to 17, "
                                      "not '")
                          + (shown ? shown : "?") + "'");
    }
    format.precision = static_cast<int>(value);
    return true;
}

bool readUnknown(PyObject *object, Rodtherm::CsvFormat &format)
{
    if (!object || object == Py_None)
        return true;
    const std::optional<std::string> name = textOf(object, "solve_for");
    if (!name)
        return false;
    const std::optional<Rodtherm::Quantity> q = Rodtherm::quantityNamed(*name);
    if (!q || name->find('[') != std::string::npos)
        return valueError("solve_for takes q, R, Ts or T0, not '" + Rodtherm::escapeControls(*name) + "'");
    format.unknown = *q;
    return true;
}

bool readLineEnd(PyObject *object, Rodtherm::LineEnd &end)
{
    const std::optional<std::string> text = textOf(object, "last_end");
    if (!text)
        return false;
    for (const Rodtherm::LineEnd e : {Rodtherm::LineEnd::Lf, Rodtherm::LineEnd::CrLf, Rodtherm::LineEnd::None}) {
        if (*text == lineEndBytes(e)) {
            end = e;
            return true;
        }
    }
    return valueError("last_end takes b'\\n', b'\\r\\n' or b'', not '" + Rodtherm::escapeControls(*text) + "'");
}

// The start from a TableEnd: where that stream ended.
bool startFromEnd(PyObject *end, Rodtherm::StreamStart &start)
{
    if (!PyObject_TypeCheck(end, &endType)) {
        PyErr_Format(PyExc_TypeError, "start takes a rodtherm.TableEnd, not %.100s", Py_TYPE(end)->tp_name);
        return false;
    }
    const std::optional<std::uint64_t> line
            = countOf(PyStructSequence_GetItem(end, kLine), "start.line", 1, std::numeric_limits<std::int64_t>::max());
    const std::optional<bool> seen = line ? truthOf(PyStructSequence_GetItem(end, kSeenContent)) : std::nullopt;
    const std::optional<bool> fileStart = seen ? truthOf(PyStructSequence_GetItem(end, kFileStart)) : std::nullopt;
    if (!fileStart || !readLineEnd(PyStructSequence_GetItem(end, kLastEnd), start.framer.lastEnd))
        return false;
    start.framer.line = *line;
    start.framer.seenContent = *seen;
    start.framer.fileStart = *fileStart;
    PyObject *firstRow = PyStructSequence_GetItem(end, kFirstRow);
    if (firstRow != Py_None) {
        const std::optional<std::string> row = textOf(firstRow, "start.first_row");
        if (!row)
            return false;
        start.firstRow = *row;
    }
    return true;
}

int tableStreamInit(PyObject *self, PyObject *args, PyObject *kwargs)
{
    auto *object = reinterpret_cast<TableStreamObject *>(self);
    static const char *keywords[]
            = {"delimiter", "locale",     "precision", "solve_for", "start",      "line", "seen_content",
               "last_end",  "file_start", "first_row", "stop_at",   "later_file", "rise", nullptr};
    PyObject *delimiter = nullptr, *locale = nullptr, *precision = nullptr, *unknown = nullptr, *start = nullptr,
             *line = nullptr, *seen = nullptr, *lastEnd = nullptr, *fileStart = nullptr, *firstRow = nullptr,
             *stopAt = nullptr, *laterFile = nullptr, *rise = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOOOOOOOOOOOO:TableStream", const_cast<char **>(keywords),
                                     &delimiter, &locale, &precision, &unknown, &start, &line, &seen, &lastEnd,
                                     &fileStart, &firstRow, &stopAt, &laterFile, &rise))
        return -1;
    if (object->busy) {
        PyErr_SetString(PyExc_RuntimeError, "TableStream: feed() is running in another thread");
        return -1;
    }
    Rodtherm::CsvFormat format;
    if (!readLocale(locale, format) || !readDelimiter(delimiter, format) || !readPrecision(precision, format)
        || !readUnknown(unknown, format))
        return -1;
    if (rise) {
        const std::optional<bool> asked = truthOf(rise);
        if (!asked)
            return -1;
        if (*asked && format.unknown != Rodtherm::Quantity::T0) {
            valueError("rise goes with solve_for T0 only: it is T0 - Ts");
            return -1;
        }
        format.rise = *asked;
    }

    Rodtherm::StreamStart where;
    if (start && start != Py_None) {
        if (line || seen || lastEnd || fileStart || firstRow) {
            PyErr_SetString(PyExc_TypeError,
                            "TableStream: start= goes on where a stream ended; it takes no line=, "
                            "seen_content=, last_end=, file_start= or first_row= beside it");
            return -1;
        }
        if (!startFromEnd(start, where))
            return -1;
    } else {
        if (line) {
            const std::optional<std::uint64_t> n = countOf(line, "line", 1, std::numeric_limits<std::int64_t>::max());
            if (!n)
                return -1;
            where.framer.line = *n;
        }
        std::optional<bool> truth;
        if (seen) {
            if (!(truth = truthOf(seen)))
                return -1;
            where.framer.seenContent = *truth;
        }
        if (fileStart) {
            if (!(truth = truthOf(fileStart)))
                return -1;
            where.framer.fileStart = *truth;
        }
        if (lastEnd && !readLineEnd(lastEnd, where.framer.lastEnd))
            return -1;
        if (firstRow && firstRow != Py_None) {
            const std::optional<std::string> row = textOf(firstRow, "first_row");
            if (!row)
                return -1;
            where.firstRow = *row;
        }
    }
    if (stopAt && stopAt != Py_None) {
        const std::optional<std::uint64_t> n = countOf(stopAt, "stop_at", 0, std::numeric_limits<std::int64_t>::max());
        if (!n)
            return -1;
        where.stopAt = *n;
    }
    if (laterFile) {
        const std::optional<bool> later = truthOf(laterFile);
        if (!later)
            return -1;
        where.laterFile = *later;
        where.framer.keepByteOrderMark = !*later;
    }
    Rodtherm::CsvStream *stream = nullptr;
    try {
        stream = new Rodtherm::CsvStream(format, where);
        if (!object->out)
            object->out = new std::string;
        if (!object->reports)
            object->reports = new std::string;
    } catch (const std::bad_alloc &) {
        delete stream;
        PyErr_NoMemory();
        return -1;
    }
    delete object->stream;
    object->stream = stream;
    object->finished = false;
    return 0;
}

void tableStreamDealloc(PyObject *self)
{
    auto *object = reinterpret_cast<TableStreamObject *>(self);
    delete object->stream;
    delete object->out;
    delete object->reports;
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// The stream, where it may be used now; nothing with an exception set.
Rodtherm::CsvStream *usable(TableStreamObject *object, const char *call)
{
    if (!object->stream) {
        PyErr_Format(PyExc_RuntimeError, "TableStream.%s: the stream was not initialized", call);
        return nullptr;
    }
    if (object->busy) {
        PyErr_Format(PyExc_RuntimeError, "TableStream.%s: feed() is running in another thread", call);
        return nullptr;
    }
    if (object->finished) {
        PyErr_Format(PyExc_ValueError, "TableStream.%s: the stream is finished; it takes no more bytes", call);
        return nullptr;
    }
    return object->stream;
}

// (output, reports) as Python objects; the reports are UTF-8 (every byte of
// the input that is not is escaped in them).
PyObject *outputPair(const std::string &out, const std::string &reports)
{
    const Owned bytes {PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()))};
    const Owned text {
            bytes ? PyUnicode_DecodeUTF8(reports.data(), static_cast<Py_ssize_t>(reports.size()), "surrogateescape")
                  : nullptr};
    return text ? PyTuple_Pack(2, bytes.get(), text.get()) : nullptr;
}

PyObject *tableStreamFeed(PyObject *self, PyObject *data)
{
    auto *object = reinterpret_cast<TableStreamObject *>(self);
    if (PyUnicode_Check(data)) {
        PyErr_SetString(PyExc_TypeError, "TableStream.feed takes bytes (the table's bytes, as read), not str");
        return nullptr;
    }
    Rodtherm::CsvStream *stream = usable(object, "feed");
    if (!stream)
        return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0)
        return nullptr;
    std::string &out = *object->out;
    std::string &reports = *object->reports;
    out.clear();
    reports.clear();
    bool noMemory = false;
    object->busy = true;
    Py_BEGIN_ALLOW_THREADS;
    try {
        out.reserve(static_cast<std::size_t>(view.len) + static_cast<std::size_t>(view.len) / 2);
        stream->feed(std::string_view(static_cast<const char *>(view.buf), static_cast<std::size_t>(view.len)), out,
                     reports);
    } catch (const std::bad_alloc &) {
        noMemory = true;
    }
    Py_END_ALLOW_THREADS;
    object->busy = false;
    PyBuffer_Release(&view);
    if (noMemory) {
        // The stream may have taken part of the bytes: it cannot go on.
        object->finished = true;
        return PyErr_NoMemory();
    }
    if (!stream->refusal().empty()) {
        object->finished = true;
        valueError("the table is not read: " + stream->refusal());
        return nullptr;
    }
    return outputPair(out, reports);
}

PyObject *endObject(const Rodtherm::StreamEnd &end)
{
    Owned result {PyStructSequence_New(&endType)};
    if (!result)
        return nullptr;
    const std::string_view lastEnd = lineEndBytes(end.next.lastEnd);
    PyObject *items[kEndFields] = {
            PyLong_FromUnsignedLongLong(end.rows),
            PyLong_FromUnsignedLongLong(end.badRows),
            PyLong_FromUnsignedLongLong(end.lines),
            PyLong_FromUnsignedLongLong(end.consumed),
            PyLong_FromUnsignedLongLong(end.next.line),
            PyBool_FromLong(end.next.seenContent),
            PyBytes_FromStringAndSize(lastEnd.data(), static_cast<Py_ssize_t>(lastEnd.size())),
            PyBool_FromLong(end.next.fileStart),
            end.next.seenContent
                    ? PyBytes_FromStringAndSize(end.firstRow.data(), static_cast<Py_ssize_t>(end.firstRow.size()))
                    : Py_NewRef(Py_None),
            PyBool_FromLong(end.sawContent),
            PyBool_FromLong(end.usedStartEnd),
            PyBool_FromLong(end.usedSeenContent),
            PyBool_FromLong(end.firstRowDiffers),
            end.firstRowDiffers ? PyBytes_FromStringAndSize(end.fileFirstRow.data(),
                                                            static_cast<Py_ssize_t>(end.fileFirstRow.size()))
                                : Py_NewRef(Py_None),
    };
    bool complete = true;
    for (int i = 0; i < kEndFields; ++i) {
        complete = complete && items[i];
        PyStructSequence_SetItem(result.get(), i, items[i] ? items[i] : Py_NewRef(Py_None));
    }
    return complete ? result.release() : nullptr;
}

PyObject *tableStreamFinish(PyObject *self, PyObject *)
{
    auto *object = reinterpret_cast<TableStreamObject *>(self);
    Rodtherm::CsvStream *stream = usable(object, "finish");
    if (!stream)
        return nullptr;
    std::string out, reports;
    Rodtherm::StreamEnd end;
    try {
        end = stream->finish(out, reports);
    } catch (const std::bad_alloc &) {
        object->finished = true;
        return PyErr_NoMemory();
    }
    object->finished = true;
    if (!end.refusal.empty()) {
        valueError("the table is not read: " + end.refusal);
        return nullptr;
    }
    const Owned pair {outputPair(out, reports)};
    const Owned ended {pair ? endObject(end) : nullptr};
    return ended ? Py_BuildValue("(OOO)", PyTuple_GET_ITEM(pair.get(), 0), PyTuple_GET_ITEM(pair.get(), 1), ended.get())
                 : nullptr;
}

PyObject *tableStreamDone(PyObject *self, void *)
{
    const auto *object = reinterpret_cast<TableStreamObject *>(self);
    return PyBool_FromLong(object->finished || (object->stream && object->stream->done()));
}

PyObject *tableStreamRows(PyObject *self, void *)
{
    const auto *object = reinterpret_cast<TableStreamObject *>(self);
    return PyLong_FromUnsignedLongLong(object->stream ? object->stream->rows() : 0);
}

PyObject *tableStreamBadRows(PyObject *self, void *)
{
    const auto *object = reinterpret_cast<TableStreamObject *>(self);
    return PyLong_FromUnsignedLongLong(object->stream ? object->stream->badRows() : 0);
}

PyMethodDef streamMethods[] = {
        {"feed", tableStreamFeed, METH_O,
         "feed(data) -> (output, reports)\n--\n\nThe output of every row these bytes finish, and the reports of the "
         "bad "
         "ones (\"line N: ...\\n\" each).\nThe GIL is released while the rows are solved."},
        {"finish", tableStreamFinish, METH_NOARGS,
         "finish() -> (output, reports, end)\n--\n\nEnd of input: the last row, if it had no line end, and a "
         "TableEnd.\nThe stream takes no more bytes after it."},
        {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef streamGetters[] = {
        {"done", tableStreamDone, nullptr,
         "Every row before stop_at is framed (or the stream is finished): the rest of the input is not needed.",
         nullptr},
        {"rows", tableStreamRows, nullptr, "Data rows written so far: not the header, blank lines or comments.",
         nullptr},
        {"bad_rows", tableStreamBadRows, nullptr, "Rows reported as bad so far.", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char *kStreamDoc
        = R"(TableStream(*, delimiter=None, locale=None, precision=17, solve_for=None, start=None,
            line=1, seen_content=False, last_end=b'\n', file_start=True, first_row=None,
            stop_at=None, later_file=False, rise=False)

The rows of rodtherm-cli --csv from a table's bytes fed in pieces of any size:
the output is byte for byte what rodtherm-cli --csv --precision 17 writes for
the same bytes (each row with its unknown appended, the header with its name,
blank lines and comments as they are, bad rows with an empty last field), the
reports what it writes on standard error. It holds about a megabyte of input
at most, whatever is fed.

delimiter: one ASCII character or "tab" (not one of written numbers); by
default the one of , ; tab | that the first row shows, else ';' where the
culture's decimal separator is a comma, else ','. A table its header refuses
raises ValueError with rodtherm-cli's reason. locale: a culture name as for
--locale (e.g. "ru_RU"); None for ".", no grouping. precision: significant
digits written, 1 to 17 (17 gives every double back). solve_for: "q", "R",
"Ts" or "T0", where no header names three of them. rise: a column dT after
T0 (or T), the rise T0 - Ts exact and rounded once, as rodtherm-cli --rise
writes it: for small heat, where T0 - Ts of two doubles loses it.

A stream may start at any line start of a table outside quotes, so that byte
ranges are solved apart and their outputs concatenate to the whole table's:
line (the number of its first line), seen_content (the table's first row lies
before it; first_row is then that row), last_end (the line end of the line
before), file_start (a byte-order mark there is the file's); or start=, the
TableEnd of the stream that stopped there. Rows that start stop_at bytes or
more after the start are left to the next stream.

later_file: the stream reads a later file of a table read from several, each
with its header, as rodtherm-cli --csv a.csv b.csv does: its byte-order mark
is read over, and before its first row (seen_content false) first_row is the
table's first row; the file's own must be that header again, left out, or
data where neither is a header. Otherwise the stream stops there, and its end
says first_row_differs.

    >>> import rodtherm
    >>> table = rodtherm.TableStream()
    >>> table.feed(b"q,R,Ts\n1e8,0.005,500\nx,0.005,500\n")
    (b'q,R,Ts,T0\n1e8,0.005,500,500.00000499999976\nx,0.005,500,\n', "line 3: q 'x' is not a number: character 1 'x' is not a digit here\n")
    >>> out, reports, end = table.finish()
    >>> end.rows, end.bad_rows, end.consumed
    (2, 1, 33)
    >>> rest = rodtherm.TableStream(start=end)
    >>> rest.feed(b"1e9,0.004,600\n")
    (b'1e9,0.004,600,600.00001851851732\n', '')
)";

PyType_Slot streamSlots[] = {
        {Py_tp_dealloc, reinterpret_cast<void *>(tableStreamDealloc)},
        {Py_tp_doc, const_cast<char *>(kStreamDoc)},
        {Py_tp_methods, streamMethods},
        {Py_tp_getset, streamGetters},
        {Py_tp_init, reinterpret_cast<void *>(tableStreamInit)},
        {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
        {0, nullptr},
};

PyType_Spec streamSpec = {"rodtherm.TableStream", sizeof(TableStreamObject), 0, Py_TPFLAGS_DEFAULT, streamSlots};

PyObject *quoted(PyObject *, PyObject *args, PyObject *kwargs)
{
    static const char *keywords[] = {"", nullptr};
    PyObject *text = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:quoted", const_cast<char **>(keywords), &text))
        return nullptr;
    std::optional<std::string> bytes;
    if (PyUnicode_Check(text)) {
        // A file name from the file system may hold bytes that are not UTF-8.
        const Owned encoded {PyUnicode_EncodeFSDefault(text)};
        if (!encoded)
            return nullptr;
        bytes = textOf(encoded.get(), "quoted");
    } else {
        bytes = textOf(text, "quoted");
    }
    if (!bytes)
        return nullptr;
    const std::string shown = Rodtherm::quotedExcerpt(*bytes, bytes->size());
    return PyUnicode_DecodeUTF8(shown.data(), static_cast<Py_ssize_t>(shown.size()), "surrogateescape");
}

PyMethodDef functions[] = {
        {"quoted", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(quoted)), METH_VARARGS | METH_KEYWORDS,
         "quoted(text, /) -> str\n--\n\nText in quotes as rodtherm-cli's messages show a file name or a row: escaped "
         "to "
         "one line that cannot drive a terminal,\nand past 80 characters cut, with its length in bytes after it."},
        {nullptr, nullptr, 0, nullptr},
};

} // namespace

int addTableStream(PyObject *module)
{
    if (PyModule_AddFunctions(module, functions) < 0)
        return -1;
    const Owned streamType {PyType_FromSpec(&streamSpec)};
    if (!streamType || PyModule_AddObjectRef(module, "TableStream", streamType.get()) < 0)
        return -1;
    if (PyStructSequence_InitType2(&endType, &endDesc) < 0)
        return -1;
    return PyModule_AddObjectRef(module, "TableEnd", reinterpret_cast<PyObject *>(&endType));
}
