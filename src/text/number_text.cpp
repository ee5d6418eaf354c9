#include "text/number_text.hpp"

#include "text/decimal_conversion.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace Rodtherm {

NumberFormatError::NumberFormatError()
    : std::runtime_error("Текст не является числом.")
{ }

NumberFormatError::NumberFormatError(std::string_view decimal)
    : std::runtime_error("Текст не является числом. Десятичный разделитель здесь — «" + std::string(decimal) + "».")
{ }

NumberFormatError::NumberFormatError(const char *message, bool emptyText)
    : std::runtime_error(message)
    , emptyText_(emptyText)
{ }

NumberFormatError NumberFormatError::emptyText()
{
    return {"Поле пустое.", true};
}

NumberOverflowError::NumberOverflowError()
    : std::runtime_error("Число выходит за пределы диапазона чисел двойной точности.")
{ }

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr std::string_view noBreakSpace = "\u00A0";
constexpr std::string_view narrowNoBreakSpace = "\u202F";

// Length of the text's prefix that spells the symbol, 0 if none. A no-break
// space in the symbol may be typed as an ordinary space or as the other
// no-break space: cultures and spreadsheets differ on which one groups.
std::size_t match(std::string_view text, std::string_view symbol)
{
    if (symbol.empty() || text.empty())
        return 0;
    // Most calls fail at once; a symbol starting with a no-break space
    // (lead byte 0xC2 or 0xE2) takes the long way.
    if (text[0] != symbol[0] && symbol[0] != '\xC2' && symbol[0] != '\xE2')
        return 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < symbol.size()) {
        std::size_t width = 0;
        if (symbol.substr(i).starts_with(noBreakSpace))
            width = noBreakSpace.size();
        else if (symbol.substr(i).starts_with(narrowNoBreakSpace))
            width = narrowNoBreakSpace.size();
        if (width != 0) {
            const std::string_view rest = text.substr(j);
            std::size_t typed = 0;
            if (rest.starts_with(' '))
                typed = 1;
            else if (rest.starts_with(noBreakSpace))
                typed = noBreakSpace.size();
            else if (rest.starts_with(narrowNoBreakSpace))
                typed = narrowNoBreakSpace.size();
            if (typed != 0) {
                i += width;
                j += typed;
                continue;
            }
        }
        if (j >= text.size() || text[j] != symbol[i])
            return 0;
        ++i;
        ++j;
    }
    return j;
}

bool isWhole(std::string_view text, std::string_view symbol)
{
    return !text.empty() && match(text, symbol) == text.size();
}

// A sign at the front of the text: its length, and whether it is negative.
struct Sign {
    std::size_t length = 0;
    bool negative = false;
};

Sign matchSign(std::string_view text, const NumberSymbols &symbols)
{
    if (std::size_t n = match(text, symbols.minus))
        return {n, true};
    if (std::size_t n = match(text, symbols.plus))
        return {n, false};
    if (!text.empty() && text[0] == '-')
        return {1, true};
    if (!text.empty() && text[0] == '+')
        return {1, false};
    return {};
}

// Enough significant digits to decide the rounding of any double, given a
// sticky digit for whatever follows them.
constexpr std::size_t kMaxDigits = 780;
// An exponent this large already decides overflow or underflow.
constexpr std::int64_t kExponentLimit = 1'000'000'000;

// The digits 0-9 at the front of the text.
std::string_view digitRun(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && isDigit(text[n]))
        ++n;
    return text.substr(0, n);
}

// Significant digits, kept as runs are read, and the decimal exponent of
// 0.DDD. Only the first kMaxDigits are stored; beyond them only whether
// any is nonzero matters.
class Digits
{
public:
    explicit Digits(char *store)
        : store_(store)
    { }

    void integerRun(std::string_view run)
    {
        run = stripLeadingZeros(run);
        point_ += std::int64_t(run.size());
        keep(run);
    }

    void fractionRun(std::string_view run)
    {
        const std::size_t before = run.size();
        run = stripLeadingZeros(run);
        point_ -= std::int64_t(before - run.size());
        keep(run);
    }

    bool isZero() const { return count_ == 0; }
    std::int64_t point() const { return point_; }

    // Ends the stored digits with a sticky '1' standing for nonzero digits
    // beyond them (or drops trailing zeros); one past the last digit.
    char *finish()
    {
        std::size_t kept = std::min(count_, kMaxDigits);
        if (nonzeroBeyond_) {
            store_[kept++] = '1';
        } else {
            while (store_[kept - 1] == '0')
                --kept;
        }
        return store_ + kept;
    }

private:
    std::string_view stripLeadingZeros(std::string_view run) const
    {
        if (count_ != 0)
            return run;
        const std::size_t zeros = run.find_first_not_of('0');
        return run.substr(zeros == std::string_view::npos ? run.size() : zeros);
    }

    void keep(std::string_view run)
    {
        const std::size_t room = count_ < kMaxDigits ? kMaxDigits - count_ : 0;
        const std::size_t n = std::min(room, run.size());
        for (std::size_t i = 0; i < n; ++i) // runs are short: no block move
            store_[count_ + i] = run[i];
        if (run.substr(n).find_first_not_of('0') != std::string_view::npos)
            nonzeroBeyond_ = true;
        count_ += run.size();
    }

    char *store_;
    std::size_t count_ = 0;
    std::int64_t point_ = 0;
    bool nonzeroBeyond_ = false;
};

} // namespace

double parseNumber(std::string_view text, const NumberSymbols &symbols)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        throw NumberFormatError::emptyText();

    // Symbols and signs never start with a digit: the common case skips them.
    Sign sign;
    if (!isDigit(text.front())) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        if (isWhole(text, symbols.nan))
            return std::numeric_limits<double>::quiet_NaN();
        if (isWhole(text, symbols.infinity))
            return inf;
        sign = matchSign(text, symbols);
        if (sign.negative && isWhole(text.substr(sign.length), symbols.infinity))
            return -inf;
    }
    std::string_view rest = text.substr(sign.length);
    // Whether from_chars reads the text as it stands: ASCII signs, a decimal
    // full stop, no group separators.
    bool asTyped = sign.length <= 1; // a one-byte sign is an ASCII one

    // "0." + significant digits + "e" + exponent, for from_chars.
    std::array<char, kMaxDigits + 32> buf;
    buf[0] = '0';
    buf[1] = '.';
    Digits digits(buf.data() + 2);
    // The integer part: digit runs, separated by group separators only in
    // the culture's own grouping, so that a mistyped decimal mark is an error
    // instead of a number a thousand times larger.
    const std::size_t inner = symbols.group.empty() ? 0 : std::size_t(std::max(symbols.primaryGrouping, 0));
    const std::size_t outer = symbols.secondaryGrouping > 0 ? std::size_t(symbols.secondaryGrouping) : inner;
    std::string_view run = digitRun(rest);
    digits.integerRun(run);
    rest.remove_prefix(run.size());
    bool anyDigit = !run.empty();
    bool grouped = false;
    while (inner != 0 && !run.empty() && !rest.empty() && match(rest, symbols.decimal) == 0) {
        const std::size_t separator = match(rest, symbols.group);
        if (separator == 0)
            break;
        // The group before this separator is the first or one in the middle.
        const bool fits = grouped ? run.size() == outer : run.size() <= outer && run.front() != '0';
        if (!fits)
            throw NumberFormatError(symbols.decimal);
        rest.remove_prefix(separator);
        grouped = true;
        asTyped = false;
        run = digitRun(rest);
        digits.integerRun(run);
        rest.remove_prefix(run.size());
    }
    if (grouped && run.size() != inner)
        throw NumberFormatError(symbols.decimal);
    if (std::size_t n = rest.empty() ? 0 : match(rest, symbols.decimal)) {
        asTyped = asTyped && n == 1 && rest[0] == '.';
        rest.remove_prefix(n);
        const std::string_view run = digitRun(rest);
        digits.fractionRun(run);
        anyDigit = anyDigit || !run.empty();
        rest.remove_prefix(run.size());
    }
    if (!anyDigit)
        throw NumberFormatError(symbols.decimal);

    std::int64_t exponent = 0;
    if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E')) {
        rest.remove_prefix(1);
        const Sign exponentSign = matchSign(rest, symbols);
        asTyped = asTyped && exponentSign.length <= 1;
        rest.remove_prefix(exponentSign.length);
        if (rest.empty() || !isDigit(rest.front()))
            throw NumberFormatError(symbols.decimal);
        while (!rest.empty() && isDigit(rest.front())) {
            exponent = std::min(exponent * 10 + (rest.front() - '0'), kExponentLimit);
            rest.remove_prefix(1);
        }
        if (exponentSign.negative)
            exponent = -exponent;
    }
    if (!rest.empty())
        throw NumberFormatError(symbols.decimal);

    const double zero = sign.negative ? -0.0 : 0.0;
    if (digits.isZero())
        return zero;
    const std::int64_t decimalExponent = digits.point() + exponent;
    // 0.D * 10^x: at least 1e309 overflows, below 1e-330 is zero.
    if (decimalExponent > 310)
        throw NumberOverflowError();
    if (decimalExponent < -330)
        return zero;

    if (asTyped && text.size() <= kMaxDigits) {
        const std::string_view number = text[0] == '+' ? text.substr(1) : text;
        double value = 0.0;
        const auto [end, ec] = readDecimal(number.data(), number.data() + number.size(), value);
        if (ec == std::errc() && end == number.data() + number.size())
            return value;
    }

    char *tail = digits.finish();
    *tail++ = 'e';
    tail = std::to_chars(tail, buf.data() + buf.size(), decimalExponent).ptr;
    double value = 0.0;
    const auto [end, ec] = readDecimal(buf.data(), tail, value);
    if (ec == std::errc::result_out_of_range) {
        if (decimalExponent > 0)
            throw NumberOverflowError();
        return zero;
    }
    if (ec != std::errc() || end != tail)
        throw NumberFormatError(symbols.decimal);
    return sign.negative ? -value : value;
}

std::string formatNumber(double value, const NumberSymbols &symbols)
{
    return formatNumber(value, symbols, 15);
}

std::string formatNumber(double value, const NumberSymbols &symbols, int significantDigits)
{
    const int precision = std::clamp(significantDigits, 1, 17);
    if (std::isnan(value))
        return symbols.nan;
    if (std::isinf(value))
        return value > 0 ? symbols.infinity : symbols.minus + symbols.infinity;
    if (value == 0.0)
        return "0";

    // d.dddde+XXX: the significant digits, correctly rounded.
    std::array<char, 32> buf;
    const char *end = writeScientific(buf.data(), buf.data() + buf.size(), std::fabs(value), precision - 1).ptr;
    const char *e = std::find(static_cast<const char *>(buf.data()), end, 'e');
    int exponent = 0;
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);

    std::array<char, 17> digits;
    digits[0] = buf[0];
    std::size_t count = 1;
    for (const char *d = buf.data() + 2; d < e; ++d) // no point when precision is 1
        digits[count++] = *d;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    const std::string_view significant(digits.data(), count);

    std::string out;
    out.reserve(32);
    if (value < 0)
        out += symbols.minus;
    if (exponent > -5 && exponent < precision) {
        if (exponent < 0) {
            out += '0';
            out += symbols.decimal;
            out.append(std::size_t(-exponent - 1), '0');
            out += significant;
        } else {
            const std::size_t whole = std::size_t(exponent) + 1;
            if (count <= whole) {
                out += significant;
                out.append(whole - count, '0');
            } else {
                out += significant.substr(0, whole);
                out += symbols.decimal;
                out += significant.substr(whole);
            }
        }
    } else {
        out += significant[0];
        if (count > 1) {
            out += symbols.decimal;
            out += significant.substr(1);
        }
        out += 'E';
        out += exponent < 0 ? symbols.minus : symbols.plus;
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            out += '0';
        std::array<char, 8> exp;
        out.append(exp.data(), std::to_chars(exp.data(), exp.data() + exp.size(), magnitude).ptr);
    }
    return out;
}

} // namespace Rodtherm
