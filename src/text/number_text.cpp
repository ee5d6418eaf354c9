#include "text/number_text.hpp"

#include "text/decimal_conversion.hpp"
#include "text/fixed_digits.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

namespace Rodtherm {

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
// Typed for a minus in every culture, as the ASCII one is.
constexpr std::string_view minusSign = "\u2212";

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
    if (text.starts_with(minusSign))
        return {minusSign.size(), true};
    return {};
}

// The length of the UTF-8 sequence at the front of the text, 1 for a byte
// that starts none.
std::size_t characterLength(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

// A mark other cultures write between the integer and the fraction.
bool looksLikeDecimalMark(NumberProblem problem, std::string_view found, std::string_view decimal)
{
    if (problem == NumberProblem::MisplacedGroup)
        return true;
    return problem == NumberProblem::NotADigit && found != decimal
            && (found == "." || found == "," || found == "\u066B" || found == "'" || found == "\u2019"
                || found == "\u00B7");
}

// The culture's ten digits, each one UTF-8 sequence; none if the text is not
// ten of them (a page may fill it with anything).
std::optional<std::array<std::string_view, 10>> splitDigits(std::string_view digits)
{
    std::array<std::string_view, 10> out;
    for (std::string_view &digit : out) {
        if (digits.empty())
            return std::nullopt;
        digit = digits.substr(0, characterLength(digits));
        digits.remove_prefix(digit.size());
    }
    if (!digits.empty())
        return std::nullopt;
    return out;
}

// Enough significant digits to decide the rounding of any double, given a
// sticky digit for whatever follows them.
constexpr std::size_t kMaxDigits = 780;
// An exponent this large already decides overflow or underflow.
constexpr std::int64_t kExponentLimit = 1'000'000'000;

// The digits at the front of the text, 0-9 and the culture's own: each
// piece of them handed on as 0-9, so that the grammar stays that of ASCII
// digits and nothing is copied.
struct Run {
    std::size_t bytes = 0;
    std::size_t count = 0;
    char first = 0;
    bool native = false;
};

class DigitReader
{
public:
    explicit DigitReader(const std::optional<std::array<std::string_view, 10>> &native)
        : native_(native ? &*native : nullptr)
    { }

    template<class Take> Run run(std::string_view text, Take &&take) const
    {
        Run r;
        for (;;) {
            std::size_t n = r.bytes;
            while (n < text.size() && isDigit(text[n]))
                ++n;
            if (n != r.bytes) {
                if (r.count == 0)
                    r.first = text[r.bytes];
                take(text.substr(r.bytes, n - r.bytes));
                r.count += n - r.bytes;
                r.bytes = n;
            }
            const int d = nativeDigit(text.substr(r.bytes));
            if (d < 0)
                return r;
            static constexpr std::string_view kAscii = "0123456789";
            if (r.count == 0)
                r.first = kAscii[std::size_t(d)];
            take(kAscii.substr(std::size_t(d), 1));
            r.bytes += (*native_)[std::size_t(d)].size();
            ++r.count;
            r.native = true;
        }
    }

    bool startsWithDigit(std::string_view text) const
    {
        return !text.empty() && (isDigit(text.front()) || nativeDigit(text) >= 0);
    }

private:
    int nativeDigit(std::string_view text) const
    {
        if (native_ == nullptr || text.empty() || static_cast<unsigned char>(text[0]) < 0x80)
            return -1;
        for (std::size_t d = 0; d < native_->size(); ++d) {
            const std::string_view digit = (*native_)[d];
            if (static_cast<unsigned char>(digit[0]) >= 0x80 && text.starts_with(digit))
                return int(d);
        }
        return -1;
    }

    const std::array<std::string_view, 10> *native_;
};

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
    const char *data() const { return store_; }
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

// Digits of an exact sum, right-aligned: enough for 0.D * 10^x with x in
// [-350, 320] and D of kMaxDigits + 1 digits, and for an offset in
// hundredths at the same unit.
constexpr std::size_t kSumDigits = kMaxDigits + 1 + 360 + 16;

// (-1)^negative * 0.D * 10^exponent + hundredths / 100, rounded once. Where
// the number is below 10^-350 it cannot move the offset, which is never
// halfway between two doubles (its denominator has the factor 5), to
// another double; beyond 10^320 the offset cannot save it from overflow.
ParsedNumber withHundredths(bool negative, Digits &digits, std::int64_t exponent, int hundredths) noexcept
{
    NumberFault overflow;
    overflow.problem = NumberProblem::Overflow;
    std::array<char, kMaxDigits + 2> store;
    // finish() writes after the digits it was given: copy them out first.
    const char *const begin = digits.data();
    const char *const end = digits.isZero() ? begin : digits.finish();
    const std::size_t n = static_cast<std::size_t>(end - begin);
    std::copy(begin, end, store.begin());
    if (n != 0 && exponent > 320)
        return ParsedNumber(overflow);
    const bool number = n != 0 && exponent >= -350;
    // Both as integers in units of 10^-fraction.
    const std::int64_t fraction = std::max<std::int64_t>(2, number ? std::int64_t(n) - exponent : 2);
    // Only the places the terms and a carry can reach, [low, kSumDigits), are used.
    const std::int64_t zeros = number ? exponent - std::int64_t(n) + fraction : 0;
    const std::size_t used
            = static_cast<std::size_t>(std::max<std::int64_t>(number ? std::int64_t(n) + zeros : 0, fraction + 4)) + 1;
    const std::size_t low = kSumDigits - used;
    std::array<char, kSumDigits> a, b, sum;
    std::fill(a.begin() + std::ptrdiff_t(low), a.end(), char(0));
    std::fill(b.begin() + std::ptrdiff_t(low), b.end(), char(0));
    if (number) {
        // D followed by exponent - n + fraction zeros, ending at the last place.
        const std::size_t last = kSumDigits - 1 - std::size_t(zeros);
        for (std::size_t i = 0; i < n; ++i)
            a[last - (n - 1 - i)] = char(store[i] - '0');
    }
    const bool offsetNegative = hundredths < 0;
    unsigned magnitude = static_cast<unsigned>(offsetNegative ? -static_cast<long long>(hundredths) : hundredths);
    for (std::size_t at = kSumDigits - 1 - std::size_t(fraction - 2); magnitude != 0; --at, magnitude /= 10)
        b[at] = char(magnitude % 10);
    const bool numberNegative = number && negative;
    bool sumNegative = false;
    if (numberNegative == offsetNegative || !number) {
        int carry = 0;
        for (std::size_t i = kSumDigits; i-- > low;) {
            const int d = a[i] + b[i] + carry;
            sum[i] = char(d % 10);
            carry = d / 10;
        }
        sumNegative = offsetNegative;
    } else {
        // |a| - |b| or |b| - |a|, the larger first.
        const auto from = std::ptrdiff_t(low);
        const bool aLarger = !std::lexicographical_compare(a.begin() + from, a.end(), b.begin() + from, b.end());
        const std::array<char, kSumDigits> &big = aLarger ? a : b, &small = aLarger ? b : a;
        int borrow = 0;
        for (std::size_t i = kSumDigits; i-- > low;) {
            int d = big[i] - small[i] - borrow;
            borrow = d < 0;
            sum[i] = char(d + 10 * borrow);
        }
        sumNegative = aLarger ? numberNegative : offsetNegative;
    }
    std::array<char, kSumDigits + 32> text;
    char *out = text.data();
    // An exact zero is +0, whichever sign its terms had.
    if (sumNegative && std::any_of(sum.begin() + std::ptrdiff_t(low), sum.end(), [](char d) { return d != 0; }))
        *out++ = '-';
    std::size_t first = low;
    while (first + 1 < kSumDigits && sum[first] == 0)
        ++first;
    for (std::size_t i = first; i < kSumDigits; ++i)
        *out++ = char('0' + sum[i]);
    *out++ = 'e';
    *out++ = '-';
    out = std::to_chars(out, text.data() + text.size(), fraction).ptr;
    double value = 0.0;
    const auto [stop, ec] = readDecimal(text.data(), out, value);
    if (ec == std::errc::result_out_of_range)
        return ParsedNumber(overflow);
    return value;
}

} // namespace

ParsedNumber parseNumber(std::string_view text, const NumberSymbols &symbols) noexcept
{
    return parseNumber(text, symbols, DecimalShift {});
}

ParsedNumber parseNumber(std::string_view text, const NumberSymbols &symbols, DecimalShift shift) noexcept
{
    // The culture's own digits read as 0-9 where the culture has them and the
    // text is not all ASCII.
    const bool anyNative = !symbols.digits.empty()
            && std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const auto native = anyNative ? splitDigits(symbols.digits) : std::nullopt;
    const DigitReader reader(native);
    const std::string_view whole = text;
    // A report names the character at the front of `at` by its place in the
    // text as typed.
    auto fault = [&](NumberProblem problem, std::string_view at, std::size_t length = 0) {
        NumberFault f;
        f.problem = problem;
        f.offset = std::size_t(at.data() - whole.data());
        f.position = 1 + std::size_t(std::count_if(whole.begin(), whole.begin() + std::ptrdiff_t(f.offset), [](char c) {
                         return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                     }));
        f.length = length != 0 ? length : at.empty() ? 0 : characterLength(at);
        f.mayBeDecimalMark = looksLikeDecimalMark(problem, whole.substr(f.offset, f.length), symbols.decimal);
        return ParsedNumber(f);
    };
    auto without = [](NumberProblem problem) {
        NumberFault f;
        f.problem = problem;
        return ParsedNumber(f);
    };
    // Where a digit or the end belongs: a group separator there is one out of place.
    auto notADigit = [&](std::string_view at) {
        if (const std::size_t separator = match(at, symbols.group))
            return fault(NumberProblem::MisplacedGroup, at, separator);
        return fault(NumberProblem::NotADigit, at);
    };

    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return without(NumberProblem::Empty);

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
    // Whether from_chars reads the text as it stands: ASCII signs and digits,
    // a decimal full stop, no group separators.
    bool asTyped = sign.length <= 1; // a one-byte sign is an ASCII one

    // "0." + significant digits + "e" + exponent, for from_chars.
    std::array<char, kMaxDigits + 32> buf;
    buf[0] = '0';
    buf[1] = '.';
    Digits digits(buf.data() + 2);
    auto integerDigits = [&](std::string_view piece) { digits.integerRun(piece); };
    // The integer part: digit runs, separated by group separators only in
    // the culture's own grouping, so that a mistyped decimal mark is an error
    // instead of a number a thousand times larger.
    const std::size_t inner = symbols.group.empty() ? 0 : std::size_t(std::max(symbols.primaryGrouping, 0));
    const std::size_t outer = symbols.secondaryGrouping > 0 ? std::size_t(symbols.secondaryGrouping) : inner;
    Run run = reader.run(rest, integerDigits);
    asTyped = asTyped && !run.native;
    rest.remove_prefix(run.bytes);
    bool anyDigit = run.count != 0;
    std::string_view lastSeparator;
    while (inner != 0 && run.count != 0 && !rest.empty() && match(rest, symbols.decimal) == 0) {
        const std::size_t separator = match(rest, symbols.group);
        if (separator == 0)
            break;
        // The group before this separator is the first or one in the middle.
        const bool fits = !lastSeparator.empty() ? run.count == outer : run.count <= outer && run.first != '0';
        if (!fits)
            return fault(NumberProblem::MisplacedGroup, rest, separator);
        lastSeparator = rest.substr(0, separator);
        rest.remove_prefix(separator);
        asTyped = false;
        run = reader.run(rest, integerDigits);
        rest.remove_prefix(run.bytes);
    }
    if (!lastSeparator.empty() && run.count != inner)
        return fault(NumberProblem::MisplacedGroup, lastSeparator, lastSeparator.size());
    if (std::size_t n = rest.empty() ? 0 : match(rest, symbols.decimal)) {
        asTyped = asTyped && n == 1 && rest[0] == '.';
        rest.remove_prefix(n);
        const Run fraction = reader.run(rest, [&](std::string_view piece) { digits.fractionRun(piece); });
        asTyped = asTyped && !fraction.native;
        anyDigit = anyDigit || fraction.count != 0;
        rest.remove_prefix(fraction.bytes);
    }
    if (!anyDigit) {
        if (rest.empty())
            return without(NumberProblem::NoDigits);
        return notADigit(rest);
    }

    std::int64_t exponent = 0;
    if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E')) {
        const std::string_view mark = rest;
        rest.remove_prefix(1);
        const Sign exponentSign = matchSign(rest, symbols);
        asTyped = asTyped && exponentSign.length <= 1;
        rest.remove_prefix(exponentSign.length);
        if (rest.empty())
            return fault(NumberProblem::NoExponentDigits, mark, 1);
        if (!reader.startsWithDigit(rest))
            return fault(NumberProblem::NotADigit, rest);
        const Run power = reader.run(rest, [&](std::string_view piece) {
            for (const char d : piece)
                exponent = std::min(exponent * 10 + (d - '0'), kExponentLimit);
        });
        asTyped = asTyped && !power.native;
        rest.remove_prefix(power.bytes);
        if (exponentSign.negative)
            exponent = -exponent;
    }
    if (!rest.empty())
        return notADigit(rest);

    const double zero = sign.negative ? -0.0 : 0.0;
    if (shift.hundredths != 0)
        return withHundredths(sign.negative, digits, digits.point() + exponent + shift.scale, shift.hundredths);
    if (digits.isZero())
        return zero;
    const std::int64_t decimalExponent = digits.point() + exponent + shift.scale;
    // 0.D * 10^x: at least 1e309 overflows, below 1e-330 is zero.
    if (decimalExponent > 310)
        return without(NumberProblem::Overflow);
    if (decimalExponent < -330)
        return zero;

    if (asTyped && shift.scale == 0 && text.size() <= kMaxDigits) {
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
            return without(NumberProblem::Overflow);
        return zero;
    }
    // The digits were checked above; from_chars reads what they make.
    if (ec != std::errc() || end != tail)
        return fault(NumberProblem::NotADigit, text);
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

    // The significant digits, correctly rounded, and the exponent of the first.
    const FixedDigits rounded = fixedDigits(value, precision);
    const int exponent = rounded.exponent;
    std::size_t count = std::size_t(precision);
    while (count > 1 && rounded.digits[count - 1] == '0')
        --count;
    const std::string_view significant(rounded.digits.data(), count);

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
