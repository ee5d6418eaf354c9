#pragma once

// Which way a temperature was found: for the tests and the benchmark, which
// watch how often the slow exact evaluation has to decide.

namespace Rodtherm {

enum class SolvePath {
    Direct, // no root search: an input not finite, or no heat with Ts at or above F's minimum
    Fast, // decided in double-double arithmetic with a proven error bound
    Exact, // decided with exact binary fractions
};

struct TracedTemperature {
    double value;
    SolvePath path;
};

// RadialTemperature(q, R, Ts, r), and how it was decided.
TracedTemperature TraceRadialTemperature(double q, double R, double Ts, double r);

} // namespace Rodtherm
