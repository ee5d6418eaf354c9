// The framer against the plain framer of support/csv_framer_check.hpp on
// the fuzzer's seed cases and on seeded random ones, so that a change that
// breaks them fails here too, without a fuzzing build.
#include "support/csv_framer_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::string check(const std::vector<std::uint8_t> &bytes)
{
    return FramerCheck::check(FramerCheck::caseFrom(bytes.data(), bytes.size()));
}

TEST(CsvFramerReplay, SeedCases)
{
    int cases = 0;
    for (const auto &entry : std::filesystem::directory_iterator(RODTHERM_FRAMER_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        EXPECT_EQ(check(bytes), "") << entry.path();
        ++cases;
    }
    EXPECT_GE(cases, 20);
}

TEST(CsvFramerReplay, RandomCases)
{
    // Bytes that mean something to the framer, and a few that do not.
    const std::string alphabet = "\"\"\",,;\n\n\r# \t5x\xEF\xBB\xBF";
    std::mt19937 rng(20261220);
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::uint8_t> bytes;
        const int length = std::uniform_int_distribution<int>(0, 60)(rng);
        for (int i = 0; i < length; ++i) {
            if (rng() % 400 == 0) {
                bytes.push_back(1); // a run of about a line's cap
                bytes.push_back(static_cast<std::uint8_t>(rng()));
            } else {
                bytes.push_back(static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]));
            }
        }
        for (int i = 0; i < 7; ++i)
            bytes.push_back(static_cast<std::uint8_t>(rng()));
        const std::string fault = check(bytes);
        ASSERT_EQ(fault, "") << "case " << n;
    }
}

// Long runs of short lines, which the framer counts a block at a time:
// quotes, CRLF and the limits fall anywhere in and across the blocks.
TEST(CsvFramerReplay, ManyShortLines)
{
    std::mt19937 rng(1220);
    const std::vector<std::string> lines = {"1e8,0.005,500", "5,5,5\r", "", "# c", "x", "12345678901234567890,1,2"};
    for (int n = 0; n < 400; ++n) {
        FramerCheck::Case c;
        c.text = "q,R,Ts\n";
        const std::size_t size = std::uniform_int_distribution<std::size_t>(100, 6000)(rng);
        while (c.text.size() < size) {
            c.text += lines[rng() % lines.size()];
            c.text += rng() % 150 == 0 ? "\"" : "\n";
        }
        c.how.linesEvery = 1 + rng() % 2;
        c.how.maxLines = 1 + rng() % (n % 2 ? 20 : 600);
        c.how.maxBytes = 1 + rng() % (n % 3 ? 300 : 8000);
        c.how.reads = {1 + rng() % 5000, 1 + rng() % 300};
        ASSERT_EQ(FramerCheck::check(c), "") << "case " << n;
    }
}

} // namespace
