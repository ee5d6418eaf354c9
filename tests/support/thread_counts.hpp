#pragma once

// The thread counts a threaded test runs at: its own, or those listed in
// RODTHERM_TEST_THREADS (such as "1,3,16"), so that a run under a thread
// sanitizer can choose them.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace RodthermTest {

inline std::vector<unsigned> threadCounts(std::initializer_list<unsigned> defaults)
{
    const char *listed = std::getenv("RODTHERM_TEST_THREADS");
    if (listed == nullptr || *listed == '\0')
        return defaults;
    std::vector<unsigned> counts;
    std::istringstream in(listed);
    for (std::string item; std::getline(in, item, ',');) {
        const unsigned long count = std::strtoul(item.c_str(), nullptr, 10);
        if (count == 0 || count > 256) {
            // A typing error must not pass as a run at other counts.
            std::fprintf(stderr, "RODTHERM_TEST_THREADS: '%s' is not a list of counts from 1 to 256\n", listed);
            std::abort();
        }
        counts.push_back(static_cast<unsigned>(count));
    }
    return counts;
}

} // namespace RodthermTest
