#pragma once

// The rows the batch kernel is tested on, in families: the families of the
// scalar tests, plus the inputs that decide the vector path's rounding test.
// Shared by the native tests and the page's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <span>
#include <vector>

namespace Rodtherm::Testing {

struct Rows {
    std::vector<double> q, R, Ts, r;
    void add(double q_, double R_, double Ts_, double r_)
    {
        q.push_back(q_);
        R.push_back(R_);
        Ts.push_back(Ts_);
        r.push_back(r_);
    }
    std::size_t size() const { return q.size(); }
};

struct Family {
    const char *name;
    int count;
    // The least shares of rows that the quick test, and the vector code in
    // all, must certify themselves.
    double quickShare;
    double certifiedShare;
    std::function<void(std::mt19937_64 &, Rows &)> draw;
};

void PrintTo(const Family &f, std::ostream *os);

// Every family, in a fixed order.
std::span<const Family> batchFamilies();

// The family's rows, from a seed of the caller's own.
Rows drawn(const Family &family, std::uint64_t seed);

} // namespace Rodtherm::Testing
