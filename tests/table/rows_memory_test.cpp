// RowSolver after running out of memory: the command line's workers keep
// their solver when a batch fails to allocate and go on with the next one,
// which must be solved whole, never read or written out of bounds.

#include "table/rows.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Allocations of this many bytes or more fail while armed, the first
// `spare` of them excepted.
std::size_t failFrom = 0;
int spare = 0;

} // namespace

void *operator new(std::size_t size)
{
    if (failFrom != 0 && size >= failFrom && spare-- <= 0)
        throw std::bad_alloc();
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using Rodtherm::RowSpan;

struct Table {
    std::string bytes;
    std::vector<RowSpan> rows;
};

Table table(int count)
{
    Table t;
    for (int i = 0; i < count; ++i) {
        const std::string row = std::to_string(1000000 + i) + ",0.005," + std::to_string(i);
        t.rows.push_back({static_cast<std::uint32_t>(t.bytes.size()), static_cast<std::uint32_t>(row.size()),
                          static_cast<std::uint32_t>(i), Rodtherm::LineEnd::Lf, Rodtherm::RowKind::Row});
        t.bytes += row + "\n";
    }
    return t;
}

std::string solved(Rodtherm::RowSolver &solver, const Table &t)
{
    std::string out, reports;
    solver.write(t.bytes.data(), t.rows, 1, out, reports);
    EXPECT_EQ(reports, "");
    return out;
}

TEST(RowSolverMemory, GoesOnWholeAfterABatchRanOutOfMemory)
{
    const Rodtherm::CsvFormat format {Rodtherm::invariantSymbols()};
    const Table small = table(10), large = table(3000);
    Rodtherm::TableColumns fresh(format);
    Rodtherm::RowSolver reference(format, fresh);
    const std::string want = solved(reference, large);
    // Each of the solver's arrays for the large batch in turn fails.
    for (int allowed = 0; allowed < 6; ++allowed) {
        Rodtherm::TableColumns columns(format);
        Rodtherm::RowSolver solver(format, columns);
        solved(solver, small);
        failFrom = 3000 * sizeof(double);
        spare = allowed;
        std::string out, reports;
        bool ranOut = false;
        try {
            solver.write(large.bytes.data(), large.rows, 1, out, reports);
        } catch (const std::bad_alloc &) {
            ranOut = true;
        }
        failFrom = 0;
        if (ranOut) {
            EXPECT_EQ(solved(solver, large), want) << allowed;
        }
    }
}

} // namespace
