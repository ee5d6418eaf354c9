#pragma once

// CsvFramer against a plain framer that reads the whole input at once: the
// same rows, line numbers and reports for any bytes in any chunking. The
// plain one keeps each rule in one place, in the order the rules apply.

#include "table/fields.hpp"
#include "table/framer.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FramerCheck {

using Rodtherm::LineEnd;

enum class Kind : unsigned char { ByteOrderMark, FirstRow, Row, PassThrough, TooLong, Long };

struct Piece {
    Kind kind;
    std::uint64_t number;
    std::string body;
    LineEnd end;
    std::string report; // of a line too long to hold
    bool operator==(const Piece &) const = default;
};

struct Framing {
    std::vector<Piece> pieces;
    std::uint64_t nextLine = 1;
    std::string fault; // where the framer broke its own contract
    bool operator==(const Framing &) const = default;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kCap = Rodtherm::kMaxLineBytes;
// A row is decided within this many bytes of its start: a line of kCap
// bytes, a CR and an LF.
constexpr std::size_t kWindow = kCap + 2;

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

inline bool onlyOf(std::string_view text, std::string_view allowed, bool spaces)
{
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return (spaces && isSpace(c)) || allowed.find(c) != std::string_view::npos; });
}

inline bool isComment(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t\v\f");
    return first != std::string_view::npos && line[first] == '#';
}

// A quote in a blank line or a comment opens nothing: its line break ends it.
inline bool isBlankOrComment(std::string_view line)
{
    return onlyOf(line, "", true) || isComment(line);
}

// Blank lines, comments and rows of empty cells pass through unsolved.
inline bool isPassThrough(std::string_view body, char delimiter)
{
    return isBlankOrComment(body) || onlyOf(body, std::string(1, delimiter) + '"', true);
}

// RFC 4180 fields: a quote opens a field only as its first non-space byte;
// "" inside it is a quote, and text after the closing quote is plain.
enum class Quote : unsigned char { FieldStart, Plain, Quoted, MaybeClosed };

inline Quote afterByte(Quote q, char c, char delimiter)
{
    switch (q) {
    case Quote::Quoted:
        return c == '"' ? Quote::MaybeClosed : Quote::Quoted;
    case Quote::MaybeClosed:
        return c == delimiter ? Quote::FieldStart : c == '"' ? Quote::Quoted : Quote::Plain;
    case Quote::FieldStart:
        return c == delimiter ? Quote::FieldStart
                : c == '"'    ? Quote::Quoted
                : isSpace(c)  ? Quote::FieldStart
                              : Quote::Plain;
    case Quote::Plain:
        return c == delimiter ? Quote::FieldStart : Quote::Plain;
    }
    return q;
}

// Where the first `a` or `b` stands in [from, to), else `to`.
inline std::size_t firstOf(std::string_view in, std::size_t from, std::size_t to, char a, char b)
{
    const char *const p = in.data();
    const void *x = std::memchr(p + from, a, to - from);
    const std::size_t stop = x ? static_cast<std::size_t>(static_cast<const char *>(x) - p) : to;
    const void *y = std::memchr(p + from, b, stop - from);
    return y ? static_cast<std::size_t>(static_cast<const char *>(y) - p) : stop;
}

inline std::string longReport(std::uint64_t number, std::string_view line, std::size_t length)
{
    return "line " + std::to_string(number) + ": longer than " + std::to_string(kCap)
            + " bytes: " + Rodtherm::quotedExcerpt(line.substr(0, 4 * 80), length) + '\n';
}

inline Framing plainFraming(std::string_view in, char delimiter)
{
    Framing f;
    std::uint64_t line = 1;
    bool seenContent = false;
    LineEnd lastEnd = LineEnd::Lf;
    std::size_t pos = 0;
    if (in.starts_with(kByteOrderMark)) {
        f.pieces.push_back({Kind::ByteOrderMark, 1, std::string(kByteOrderMark), LineEnd::None, ""});
        pos = kByteOrderMark.size();
    }
    // A row from `from` to `to`, spanning `lines` lines; its line end follows when `hasEnd`.
    const auto row = [&](std::size_t from, std::size_t to, bool hasEnd, std::uint64_t lines) {
        std::string_view body = in.substr(from, to - from);
        LineEnd end = hasEnd ? LineEnd::Lf : lastEnd;
        if (body.ends_with('\r')) {
            body.remove_suffix(1);
            end = LineEnd::CrLf;
        }
        Kind kind = body.size() > kCap           ? Kind::TooLong
                : isPassThrough(body, delimiter) ? Kind::PassThrough
                : seenContent                    ? Kind::Row
                                                 : Kind::FirstRow;
        f.pieces.push_back({kind, line, std::string(body), end, ""});
        line += lines;
        lastEnd = end;
        seenContent = seenContent || kind != Kind::PassThrough;
    };
    while (pos < in.size()) {
        const std::size_t limit = std::min(in.size(), pos + kWindow);
        Quote q = Quote::FieldStart;
        std::size_t firstBreak = std::string_view::npos, end = std::string_view::npos;
        std::uint64_t breaks = 0;
        for (std::size_t i = pos; i < limit && end == std::string_view::npos; ++i) {
            // Only a delimiter, a quote or a line break changes anything inside
            // plain text or quotes: the bytes between are passed over, for speed.
            if (q == Quote::Plain || q == Quote::Quoted)
                i = firstOf(in, i, limit, q == Quote::Plain ? delimiter : '"', '\n');
            if (i == limit)
                break;
            if (in[i] != '\n')
                q = afterByte(q, in[i], delimiter);
            else if (q == Quote::Quoted
                     && (firstBreak != std::string_view::npos || !isBlankOrComment(in.substr(pos, i - pos))))
                firstBreak = std::min(firstBreak, i), ++breaks;
            else
                end = i;
        }
        const bool windowFull = in.size() - pos >= kWindow;
        if (end != std::string_view::npos) {
            row(pos, end, true, breaks + 1);
            pos = end + 1;
        } else if (firstBreak != std::string_view::npos && (windowFull || q == Quote::Quoted)) {
            // A quote that does not close in time (or at all) is no quote.
            row(pos, firstBreak, true, 1);
            pos = firstBreak + 1;
        } else if (!windowFull) {
            row(pos, in.size(), false, breaks + 1);
            pos = in.size();
        } else {
            // Too long to hold: up to its line break, quotes or not.
            const std::size_t lf = in.find('\n', pos);
            std::size_t stop = lf == std::string_view::npos ? in.size() : lf;
            const bool cr = stop > pos && in[stop - 1] == '\r';
            stop -= cr;
            const LineEnd lineEnd = cr ? LineEnd::CrLf : lf != std::string_view::npos ? LineEnd::Lf : lastEnd;
            const std::string_view body = in.substr(pos, stop - pos);
            f.pieces.push_back({Kind::Long, line, std::string(body), lineEnd, longReport(line, body, body.size())});
            ++line;
            lastEnd = lineEnd;
            seenContent = true;
            pos = lf == std::string_view::npos ? in.size() : lf + 1;
        }
    }
    f.nextLine = line;
    return f;
}

// How the framer is driven: the sizes of the reads, and whether and how
// often the caller asks for whole lines at once.
struct Driving {
    std::vector<std::size_t> reads {65536};
    unsigned linesEvery = 0; // 0: never
    std::size_t maxLines = 1;
    std::size_t maxBytes = 1;
};

inline Framing framerFraming(std::string_view in, char delimiter, const Driving &how)
{
    Framing f;
    Rodtherm::CsvFramer framer(delimiter);
    std::size_t pos = 0, fed = 0, reads = 0;
    // A read is at least a quarter of what waits unframed, so that a long
    // line in small reads costs a few dozen calls, not a million.
    const auto read = [&] {
        const std::size_t wanted = how.reads[reads++ % how.reads.size()];
        fed = std::min(in.size(), fed + std::max({std::size_t {1}, wanted, (fed - pos) / 4}));
    };
    read();
    std::optional<Piece> longLine;
    for (unsigned call = 0;; ++call) {
        const std::string_view bytes = in.substr(pos, fed - pos);
        const bool atEnd = fed == in.size();
        Rodtherm::FramedRow row;
        bool framed = how.linesEvery != 0 && call % how.linesEvery == 0
                && framer.nextLines(bytes, how.maxLines, how.maxBytes, row);
        const bool lines = framed;
        if (!framed)
            framed = framer.next(bytes, atEnd, row);
        if (!framed) {
            if (atEnd)
                break;
            if (bytes.size() >= Rodtherm::CsvFramer::kWindow) {
                f.fault = "asked for more bytes with a full window at byte " + std::to_string(pos);
                return f;
            }
            read();
            continue;
        }
        if (row.consumed > bytes.size() || row.size > row.consumed
            || (row.consumed == 0 && row.kind != Rodtherm::RowKind::LongEnd)) {
            f.fault = "a row of " + std::to_string(row.size) + " bytes consuming " + std::to_string(row.consumed)
                    + " of " + std::to_string(bytes.size()) + " at byte " + std::to_string(pos);
            return f;
        }
        if (lines != (row.kind == Rodtherm::RowKind::Lines)) {
            f.fault = "a Lines piece from next(), or another from nextLines(), at byte " + std::to_string(pos);
            return f;
        }
        if (lines) {
            // Every whole line before the first quote, within both limits.
            std::string_view region = bytes.substr(0, std::min({bytes.size(), kWindow, how.maxBytes}));
            region = region.substr(0, region.find('"'));
            std::size_t size = 0, count = 0;
            for (std::size_t lf; count < how.maxLines && (lf = region.find('\n', size)) != std::string_view::npos;
                 ++count)
                size = lf + 1;
            if (row.size != size || row.lines != count) {
                f.fault = "a Lines piece of " + std::to_string(row.lines) + " lines in " + std::to_string(row.size)
                        + " bytes where " + std::to_string(count) + " in " + std::to_string(size)
                        + " were to be taken, at byte " + std::to_string(pos);
                return f;
            }
        }
        const std::string_view body = bytes.substr(0, row.size);
        switch (row.kind) {
        case Rodtherm::RowKind::Verbatim:
            if (pos == 0 && body == kByteOrderMark && !longLine) {
                f.pieces.push_back({Kind::ByteOrderMark, row.number, std::string(body), row.end, ""});
                break;
            }
            [[fallthrough]];
        case Rodtherm::RowKind::LongEnd:
            if (!longLine)
                longLine = Piece {Kind::Long, row.number, "", LineEnd::None, ""};
            else if (longLine->number != row.number)
                f.fault = "a long line's pieces under line numbers " + std::to_string(longLine->number) + " and "
                        + std::to_string(row.number);
            longLine->body.append(body);
            if (row.kind == Rodtherm::RowKind::LongEnd) {
                longLine->end = row.end;
                longLine->report = framer.longLineReport();
                f.pieces.push_back(std::move(*longLine));
                longLine.reset();
            }
            break;
        case Rodtherm::RowKind::Lines: {
            std::size_t from = 0, count = 0;
            while (from < body.size()) {
                const std::size_t lf = body.find('\n', from);
                if (lf == std::string_view::npos) {
                    f.fault = "a Lines piece that does not end in a line break";
                    return f;
                }
                std::string_view one = body.substr(from, lf - from);
                const bool cr = one.ends_with('\r');
                one.remove_suffix(cr);
                const Rodtherm::RowKind kind = Rodtherm::plainLineKind(one, delimiter);
                const Kind as = kind == Rodtherm::RowKind::TooLong ? Kind::TooLong
                        : kind == Rodtherm::RowKind::PassThrough   ? Kind::PassThrough
                                                                   : Kind::Row;
                f.pieces.push_back({as, row.number + count, std::string(one), cr ? LineEnd::CrLf : LineEnd::Lf, ""});
                ++count;
                from = lf + 1;
            }
            if (count != row.lines)
                f.fault = "a Lines piece of " + std::to_string(count) + " lines said to hold "
                        + std::to_string(row.lines);
            break;
        }
        default: {
            const Kind as = row.kind == Rodtherm::RowKind::FirstRow ? Kind::FirstRow
                    : row.kind == Rodtherm::RowKind::PassThrough    ? Kind::PassThrough
                    : row.kind == Rodtherm::RowKind::TooLong        ? Kind::TooLong
                                                                    : Kind::Row;
            f.pieces.push_back({as, row.number, std::string(body), row.end, ""});
        }
        }
        if (!f.fault.empty())
            return f;
        if (longLine && row.kind != Rodtherm::RowKind::Verbatim) {
            f.fault = "a row inside a long line";
            return f;
        }
        pos += row.consumed;
    }
    if (pos != in.size() || longLine)
        f.fault = "stopped at byte " + std::to_string(pos) + " of " + std::to_string(in.size());
    f.nextLine = framer.lineNumber();
    return f;
}

inline const char *kindName(Kind kind)
{
    constexpr const char *names[] = {"byte-order mark", "first row", "row", "pass-through", "too long", "long"};
    return names[static_cast<int>(kind)];
}

// The first difference, in words; empty where there is none.
inline std::string difference(const Framing &expected, const Framing &actual)
{
    if (!actual.fault.empty())
        return actual.fault;
    const auto show = [](const Piece &p) {
        return std::string(kindName(p.kind)) + " at line " + std::to_string(p.number) + " of "
                + std::to_string(p.body.size()) + " bytes '" + Rodtherm::quotedExcerpt(p.body, p.body.size())
                + "' ending " + std::to_string(static_cast<int>(p.end))
                + (p.report.empty() ? "" : " reporting " + p.report);
    };
    const std::size_t n = std::min(expected.pieces.size(), actual.pieces.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(expected.pieces[i] == actual.pieces[i]))
            return "piece " + std::to_string(i) + ": expected " + show(expected.pieces[i]) + ", framed "
                    + show(actual.pieces[i]);
    if (expected.pieces.size() != actual.pieces.size())
        return "expected " + std::to_string(expected.pieces.size()) + " pieces, framed "
                + std::to_string(actual.pieces.size());
    if (expected.nextLine != actual.nextLine)
        return "next line " + std::to_string(actual.nextLine) + ", expected " + std::to_string(expected.nextLine);
    return "";
}

// A fuzzer's bytes as a framing case: the text first, with \x01 k standing
// for a run of about kCap bytes (up to three of them), then seven bytes of
// driving from the end.
struct Case {
    std::string text;
    char delimiter = ',';
    Driving how;
};

inline Case caseFrom(const std::uint8_t *data, std::size_t size)
{
    Case c;
    constexpr std::size_t kDriving = 7;
    std::uint8_t drive[kDriving] = {};
    const std::size_t textSize = size > kDriving ? size - kDriving : 0;
    std::copy(data + textSize, data + size, drive);
    c.delimiter = drive[0] & 1 ? ';' : ',';
    c.how.linesEvery = (drive[0] >> 1) & 3;
    c.how.maxLines = 1 + std::size_t {drive[1]};
    c.how.maxBytes = 1 + std::size_t {drive[2]} * drive[2] * 64;
    c.how.reads.clear();
    for (int i = 3; i < 7; ++i)
        c.how.reads.push_back(drive[i] < 200 ? drive[i] + 1u : (drive[i] - 199u) * 65536u);
    int runs = 0;
    for (std::size_t i = 0; i < textSize; ++i) {
        if (data[i] == 1 && i + 1 < textSize && runs < 3) {
            const std::uint8_t k = data[++i];
            c.text.append(kCap - 8 + (k & 15), "5 ,#"[k >> 6]);
            ++runs;
        } else {
            c.text.push_back(static_cast<char>(data[i]));
        }
    }
    return c;
}

inline std::string check(const Case &c)
{
    return difference(plainFraming(c.text, c.delimiter), framerFraming(c.text, c.delimiter, c.how));
}

} // namespace FramerCheck
