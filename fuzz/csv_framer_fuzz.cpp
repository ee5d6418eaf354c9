// Any bytes, read in any sizes, frame into the same rows as the plain framer
// of tests/support/csv_framer_check.hpp frames them.
#include "support/csv_framer_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string fault = FramerCheck::check(FramerCheck::caseFrom(data, size));
    if (!fault.empty()) {
        std::fprintf(stderr, "framer differs: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
