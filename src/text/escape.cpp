#include "text/escape.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Rodtherm {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

void appendByte(std::string &out, unsigned char byte)
{
    out += "\\x";
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0xF];
}

void appendCodePoint(std::string &out, std::uint32_t cp)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hexDigits[(cp >> shift) & 0xF];
}

bool isEscapedCodePoint(std::uint32_t cp)
{
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E)
            || (cp >= 0x2066 && cp <= 0x2069);
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text[i] (overlong forms,
// surrogates and code points beyond U+10FFFF are not), or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i, std::uint32_t &cp)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if (!isContinuation(byte))
            return 0;
        cp = (cp << 6) | (byte & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string escapeControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                appendByte(out, byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t length = sequenceLength(text, i, cp);
        if (length == 0) {
            // One byte at a time, so that the next well-formed sequence still reads.
            appendByte(out, byte);
            ++i;
        } else {
            if (isEscapedCodePoint(cp))
                appendCodePoint(out, cp);
            else
                out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string quotedCharacter(std::string_view character, std::string_view open, std::string_view close)
{
    const std::string escaped = escapeControls(character);
    std::string out = std::string(open) + escaped + std::string(close);
    const auto lead = character.empty() ? 0u : static_cast<unsigned char>(character[0]);
    if (escaped == character && lead >= 0xC0) {
        std::uint32_t cp = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
        for (std::size_t i = 1; i < character.size(); ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
        char code[16];
        std::snprintf(code, sizeof code, ", U+%04X", static_cast<unsigned>(cp));
        out += code;
    }
    return out;
}

std::string quotedExcerpt(std::string_view text, std::size_t fullLength)
{
    constexpr std::size_t kCharacters = 80;
    // Cut before the first byte of the 81st UTF-8 character.
    std::size_t characters = 0;
    std::size_t cut = 0;
    // Bytes that are not UTF-8 still end the excerpt in time.
    for (; cut < text.size() && cut < 4 * kCharacters; ++cut) {
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 && characters++ == kCharacters)
            break;
    }
    if (cut == text.size() && fullLength == text.size())
        return "'" + escapeControls(text) + "'";
    return "'" + escapeControls(text.substr(0, cut)) + "...' (" + std::to_string(fullLength) + " bytes)";
}

} // namespace Rodtherm
