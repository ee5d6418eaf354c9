/*
 * Turns a NumberFault into Russian sentences, as UTF-8. reportOnField is the outer call: it takes
 * the reason from russianReason and, unless the field is empty, sets the quotation from
 * quotedField on a line above it. The fault holds byte offsets, so the text passed along must be
 * the very one that was parsed.
 */
#include "text/report_texts.hpp"

#include "text/escape.hpp"

#include <cstddef>

namespace Rodtherm {

std::string russianReason(const NumberFault &fault, std::string_view text, std::string_view decimal)
{
    const std::string at = std::to_string(fault.position);
    const std::string_view found = fault.found(text);
    std::string message = "Текст не является числом: ";
    switch (fault.problem) {
    // Empty and Overflow return whole sentences, so they get neither the opening above nor the
    // separator hint below the switch.
    case NumberProblem::Empty:
        return "Поле пустое.";
    case NumberProblem::Overflow:
        return "Число выходит за пределы диапазона чисел двойной точности.";
    case NumberProblem::NoDigits:
        message += "в нём нет ни одной цифры.";
        break;
    case NumberProblem::NotADigit:
        message += "символ " + at + " (" + quotedCharacter(found, "«", "»") + ") здесь не цифра.";
        break;
    case NumberProblem::MisplacedGroup:
        message += "разделитель групп разрядов " + quotedCharacter(found, "«", "»") + " (символ " + at
                + ") стоит не на своём месте.";
        break;
    case NumberProblem::NoExponentDigits:
        message += "после «" + std::string(found) + "» (символ " + at + ") нет цифр порядка.";
        break;
    }
    if (fault.mayBeDecimalMark)
        message += " Десятичный разделитель здесь — «" + escapeControls(decimal) + "».";
    return message;
}

std::string quotedField(std::string_view text)
{
    constexpr std::size_t kQuoted = 80;
    std::size_t characters = 0;
    std::size_t cut = text.size();
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). cut ends up at the first
    // byte of the 81st character, so the excerpt never splits one: after 80 two-byte Cyrillic
    // letters it is 160. The loop runs on to the end because the report gives the total.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters == kQuoted && cut == text.size())
            cut = i;
        ++characters;
    }
    if (characters <= kQuoted)
        return "«" + escapeControls(text) + "»";
    return "«" + escapeControls(text.substr(0, cut)) + "…» (всего символов: " + std::to_string(characters) + ")";
}

FieldReport reportOnField(std::string_view caption, std::string_view text, const NumberFault &fault,
                          std::string_view decimal)
{
    FieldReport report;
    report.heading = "Не удалось прочитать поле «" + std::string(caption) + "».";
    const std::string reason = russianReason(fault, text, decimal);
    // An empty field is said to be empty; quoting «» would tell nothing.
    report.details = fault.problem == NumberProblem::Empty ? reason : "Введено: " + quotedField(text) + "\n" + reason;
    return report;
}

} // namespace Rodtherm
