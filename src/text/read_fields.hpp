#pragma once

// The three fields of a solve, q, R and Ts, read as the window, the page and
// rodtherm-cli read them: in order, the first that is no number stopping
// the rest.

#include "text/number_text.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace Rodtherm {

// The texts of the three fields, in the order they are read.
using FieldTexts = std::array<std::string_view, 3>;

// The fields' values, or the first field that is no number and why.
struct FieldValues {
    std::array<double, 3> values {};
    // The index of the first field that is no number; none when all are.
    std::optional<std::size_t> bad;
    NumberFault fault;

    bool ok() const noexcept { return !bad; }
};

// With a reader of one's own: `read` makes a ParsedNumber of a text.
template<class Read>
FieldValues readFieldsWith(const FieldTexts &texts, Read &&read) noexcept(noexcept(read(std::string_view())))
{
    FieldValues out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ParsedNumber number = read(texts[i]);
        if (!number) {
            out.bad = i;
            out.fault = number.fault();
            return out;
        }
        out.values[i] = number.value();
    }
    return out;
}

inline FieldValues readFields(const FieldTexts &texts, const NumberSymbols &symbols) noexcept
{
    return readFieldsWith(texts, [&](std::string_view text) noexcept { return parseNumber(text, symbols); });
}

} // namespace Rodtherm
