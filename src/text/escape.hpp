#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Rodtherm {

// Text as one line that cannot drive a terminal: C0 controls, DEL and bytes that are not
// UTF-8 as \xNN (e.g. \x1B, \x0A); C1 controls (U+0080-U+009F) and bidi controls (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as \uXXXX (e.g. \u202E); all else unchanged.
std::string escapeControls(std::string_view text);

// One character of a text for a report, between open and close: escaped as
// above, and named by its code point where it is not ASCII, so that a
// look-alike or an invisible one shows: "'x'", "'\uFF11', U+FF11".
std::string quotedCharacter(std::string_view character, std::string_view open, std::string_view close);

// The text in quotes for a message, as one line that cannot drive a
// terminal (escapeControls); past 80 characters it is cut, with its full
// length in bytes after it: 'abc...' (1000000 bytes).
std::string quotedExcerpt(std::string_view text, std::size_t fullLength);

} // namespace Rodtherm
