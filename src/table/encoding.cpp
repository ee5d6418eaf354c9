#include "table/encoding.hpp"

#include "table/reports.hpp"

namespace Rodtherm {

namespace {

constexpr std::string_view kZip = "PK\x03\x04";
constexpr std::string_view kLittle = "\xFF\xFE";
constexpr std::string_view kBig = "\xFE\xFF";

} // namespace

std::optional<TableEncoding> encodingOf(std::string_view head, bool atEnd)
{
    if (head.starts_with(kZip))
        return TableEncoding::Zip;
    if (head.starts_with(kLittle))
        return TableEncoding::Utf16LE;
    if (head.starts_with(kBig))
        return TableEncoding::Utf16BE;
    const bool couldBe = kZip.starts_with(head) || kLittle.starts_with(head) || kBig.starts_with(head);
    if (couldBe && !atEnd)
        return std::nullopt;
    return TableEncoding::Utf8;
}

std::string zipRefusal()
{
    return zipArchive(ReportLanguage::English);
}

void Utf16ToUtf8::put(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void Utf16ToUtf8::decode(std::string_view bytes, std::string &out)
{
    constexpr char32_t kReplacement = 0xFFFD;
    auto unit = [&](unsigned char a, unsigned char b) {
        const char16_t u = static_cast<char16_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a);
        if (high_ != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                put(0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (u - 0xDC00), out);
                high_ = 0;
                return;
            }
            put(kReplacement, out);
            high_ = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            high_ = u;
        else if (u >= 0xDC00 && u <= 0xDFFF)
            put(kReplacement, out);
        else
            put(u, out);
    };
    std::size_t at = 0;
    if (!carry_.empty() && !bytes.empty()) {
        unit(static_cast<unsigned char>(carry_[0]), static_cast<unsigned char>(bytes[0]));
        carry_.clear();
        at = 1;
    }
    for (; at + 1 < bytes.size(); at += 2)
        unit(static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]));
    if (at < bytes.size())
        carry_.assign(1, bytes[at]);
}

void Utf16ToUtf8::finish(std::string &out)
{
    if (high_ != 0 || !carry_.empty())
        put(0xFFFD, out);
    high_ = 0;
    carry_.clear();
}

} // namespace Rodtherm
