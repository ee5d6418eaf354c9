#pragma once

// What the window and the page say, in Russian, about a field that does not
// read. Standard library only, so that both share it.

#include "text/number_text.hpp"

#include <string>
#include <string_view>

namespace Rodtherm {

// Why the text is no number: «Поле пустое.», «Текст не является числом:
// символ 2 («.») здесь не цифра. Десятичный разделитель здесь — «,».», or
// that it is beyond the range of double. decimal is the culture's separator.
std::string russianReason(const NumberFault &fault, std::string_view text, std::string_view decimal);

// The text in «» as one line that cannot reorder or hide the report:
// controls escaped; past 80 characters an excerpt with the length.
std::string quotedField(std::string_view text);

// A report on the field its caption names: the heading, and the details,
// which quote what was typed unless the field is empty.
struct FieldReport {
    std::string heading;
    std::string details;
};
FieldReport reportOnField(std::string_view caption, std::string_view text, const NumberFault &fault,
                          std::string_view decimal);

} // namespace Rodtherm
