#pragma once

// What the suites that run rodtherm-cli as a process share: its outcome,
// words quoted for the shell, files read back whole.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace RodthermTest {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// One word for /bin/sh, whatever the text holds.
inline std::string quoted(const std::string &text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream s;
    s << file.rdbuf();
    return s.str();
}

} // namespace RodthermTest
