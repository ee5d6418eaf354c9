#pragma once

// MPFR values that free themselves, and the record of operations that must
// be exact: what the MPFR oracles of the model's tests share.

#include <mpfr.h>

namespace Rodtherm::Testing {

// Wide enough to hold every sum of the model exactly: the terms span from
// about 2^-4300 (a subnormal to the fourth power) to 2^4100.
constexpr mpfr_prec_t kExactBits = 12000;

class Real
{
public:
    explicit Real(mpfr_prec_t bits = kExactBits) { mpfr_init2(v_, bits); }
    Real(double x, mpfr_prec_t bits)
        : Real(bits)
    {
        mpfr_set_d(v_, x, MPFR_RNDN);
    }
    ~Real() { mpfr_clear(v_); }
    Real(const Real &) = delete;
    Real &operator=(const Real &) = delete;
    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }

private:
    mpfr_t v_;
};

// Operations that must be exact record any rounding here.
struct Exactness {
    bool inexact = false;
    void operator()(int ternary) { inexact = inexact || ternary != 0; }
};

} // namespace Rodtherm::Testing
