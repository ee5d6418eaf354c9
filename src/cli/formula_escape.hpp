#pragma once

// rodtherm-cli --csv --escape-formulas: rows bound for a spreadsheet, whose
// cells a spreadsheet would take for formulas (=cmd|' /C calc'!A0,
// @SUM(A1), +x) written with a leading ' as OWASP advises, so that they
// show as text. Numbers stay numbers: -0.5 and +1 are left as they are.

#include "cli/output.hpp"
#include "text/number_text.hpp"

#include <string>
#include <string_view>

namespace Rodtherm {

// Passes CSV bytes on to a sink, in pieces of any size, with each cell that
// starts with =, +, -, @, a tab or a carriage return (after its opening
// quote, if quoted) prefixed with ', unless the cell is a number in the
// symbols given. A UTF-8 byte-order mark at the start is not part of a cell.
// A cell held to be read as a number is at most kMaxLineBytes long: a
// longer one is text.
class FormulaEscaper
{
public:
    FormulaEscaper(ByteSink sink, char delimiter, NumberSymbols symbols);

    // False, with errno set, once the sink has failed.
    bool write(std::string_view bytes);
    // The cell held for a decision at the very end, written.
    bool finish();

private:
    enum class State {
        ByteOrderMark, // the first bytes, while they may be one
        CellStart,
        Plain, // inside a cell that needs nothing
        CarriageReturn, // a cell starting with CR: a line end, or a cell
        Signed, // an unquoted cell starting with + or -, held until it ends
        QuoteOpened,
        Quoted,
        QuoteInQuoted, // a doubled quote, or the end of the quotes
        QuotedSigned, // a quoted cell starting with + or -, held
        QuoteInQuotedSigned,
    };

    void byte(char c);
    void endPlainByte(char c); // c in a cell that needs nothing more
    bool isNumber(std::string_view text) const;
    // c added to the held cell; one longer than any line the rows read is
    // no number, whatever follows, and goes out as text, the state then
    // `unheld` (so memory stays within a line's bound).
    void hold(char c, State unheld);
    // The held cell written out, with a leading ' where it is text.
    void release(bool text);

    ByteSink sink_;
    char delimiter_;
    NumberSymbols symbols_;
    State state_ = State::ByteOrderMark;
    std::size_t markBytes_ = 0;
    std::string held_; // the cell held for a decision
    std::string out_;
};

} // namespace Rodtherm
