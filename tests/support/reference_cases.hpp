#pragma once

// The reference cases, typed once: each front end's suite runs those that
// test its own wiring (text in, the solve, text out) on them.

#include <limits>
#include <ostream>

namespace RodthermTest {

struct ReferenceCase {
    const char *name;
    const char *q, *R, *Ts; // as typed in the C locale
    double T0; // the correctly rounded centre temperature
    bool stated; // T0 holds it (NaN included); else only an oracle gives it
    const char *shown; // at 15 significant digits, as the window and rodtherm-cli write it
};

inline constexpr double kNoRoot = std::numeric_limits<double>::quiet_NaN();

// clang-format off
inline constexpr ReferenceCase kReferenceCases[] = {
        {"AllZero", "0", "0", "0", 0.0, true, "0"},
        {"Reference500", "100000000", "0.005", "500", 500.00000499999976, true, "500.000005"},
        {"Reference0", "100000000", "0.005", "0", 6.938783308092189, true, "6.93878330809219"},
        {"Reference600", "1000000000", "0.004", "600", 600.0000185185173, true, "600.000018518517"},
        {"NoHeatOne", "0", "0", "1", 1.0, true, "1"},
        {"NoHeatMilli", "0", "0", "0.001", 0.001, true, "0.001"},
        {"Heat30", "30", "1", "0", 1.087968967904934, true, "1.08796896790493"},
        {"Heat31", "31", "1", "0", 1.1195619484815567, true, "1.11956194848156"},
        {"HeatBelowSlotJump", "0.0547", "1", "0", 0.0020798499475620357, true, "0.00207984994756204"},
        {"HeatAboveSlotJump", "0.0548", "1", "0", 0.0020836522363896037, true, "0.0020836522363896"},
        {"TinyHeat", "1e-12", "1", "0", 3.802281368821293e-14, true, "3.80228136882129E-14"},
        {"NoHeatMinusOne", "0", "0", "-1", -1.0, true, "-1"},
        {"NegativeSurface", "100000000", "0.005", "-500", 0.0, false, "-500.000005"},
        {"NoHeatBelowMinimum", "0", "0", "-10", -10.0, true, "-10"},
        {"HeatSinkTooStrong", "-100000000", "0.001", "0", kNoRoot, true, "NaN"},
        {"NaNPower", "NaN", "0.005", "500", kNoRoot, true, "NaN"},
};
// clang-format on

inline void PrintTo(const ReferenceCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace RodthermTest
