#pragma once

// Error-free sums and products, and every bound derived for them, hold when
// doubles round to nearest; a caller may have set another mode.

#include <cfenv>

namespace Rodtherm {

// For its scope, doubles round to nearest; the caller's mode comes back.
class NearestRounding
{
public:
    NearestRounding() noexcept
        : saved(std::fegetround())
    {
        if (saved != FE_TONEAREST)
            std::fesetround(FE_TONEAREST);
    }
    ~NearestRounding()
    {
        if (saved != FE_TONEAREST)
            std::fesetround(saved);
    }
    NearestRounding(const NearestRounding &) = delete;
    NearestRounding &operator=(const NearestRounding &) = delete;

private:
    int saved;
};

} // namespace Rodtherm
