#pragma once

#include "cli/csv.hpp"
#include "cli/output.hpp"

#include <string>
#include <string_view>

// What solveCsv writes for a source, kept whole.
struct SolvedCsv {
    Rodtherm::CsvEnd end;
    std::string out;
    std::string err;
};

inline SolvedCsv solveWhole(const Rodtherm::ByteSource &in, const Rodtherm::CsvFormat &format, unsigned threads,
                            int fd = -1)
{
    SolvedCsv run;
    run.end = Rodtherm::solveCsv(
            in,
            [&](std::string_view bytes) {
                run.out.append(bytes);
                return true;
            },
            [&](std::string_view bytes) {
                run.err.append(bytes);
                return true;
            },
            format, threads, nullptr, {}, fd);
    return run;
}
