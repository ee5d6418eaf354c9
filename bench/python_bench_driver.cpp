// The C++ side of bench/python_bench.py: the batch kernel CenterTemperatures
// over the rows of a file (columns q, R, Ts of native doubles, one after the
// other) on one thread, what the ufunc calls. Prints the best nanoseconds
// per element and the sum of the results.

#include "model/batch.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: rodtherm_python_bench_driver ROWS_FILE REPEATS\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "rodtherm_python_bench_driver: cannot open '%s'\n", argv[1]);
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t n = bytes.size() / (3 * sizeof(double));
    const int repeats = std::atoi(argv[2]);
    if (n == 0 || repeats < 1) {
        std::fputs("rodtherm_python_bench_driver: no rows\n", stderr);
        return 1;
    }
    std::vector<double> columns(3 * n), out(n);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(3 * n * sizeof(double)),
              reinterpret_cast<char *>(columns.data()));
    const double *q = columns.data(), *R = q + n, *Ts = R + n;

    double best = 1e300;
    for (int k = 0; k < repeats; ++k) {
        const auto start = std::chrono::steady_clock::now();
        Rodtherm::CenterTemperatures(q, R, Ts, out.data(), n);
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / static_cast<double>(n));
    }
    double sum = 0.0;
    for (const double T : out)
        sum += T;
    std::printf("%.6f %.17g\n", best, sum);
    return 0;
}
