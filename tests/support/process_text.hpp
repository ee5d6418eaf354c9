#pragma once

// What the suites that run rodtherm-cli as a process share: its outcome,
// words quoted for the shell, files read back whole.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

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

// The program with the arguments, the input on standard input, in a
// temporary folder of its own that is removed after.
inline Result runWithInput(const std::string &program, const std::vector<std::string> &args,
                           const std::string &input = "")
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "rodtherm-cli-run-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    std::ofstream(dir / "in", std::ios::binary) << input;
    std::string command = quoted(program);
    for (const std::string &a : args)
        command += ' ' + quoted(a);
    command += " <" + quoted((dir / "in").string()) + " >" + quoted((dir / "out").string()) + " 2>"
            + quoted((dir / "err").string());
    const int raw = std::system(command.c_str());
    Result result {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
    fs::remove_all(dir);
    return result;
}

} // namespace RodthermTest
