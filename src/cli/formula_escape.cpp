#include "cli/formula_escape.hpp"

#include "table/format.hpp"
#include "text/read_number.hpp"

#include <utility>

namespace Rodtherm {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// OWASP's list: what makes a spreadsheet read a cell as a formula or run it.
bool startsFormula(char c)
{
    return c == '=' || c == '@' || c == '\t' || c == '\r';
}

bool isSign(char c)
{
    return c == '+' || c == '-';
}

} // namespace

FormulaEscaper::FormulaEscaper(ByteSink sink, char delimiter, NumberSymbols symbols)
    : sink_(std::move(sink))
    , delimiter_(delimiter)
    , symbols_(std::move(symbols))
{ }

bool FormulaEscaper::isNumber(std::string_view text) const
{
    return static_cast<bool>(readNumber(text, symbols_));
}

void FormulaEscaper::endPlainByte(char c)
{
    out_ += c;
    state_ = c == delimiter_ || c == '\n' ? State::CellStart : State::Plain;
}

void FormulaEscaper::byte(char c)
{
    switch (state_) {
    case State::ByteOrderMark:
        if (c == kByteOrderMark[markBytes_]) {
            out_ += c;
            if (++markBytes_ == kByteOrderMark.size())
                state_ = State::CellStart;
            return;
        }
        // Bytes of a mark that was none began a cell that needs nothing.
        state_ = markBytes_ == 0 ? State::CellStart : State::Plain;
        byte(c);
        return;
    case State::CellStart:
        if (c == delimiter_ || c == '\n') {
            out_ += c;
        } else if (c == '"') {
            out_ += c;
            state_ = State::QuoteOpened;
        } else if (c == '\r') {
            state_ = State::CarriageReturn;
        } else if (isSign(c)) {
            held_.assign(1, c);
            state_ = State::Signed;
        } else if (startsFormula(c)) {
            out_ += '\'';
            out_ += c;
            state_ = State::Plain;
        } else {
            endPlainByte(c);
        }
        return;
    case State::Plain:
        endPlainByte(c);
        return;
    case State::CarriageReturn:
        if (c == '\n') {
            out_ += "\r\n";
            state_ = State::CellStart;
        } else {
            out_ += "'\r";
            endPlainByte(c);
        }
        return;
    case State::Signed:
        if (c != delimiter_ && c != '\n') {
            hold(c, State::Plain);
            return;
        }
        {
            // A CRLF's CR ends the line, not the cell.
            const std::string_view cell
                    = std::string_view(held_).substr(0, held_.size() - (c == '\n' && held_.back() == '\r' ? 1 : 0));
            release(!isNumber(cell));
        }
        out_ += c;
        state_ = State::CellStart;
        return;
    case State::QuoteOpened:
        if (c == '"') {
            out_ += c;
            state_ = State::QuoteInQuoted;
        } else if (isSign(c)) {
            held_.assign(1, c);
            state_ = State::QuotedSigned;
        } else {
            if (startsFormula(c))
                out_ += '\'';
            out_ += c;
            state_ = State::Quoted;
        }
        return;
    case State::Quoted:
        out_ += c;
        if (c == '"')
            state_ = State::QuoteInQuoted;
        return;
    case State::QuoteInQuoted:
        if (c == '"') {
            out_ += c;
            state_ = State::Quoted;
        } else {
            endPlainByte(c);
        }
        return;
    case State::QuotedSigned:
        if (c == '"') {
            state_ = State::QuoteInQuotedSigned;
        } else {
            hold(c, State::Quoted);
        }
        return;
    case State::QuoteInQuotedSigned:
        // A doubled quote is in the cell, which is then no number.
        release(c == '"' || !isNumber(held_));
        out_ += '"';
        if (c == '"') {
            out_ += c;
            state_ = State::Quoted;
        } else {
            endPlainByte(c);
        }
        return;
    }
}

void FormulaEscaper::hold(char c, State unheld)
{
    held_ += c;
    if (held_.size() > kMaxLineBytes) {
        release(true);
        state_ = unheld;
    }
}

void FormulaEscaper::release(bool text)
{
    if (text)
        out_ += '\'';
    out_ += held_;
    held_.clear();
}

bool FormulaEscaper::write(std::string_view bytes)
{
    out_.clear();
    for (const char c : bytes)
        byte(c);
    return out_.empty() || sink_(out_);
}

bool FormulaEscaper::finish()
{
    out_.clear();
    switch (state_) {
    case State::CarriageReturn:
        out_ = "'\r";
        break;
    case State::Signed:
        release(!isNumber(held_));
        break;
    case State::QuotedSigned: // quotes never closed: text
        release(true);
        break;
    case State::QuoteInQuotedSigned:
        release(!isNumber(held_));
        out_ += '"';
        break;
    default:
        break;
    }
    held_.clear();
    state_ = State::CellStart;
    return out_.empty() || sink_(out_);
}

} // namespace Rodtherm
