#include "model/batch.hpp"

#include "model/center_temperature.hpp"

namespace Rodtherm {

void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = CenterTemperature(q[i], R[i], Ts[i]);
}

void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out,
                        std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = RadialTemperature(q[i], R[i], Ts[i], r[i]);
}

} // namespace Rodtherm
