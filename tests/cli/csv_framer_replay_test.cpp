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

} // namespace
