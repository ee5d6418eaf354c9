#pragma once

// What a table's first bytes say of how it is written: UTF-8 (with or
// without its byte-order mark), UTF-16 with its mark, which is read as
// UTF-8, or a zip archive, as spreadsheet files are, which is no table.
// Standard library only.

#include <optional>
#include <string>
#include <string_view>

namespace Rodtherm {

enum class TableEncoding { Utf8, Utf16LE, Utf16BE, Zip };

// Nothing while the bytes could still start any of them and more may come.
std::optional<TableEncoding> encodingOf(std::string_view head, bool atEnd);

// Why a zip archive is not read, in English.
std::string zipRefusal();

// UTF-16 to UTF-8 in pieces of any size: a code unit or a surrogate pair
// split between two pieces is completed by the next; one that is never
// completed, or a lone surrogate, is U+FFFD.
class Utf16ToUtf8
{
public:
    explicit Utf16ToUtf8(bool bigEndian)
        : bigEndian_(bigEndian)
    { }

    void decode(std::string_view bytes, std::string &out);
    void finish(std::string &out);

private:
    void put(char32_t c, std::string &out);

    bool bigEndian_;
    std::string carry_; // an odd byte
    char16_t high_ = 0; // a high surrogate waiting for its low one
};

} // namespace Rodtherm
