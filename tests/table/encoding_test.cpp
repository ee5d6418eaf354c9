// How a table is written, told by its first bytes: UTF-16 with its mark is
// read as the same table in UTF-8 (the compiler's own u"" literals are the
// oracle), split anywhere, surrogate pairs too; a zip archive, as .xlsx and
// .ods files are, is refused with what to do. The command and the stream.

#include "support/process_text.hpp"
#include "table/encoding.hpp"
#include "table/stream.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string utf16(std::u16string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

struct Encoded {
    const char *name;
    std::string input;
    std::string out; // UTF-8, with the mark where the input had one
    int status;
};

void PrintTo(const Encoded &e, std::ostream *os)
{
    *os << e.name;
}

const std::string kMark = "\xEF\xBB\xBF";
const std::string kT0 = "500.000005";

const Encoded kCases[] = {
        {"LittleEndian", utf16(u"q,R,Ts\r\n1e8,0.005,500\r\n", false),
         kMark + "q,R,Ts,T0\r\n1e8,0.005,500," + kT0 + "\r\n", 0},
        {"BigEndian", utf16(u"q,R,Ts\n1e8,0.005,500\n", true), kMark + "q,R,Ts,T0\n1e8,0.005,500," + kT0 + "\n", 0},
        {"ExcelUnicodeTextWithTabs", utf16(u"id\tq\tR [мм]\tTs\r\nстержень 😀\t1e8\t5\t500\r\n", false),
         kMark + "id\tq\tR [мм]\tTs\tT0 [°C]\r\nстержень 😀\t1e8\t5\t500\t" + kT0 + "\r\n", 0},
        {"LoneSurrogateIsReplaced", utf16(u"id,q,R,Ts\n\xD800x,1e8,0.005,500\n", false),
         kMark + "id,q,R,Ts,T0\n\xEF\xBF\xBDx,1e8,0.005,500," + kT0 + "\n", 0},
        {"Utf8AsToday", "q,R,Ts\n1e8,0.005,500\n", "q,R,Ts,T0\n1e8,0.005,500," + kT0 + "\n", 0},
        {"ShorterThanASignature", "P", "P,\n", 1},
        {"ZipArchive", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml", "", 2},
};

class Encodings : public ::testing::TestWithParam<Encoded>
{
};

const std::string kZipRefusal = "it is a zip archive, as .xlsx and .ods spreadsheet files are, not CSV text: save it "
                                "as CSV from the spreadsheet (File, Save As, CSV) and give that file";

TEST_P(Encodings, AreReadAsUtf8OrRefused)
{
    const Encoded &e = GetParam();
    std::string pattern = (fs::temp_directory_path() / "rodtherm-encodings-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    std::ofstream(dir / "table.csv", std::ios::binary) << e.input;
    const std::string command = RodthermTest::quoted(RODTHERM_CLI) + " --csv "
            + RodthermTest::quoted((dir / "table.csv").string()) + " >" + RodthermTest::quoted((dir / "out").string())
            + " 2>" + RodthermTest::quoted((dir / "err").string());
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, e.status);
    EXPECT_EQ(RodthermTest::slurp(dir / "out"), e.out);
    if (e.status == 2) {
        EXPECT_EQ(RodthermTest::slurp(dir / "err"),
                  "rodtherm-cli: the table in '" + (dir / "table.csv").string() + "' is not read: " + kZipRefusal
                          + "\n");
    }
    fs::remove_all(dir);

    Rodtherm::CsvFormat format;
    format.symbols = Rodtherm::invariantSymbols();
    format.sniffDelimiter = true;
    for (const std::size_t piece : {std::size_t {1}, std::size_t {3}, e.input.size() + 1}) {
        Rodtherm::CsvStream stream(format);
        std::string out, reports;
        for (std::size_t i = 0; i < e.input.size(); i += piece)
            stream.feed(std::string_view(e.input).substr(i, piece), out, reports);
        const Rodtherm::StreamEnd end = stream.finish(out, reports);
        EXPECT_EQ(out, e.out) << "in pieces of " << piece;
        EXPECT_EQ(end.refusal, e.status == 2 ? kZipRefusal : "") << "in pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Encodings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Encoded> &info) { return info.param.name; });

} // namespace
