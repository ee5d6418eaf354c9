// The C++ functions the module wraps, over raw doubles: reads rows of three
// (center) or four (radial) native doubles from standard input and writes
// one double a row to standard output.

#include "model/center_temperature.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const bool radial = argc == 2 && std::strcmp(argv[1], "radial") == 0;
    if (argc != 2 || (!radial && std::strcmp(argv[1], "center") != 0)) {
        std::fputs("usage: rodtherm_driver center|radial < rows > results\n", stderr);
        return 2;
    }
    const std::size_t width = radial ? 4 : 3;
    double row[4];
    while (std::fread(row, sizeof(double), width, stdin) == width) {
        const double T = radial ? Rodtherm::RadialTemperature(row[0], row[1], row[2], row[3])
                                : Rodtherm::CenterTemperature(row[0], row[1], row[2]);
        std::fwrite(&T, sizeof T, 1, stdout);
    }
    return std::ferror(stdin) || std::fflush(stdout) != 0 ? 1 : 0;
}
