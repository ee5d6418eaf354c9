// import rodtherm: the thermal model as NumPy ufuncs, and radial profiles.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include "model/batch.hpp"
#include "model/center_temperature.hpp"
#include "model/float_batch.hpp"
#include "model/inverse.hpp"
#include "model/inverse_batch.hpp"
#include "model/sensitivities.hpp"
#include "model/temperature_rise.hpp"
#include "table_stream.hpp"

#include <algorithm>
#include <array>
#include <cfenv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// The solver overflows and takes invalid steps on purpose in handled
// intermediate results; NumPy would turn those flags into RuntimeWarnings.
// Flags raised before the loop (by NumPy's own casts) are kept.
// Only flags the loop raised are cleared (flags are never lowered inside
// it): a test of the flags is far cheaper than setting them all back, which
// rewrites the x87 environment on every call.
class FloatingPointFlagsKept
{
public:
    FloatingPointFlagsKept()
        : saved(std::fetestexcept(FE_ALL_EXCEPT))
    { }
    ~FloatingPointFlagsKept()
    {
        const int raised = std::fetestexcept(FE_ALL_EXCEPT) & ~saved;
        if (raised != 0)
            std::feclearexcept(raised);
    }
    FloatingPointFlagsKept(const FloatingPointFlagsKept &) = delete;
    FloatingPointFlagsKept &operator=(const FloatingPointFlagsKept &) = delete;

private:
    int saved;
};

// Rounding doubles to floats follows the rounding mode; the caller's (set
// through fesetround, say) must not change a float32 result, as it changes
// no float64 one.
class RoundingToNearest
{
public:
    RoundingToNearest()
        : saved(std::fegetround())
    {
        std::fesetround(FE_TONEAREST);
    }
    ~RoundingToNearest() { std::fesetround(saved); }
    RoundingToNearest(const RoundingToNearest &) = delete;
    RoundingToNearest &operator=(const RoundingToNearest &) = delete;

private:
    int saved;
};

// Ctrl-C during a long call: every few tens of milliseconds the loop takes
// the GIL for a moment and looks for SIGINT. When it came, the loop stops
// and SIGINT is raised again, so that Python's handler runs (a
// KeyboardInterrupt) as soon as the call returns. Per thread, so that a
// loop interrupted over several calls of one ufunc stops at each.
class InterruptCheck
{
public:
    // Python handles signals in its main thread only: the other threads'
    // loops never wait for the GIL here.
    static void setMainThread(unsigned long ident) { mainThread = ident; }

    // Whether the call should stop now.
    bool stop()
    {
        if (PyThread_get_thread_ident() != mainThread)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!state.interrupted && now - state.last < kInterval)
            return false;
        state.last = now;
        const PyGILState_STATE gil = PyGILState_Ensure();
        const bool signalled = PyOS_InterruptOccurred() != 0;
        // Asked while SIGINT is no longer pending, so that no handler runs here.
        state.interrupted = signalled && raisesKeyboardInterrupt();
        // Raised again in any case, for the handler to run after the call.
        if (signalled)
            PyErr_SetInterrupt();
        PyGILState_Release(gil);
        return state.interrupted;
    }

private:
    // Whether SIGINT's handler is Python's own, which raises KeyboardInterrupt
    // and so discards the call's result. Under any other handler the call
    // runs to its end, so that it never returns a half-computed result.
    static bool raisesKeyboardInterrupt()
    {
        PyObject *name = PyUnicode_FromString("_signal"); // always loaded, unlike signal
        PyObject *module = name ? PyImport_GetModule(name) : nullptr;
        Py_XDECREF(name);
        PyObject *handler = module ? PyObject_CallMethod(module, "getsignal", "i", SIGINT) : nullptr;
        PyObject *standard = module ? PyObject_GetAttrString(module, "default_int_handler") : nullptr;
        const bool raises = handler && standard && handler == standard;
        Py_XDECREF(standard);
        Py_XDECREF(handler);
        Py_XDECREF(module);
        PyErr_Clear();
        return raises;
    }

    static inline unsigned long mainThread = 0;
    static constexpr std::chrono::milliseconds kInterval {50};
    struct State {
        std::chrono::steady_clock::time_point last {};
        bool interrupted = false;
    };
    static thread_local State state;
};
thread_local InterruptCheck::State InterruptCheck::state;

// Rows go through the kernels in blocks of this many, gathered into the
// stack where the arrays are strided or of another type.
constexpr npy_intp kBlock = 256;

// A kernel: out[i] for the inputs in[k][i], contiguous doubles, i < n.
template<std::size_t N> using Kernel = void (*)(const std::array<const double *, N> &in, double *out, std::size_t n);

void centerKernel(const std::array<const double *, 3> &in, double *out, std::size_t n)
{
    Rodtherm::CenterTemperatures(in[0], in[1], in[2], out, n);
}

void radialKernel(const std::array<const double *, 4> &in, double *out, std::size_t n)
{
    Rodtherm::RadialTemperatures(in[0], in[1], in[2], in[3], out, n);
}

void riseKernel(const std::array<const double *, 3> &in, double *out, std::size_t n)
{
    Rodtherm::TemperatureRises(in[0], in[1], in[2], out, n);
}

void radialRiseKernel(const std::array<const double *, 4> &in, double *out, std::size_t n)
{
    Rodtherm::RadialTemperatureRises(in[0], in[1], in[2], in[3], out, n);
}

void heatDensityKernel(const std::array<const double *, 3> &in, double *out, std::size_t n)
{
    Rodtherm::HeatDensities(in[0], in[1], in[2], out, n);
}

void radiusKernel(const std::array<const double *, 3> &in, double *out, std::size_t n)
{
    Rodtherm::Radii(in[0], in[1], in[2], out, n);
}

void surfaceKernel(const std::array<const double *, 3> &in, double *out, std::size_t n)
{
    Rodtherm::SurfaceTemperatures(in[0], in[1], in[2], out, n);
}

// Float32 results: the root rounded to a float once, or the double result
// rounded again where that is all a function offers.
template<std::size_t N> using FloatRounding = float (*)(double x, const std::array<double, N> &in);

float centerToFloat(double x, const std::array<double, 3> &in)
{
    return Rodtherm::RoundedToFloat(x, in[0], in[1], in[2], 0.0);
}

float radialToFloat(double x, const std::array<double, 4> &in)
{
    return Rodtherm::RoundedToFloat(x, in[0], in[1], in[2], in[3]);
}

float riseToFloat(double x, const std::array<double, 3> &in)
{
    return Rodtherm::RadialTemperatureRiseToFloat(x, in[0], in[1], in[2], 0.0);
}

float radialRiseToFloat(double x, const std::array<double, 4> &in)
{
    return Rodtherm::RadialTemperatureRiseToFloat(x, in[0], in[1], in[2], in[3]);
}

// Ts from (q, R, T0) is the forward root with the heat negated.
float surfaceToFloat(double x, const std::array<double, 3> &in)
{
    return Rodtherm::RoundedToFloat(x, -in[0], in[1], in[2], 0.0);
}

float heatDensityToFloat(double x, const std::array<double, 3> &in)
{
    return Rodtherm::RadialHeatDensityToFloat(x, in[0], in[1], in[2], 0.0);
}

float radiusToFloat(double x, const std::array<double, 3> &in)
{
    return Rodtherm::RadialRadiusToFloat(x, in[0], in[1], in[2], 0.0);
}

// How a loop reads an input or writes its output of elements of type T: in
// place where contiguous, else through a block of the stack (filled once for
// a broadcast scalar, whose step is 0).
template<class T> struct Operand {
    char *data;
    npy_intp step;
    bool contiguous() const { return step == npy_intp(sizeof(T)); }
};

template<class T> void gather(const Operand<T> &a, npy_intp start, npy_intp m, T *to)
{
    const char *p = a.data + start * a.step;
    if (a.step == 0) {
        T v;
        std::memcpy(&v, p, sizeof v);
        std::fill_n(to, m, v);
        return;
    }
    if constexpr (std::is_same_v<T, double>) {
        Rodtherm::GatheredDoubles(p, a.step, to, static_cast<std::size_t>(m));
    } else {
        for (npy_intp i = 0; i < m; ++i)
            std::memcpy(to + i, p + i * a.step, sizeof(T));
    }
}

template<class T> void scatter(const T *from, npy_intp start, npy_intp m, const Operand<T> &a)
{
    char *p = a.data + start * a.step;
    for (npy_intp i = 0; i < m; ++i)
        std::memcpy(p + i * a.step, from + i, sizeof(T));
}

// The ufunc loop for float64: contiguous inputs and output go to the kernel
// as they are, the others through stack buffers, a broadcast scalar's
// filled once.
template<std::size_t N, Kernel<N> Solve>
void doubleLoop(char **args, const npy_intp *dimensions, const npy_intp *steps, void *)
{
    const FloatingPointFlagsKept flags;
    InterruptCheck interrupt;
    const npy_intp n = dimensions[0];
    alignas(64) double buffers[N + 1][kBlock];
    std::array<Operand<double>, N + 1> operands;
    for (std::size_t k = 0; k <= N; ++k)
        operands[k] = {args[k], steps[k]};
    for (std::size_t k = 0; k < N; ++k) {
        if (operands[k].step == 0 && n > 0)
            gather(operands[k], 0, std::min(kBlock, n), buffers[k]);
    }
    for (npy_intp start = 0; start < n; start += kBlock) {
        if (start != 0 && interrupt.stop())
            return;
        const npy_intp m = std::min(kBlock, n - start);
        std::array<const double *, N> in;
        for (std::size_t k = 0; k < N; ++k) {
            if (operands[k].contiguous()) {
                in[k] = reinterpret_cast<const double *>(args[k]) + start;
            } else {
                if (operands[k].step != 0)
                    gather(operands[k], start, m, buffers[k]);
                in[k] = buffers[k];
            }
        }
        const bool direct = operands[N].contiguous();
        double *out = direct ? reinterpret_cast<double *>(args[N]) + start : buffers[N];
        Solve(in, out, static_cast<std::size_t>(m));
        if (!direct)
            scatter(buffers[N], start, m, operands[N]);
    }
}

// The ufunc loop for float32: rows widened exactly into doubles, solved,
// and rounded to floats in vector code, except where the double result is
// (or may be) a float midpoint: there Round decides from the row.
template<std::size_t N, Kernel<N> Solve, FloatRounding<N> Round>
void floatLoop(char **args, const npy_intp *dimensions, const npy_intp *steps, void *)
{
    const FloatingPointFlagsKept flags;
    const RoundingToNearest nearest;
    InterruptCheck interrupt;
    const npy_intp n = dimensions[0];
    alignas(64) double buffers[N + 1][kBlock];
    alignas(64) float floats[kBlock];
    std::size_t undecided[kBlock];
    for (npy_intp start = 0; start < n; start += kBlock) {
        if (start != 0 && interrupt.stop())
            return;
        const npy_intp m = std::min(kBlock, n - start);
        std::array<const double *, N> in;
        for (std::size_t k = 0; k < N; ++k) {
            const Operand<float> a {args[k], steps[k]};
            if (a.contiguous()) {
                Rodtherm::WidenedFloats(reinterpret_cast<const float *>(args[k]) + start, buffers[k],
                                        static_cast<std::size_t>(m));
            } else {
                gather(a, start, m, floats);
                Rodtherm::WidenedFloats(floats, buffers[k], static_cast<std::size_t>(m));
            }
            in[k] = buffers[k];
        }
        Solve(in, buffers[N], static_cast<std::size_t>(m));
        const Operand<float> result {args[N], steps[N]};
        float *out = result.contiguous() ? reinterpret_cast<float *>(args[N]) + start : floats;
        const std::size_t left = Rodtherm::NearestFloats(buffers[N], out, static_cast<std::size_t>(m), undecided);
        for (std::size_t j = 0; j < left; ++j) {
            const std::size_t i = undecided[j];
            std::array<double, N> row;
            for (std::size_t k = 0; k < N; ++k)
                row[k] = buffers[k][i];
            out[i] = Round(buffers[N][i], row);
        }
        if (!result.contiguous())
            scatter(floats, start, m, result);
    }
}

// sensitivities: three inputs, three outputs, float64 only (float32 inputs
// are cast up by NumPy). Strided operands through stack buffers.
void sensitivitiesLoop(char **args, const npy_intp *dimensions, const npy_intp *steps, void *)
{
    const FloatingPointFlagsKept flags;
    InterruptCheck interrupt;
    const npy_intp n = dimensions[0];
    alignas(64) double buffers[6][kBlock];
    std::array<Operand<double>, 6> operands;
    for (std::size_t k = 0; k < 6; ++k)
        operands[k] = {args[k], steps[k]};
    for (npy_intp start = 0; start < n; start += kBlock) {
        if (start != 0 && interrupt.stop())
            return;
        const npy_intp m = std::min(kBlock, n - start);
        std::array<double *, 6> at;
        for (std::size_t k = 0; k < 6; ++k) {
            if (operands[k].contiguous()) {
                at[k] = reinterpret_cast<double *>(args[k]) + start;
            } else {
                if (k < 3)
                    gather(operands[k], start, m, buffers[k]);
                at[k] = buffers[k];
            }
        }
        Rodtherm::CenterSensitivitiesOf(at[0], at[1], at[2], at[3], at[4], at[5], static_cast<std::size_t>(m));
        for (std::size_t k = 3; k < 6; ++k) {
            if (!operands[k].contiguous())
                scatter(buffers[k], start, m, operands[k]);
        }
    }
}

char sensitivitiesTypes[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
PyUFuncGenericFunction sensitivitiesLoops[] = {sensitivitiesLoop};
void *oneNoData[] = {nullptr};

// A ufunc is its float32 and float64 loops, from a kernel and a rounding for
// float32, plus a line in PyInit__rodtherm.
char centerTypes[] = {NPY_FLOAT, NPY_FLOAT, NPY_FLOAT, NPY_FLOAT, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
char radialTypes[] = {NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,
                      NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
PyUFuncGenericFunction centerLoops[] = {floatLoop<3, centerKernel, centerToFloat>, doubleLoop<3, centerKernel>};
PyUFuncGenericFunction radialLoops[] = {floatLoop<4, radialKernel, radialToFloat>, doubleLoop<4, radialKernel>};
PyUFuncGenericFunction riseLoops[] = {floatLoop<3, riseKernel, riseToFloat>, doubleLoop<3, riseKernel>};
PyUFuncGenericFunction radialRiseLoops[]
        = {floatLoop<4, radialRiseKernel, radialRiseToFloat>, doubleLoop<4, radialRiseKernel>};
// Each float32 result is decided exactly where the double result is a float
// midpoint, as the forward ones are.
template<Kernel<3> Solve, FloatRounding<3> Round>
PyUFuncGenericFunction inverseLoops[] = {floatLoop<3, Solve, Round>, doubleLoop<3, Solve>};
void *noData[] = {nullptr, nullptr};

// The inputs both ufuncs share, for their docstrings.
#define RODTHERM_INPUTS_DOC                                                                                            \
    "q : array_like\n    Power density of the heat source, W/m^3.\n"                                                   \
    "R : array_like\n    Radius of the rod, m.\n"                                                                      \
    "Ts : array_like\n    Temperature of the rod's surface, degrees C.\n"

constexpr const char *kCenterDoc = R"(Temperature at the centre of a plutonium-dioxide fuel rod.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(
Returns
-------
T0 : ndarray or float
    Centre temperature, degrees C: the root T of F(T) = F(Ts) + q*R^2,
    F(T) = T^4 + 2.9e-06*T^3 - 0.0124*T^2 + 26.3*T, on Ts's side of F's
    minimum t* (about -1.8745): for Ts >= t* the largest real root, for
    Ts < t* the smallest. NaN where that side has no root (a heat sink
    stronger than the rod can carry) or an input is NaN or infinite. Ts
    itself, exactly, where q*R^2 = 0.

Notes
-----
A NumPy ufunc: the inputs broadcast, and out=, where=, dtype= and casting=
work as for any ufunc. The root of the equation taken exactly, rounded
once: float64 gives the same bits as the C++ function, float32 the float
nearest the exact root. Runs without the GIL; Ctrl-C stops a long call.

Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.center_temperature(1e8, 0.005, 500.0):.6f}")
500.000005
)";

constexpr const char *kRadialDoc = R"(Temperature at radius r in a plutonium-dioxide fuel rod.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(r : array_like
    Distance from the axis, m; r = 0 is the centre, r = R the surface.
    Beyond the rod (|r| > |R|) the profile is continued, the same equation
    with q*(R^2 - r^2) of the other sign: no temperature of anything, as
    the model has no material there (a heated rod gives T below Ts).

Returns
-------
T : ndarray or float
    Temperature at r, degrees C: the root T of F(T) = F(Ts) + q*(R^2 - r^2)
    on Ts's side of t* (the largest real root for Ts >= t*, the smallest
    below), NaN where that side has none or an input is NaN or infinite,
    and Ts itself where q*(R^2 - r^2) = 0.
    radial_temperature(q, R, Ts, 0) == center_temperature(q, R, Ts).

Notes
-----
A NumPy ufunc like center_temperature, rounded once: the same bits as the
C++ function for float64, the float nearest the exact root for float32.

Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.radial_temperature(1e8, 0.005, 500.0, 0.0025):.8f}")
500.00000375
)";

constexpr const char *kRiseDoc = R"(Rise of the centre temperature over the surface's, T0 - Ts.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(
Returns
-------
dT : ndarray or float
    T0 - Ts in kelvins, T0 the exact root of center_temperature's equation,
    the difference taken exactly and rounded once. NaN where
    center_temperature is NaN; 0 where q*R^2 = 0; negative for a heat sink
    (q < 0) above t*.

Notes
-----
The quantity to use for small heat: center_temperature(q, R, Ts) - Ts
subtracts two rounded doubles and loses the rise wherever it is small
against Ts (below half a unit in Ts's last place it is exactly 0, and in
float32 that is most of a physical range), while temperature_rise keeps
every digit of it down to the least subnormal. A NumPy ufunc like
center_temperature: the same bits as the C++ TemperatureRise for float64,
the float nearest the exact rise for float32.

Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.temperature_rise(1e8, 0.005, 500.0):.10e}")
4.9999997643e-06
>>> print(rodtherm.temperature_rise(1e3, 1e-4, 1000.0) > 0.0)
True
)";

constexpr const char *kRadialRiseDoc = R"(Rise of the temperature at radius r over the surface's, T - Ts.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(r : array_like
    Distance from the axis, m.

Returns
-------
dT : ndarray or float
    radial_temperature(q, R, Ts, r) - Ts taken exactly and rounded once,
    as temperature_rise: NaN where radial_temperature is, 0 where
    q*(R^2 - r^2) = 0. radial_temperature_rise(q, R, Ts, 0) ==
    temperature_rise(q, R, Ts).
)";

constexpr const char *kSensitivitiesDoc = R"(How the centre temperature moves with each input, for uncertainty work.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(
Returns
-------
dT0_dq : ndarray or float
    dT0/dq = R^2 / F'(T0), K per W/m^3.
dT0_dR : ndarray or float
    dT0/dR = 2*q*R / F'(T0), K/m.
dT0_dTs : ndarray or float
    dT0/dTs = F'(Ts) / F'(T0), dimensionless.

Each at the exact root T0 of center_temperature's equation, with
F'(T) = 4*T^3 + 8.7e-06*T^2 - 0.0248*T + 26.3, and correctly rounded.
NaN, all three, where center_temperature is NaN.

Notes
-----
A NumPy ufunc with three outputs (out= takes a tuple of three arrays), on
float64 (float32 inputs are computed in float64). A first-order variance
budget: var(T0) ~ sum of (dT0/dx)^2 var(x) over x in (q, R, Ts).

Examples
--------
>>> import rodtherm
>>> dq, dR, dTs = rodtherm.sensitivities(1e8, 0.005, 500.0)
>>> print(f"{dq:.10e} {dR:.10e} {dTs:.10f}")
4.9999996893e-14 1.9999998757e-03 0.9999999700
)";

// The inverses' shared notes, for their docstrings.
#define RODTHERM_INVERSE_NOTES                                                                                         \
    "Notes\n-----\nThe model equation F(T0) = F(Ts) + q*R^2 with F(T) = T^4 + 2.9e-06*T^3\n"                           \
    "- 0.0124*T^2 + 26.3*T, solved exactly for this unknown and rounded once.\n"                                       \
    "T0 and Ts must lie on the same side of F's minimum t* (about -1.8745).\n"                                         \
    "A NumPy ufunc like center_temperature, with the same bits as the C++\nfunction for float64.\n"

constexpr const char *kHeatDensityDoc = R"(Power density that gives a centre temperature.

Parameters
----------
R : array_like
    Radius of the rod, m.
Ts : array_like
    Temperature of the rod's surface, degrees C.
T0 : array_like
    Temperature at the centre, degrees C (e.g. a limit).

Returns
-------
q : ndarray or float
    Power density of the heat source, W/m^3: (F(T0) - F(Ts)) / R^2,
    negative for a centre cooler than the surface. NaN for R = 0, for T0
    and Ts on opposite sides of t*, or an input NaN or infinite.

)" RODTHERM_INVERSE_NOTES R"(
Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.heat_density(0.005, 500.0, 500.000005):.4e}")
1.0000e+08
)";

constexpr const char *kRadiusDoc = R"(Rod radius that gives a centre temperature.

Parameters
----------
q : array_like
    Power density of the heat source, W/m^3.
Ts : array_like
    Temperature of the rod's surface, degrees C.
T0 : array_like
    Temperature at the centre, degrees C (e.g. a limit).

Returns
-------
R : ndarray or float
    Radius of the rod, m, at least 0: sqrt((F(T0) - F(Ts)) / q). NaN where
    that is not real (e.g. T0 below Ts with q > 0), for q = 0, for T0 and
    Ts on opposite sides of t*, or an input NaN or infinite.

)" RODTHERM_INVERSE_NOTES R"(
Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.radius(1e8, 500.0, 500.000005):.6f}")
0.005000
)";

constexpr const char *kSurfaceDoc = R"(Surface temperature that gives a centre temperature.

Parameters
----------
q : array_like
    Power density of the heat source, W/m^3.
R : array_like
    Radius of the rod, m.
T0 : array_like
    Temperature at the centre, degrees C (e.g. a limit).

Returns
-------
Ts : ndarray or float
    Temperature of the rod's surface, degrees C: the root of
    F(Ts) = F(T0) - q*R^2 on T0's side of t*. NaN where none exists (the
    right-hand side below F's least value) or an input is NaN or infinite.

)" RODTHERM_INVERSE_NOTES R"(
Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.surface_temperature(1e8, 0.005, 500.000005):.6f}")
500.000000
)";

constexpr const char *kProfileDoc = R"(profile(q, R, Ts, n)
--

Temperatures across a rod from the centre to the surface.

Parameters
----------
q : float or array_like
    Power density of the heat source, W/m^3.
R : float or array_like
    Radius of the rod, m.
Ts : float or array_like
    Temperature of the rod's surface, degrees C.
n : int
    Number of steps, at least 1 (an integer; a bool is refused).

Returns
-------
r : ndarray
    n + 1 radii in m: |R|*i/n for i = 0 .. n, the last exactly |R|.
T : ndarray
    radial_temperature(q, R, Ts, r) at each radius, degrees C.

For scalars, the rows of `rodtherm-cli --profile n q R Ts`, as numbers:
both of shape (n + 1,). Arrays broadcast against each other as in a ufunc,
one profile per rod: with q, R and Ts broadcasting to shape S, r and T have
shape S + (n + 1,), and r[i], T[i] are the profile of rod i.

Examples
--------
>>> import rodtherm
>>> r, T = rodtherm.profile(1e8, 0.005, 500.0, 4)
>>> r
array([0.     , 0.00125, 0.0025 , 0.00375, 0.005  ])
>>> r, T = rodtherm.profile([1e8, 2e8, 4e8], 0.005, 500.0, 4)
>>> T.shape
(3, 5)
)";

// An input of profile as a float64 array, cast safely (ints and floats, not
// strings or complex numbers).
PyArrayObject *asDoubles(PyObject *value, const char *name)
{
    PyObject *array = PyArray_FROM_O(value);
    if (!array)
        return nullptr;
    PyArray_Descr *type = PyArray_DescrFromType(NPY_DOUBLE);
    if (!PyArray_CanCastArrayTo(reinterpret_cast<PyArrayObject *>(array), type, NPY_SAFE_CASTING)) {
        PyErr_Format(PyExc_TypeError, "profile: %s must be a real number or an array of them, not %R", name,
                     reinterpret_cast<PyObject *>(PyArray_DESCR(reinterpret_cast<PyArrayObject *>(array))));
        Py_DECREF(type);
        Py_DECREF(array);
        return nullptr;
    }
    // FromAny takes the reference to type.
    PyObject *doubles = PyArray_FromAny(array, type, 0, 0, NPY_ARRAY_CARRAY_RO, nullptr);
    Py_DECREF(array);
    return reinterpret_cast<PyArrayObject *>(doubles);
}

// The rows of one profile: radii and temperatures at n + 1 points; false if
// interrupted.
bool profileRows(double q, double R, double Ts, npy_intp n, double *r, double *T, InterruptCheck &interrupt)
{
    alignas(64) double qs[kBlock], Rs[kBlock], Tss[kBlock];
    std::fill_n(qs, kBlock, q);
    std::fill_n(Rs, kBlock, R);
    std::fill_n(Tss, kBlock, Ts);
    for (npy_intp start = 0; start <= n; start += kBlock) {
        if (interrupt.stop())
            return false;
        const npy_intp m = std::min(kBlock, n + 1 - start);
        for (npy_intp i = 0; i < m; ++i)
            r[start + i] = Rodtherm::ProfileRadius(R, start + i, n);
        Rodtherm::RadialTemperatures(qs, Rs, Tss, r + start, T + start, static_cast<std::size_t>(m));
    }
    return true;
}

PyObject *profile(PyObject *, PyObject *args, PyObject *kwargs)
{
    static const char *keywords[] = {"q", "R", "Ts", "n", nullptr};
    PyObject *qObject = nullptr, *RObject = nullptr, *TsObject = nullptr, *nObject = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO:profile", const_cast<char **>(keywords), &qObject, &RObject,
                                     &TsObject, &nObject))
        return nullptr;
    // A count: an integer, not a bool (True is no number of steps) nor a float.
    if (PyBool_Check(nObject) || (PyArray_IsScalar(nObject, Bool))) {
        PyErr_SetString(PyExc_TypeError, "profile: n must be an integer count of steps, not a bool");
        return nullptr;
    }
    PyObject *index = PyNumber_Index(nObject);
    if (!index)
        return nullptr;
    const Py_ssize_t n = PyLong_AsSsize_t(index);
    Py_DECREF(index);
    if (n == -1 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_OverflowError, "profile: n is too large");
        }
        return nullptr;
    }
    if (n < 1) {
        PyErr_Format(PyExc_ValueError, "profile: n must be at least 1, not %zd", n);
        return nullptr;
    }
    if (n >= NPY_MAX_INTP) {
        PyErr_SetString(PyExc_OverflowError, "profile: n is too large");
        return nullptr;
    }
    PyArrayObject *inputs[3] = {asDoubles(qObject, "q"), nullptr, nullptr};
    if (inputs[0])
        inputs[1] = asDoubles(RObject, "R");
    if (inputs[1])
        inputs[2] = asDoubles(TsObject, "Ts");
    PyObject *result = nullptr;
    PyObject *radii = nullptr;
    PyObject *temperatures = nullptr;
    PyArrayMultiIterObject *rods = nullptr;
    if (inputs[2])
        rods = reinterpret_cast<PyArrayMultiIterObject *>(PyArray_MultiIterNew(3, inputs[0], inputs[1], inputs[2]));
    if (rods) {
        // One profile per broadcast rod: shape (*broadcast shape, n + 1).
        const int nd = rods->nd;
        if (nd + 1 > NPY_MAXDIMS) {
            PyErr_SetString(PyExc_ValueError, "profile: q, R and Ts have too many dimensions");
        } else {
            npy_intp shape[NPY_MAXDIMS];
            for (int k = 0; k < nd; ++k)
                shape[k] = rods->dimensions[k];
            shape[nd] = n + 1;
            radii = PyArray_SimpleNew(nd + 1, shape, NPY_DOUBLE);
            temperatures = radii ? PyArray_SimpleNew(nd + 1, shape, NPY_DOUBLE) : nullptr;
        }
    }
    if (temperatures) {
        auto *r = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(radii)));
        auto *T = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(temperatures)));
        // The rods' inputs first, so that the solve runs without the GIL.
        const npy_intp count = rods->size;
        std::vector<std::array<double, 3>> rod;
        try {
            rod.resize(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc &) {
            PyErr_NoMemory();
        }
        if (!PyErr_Occurred()) {
            for (npy_intp k = 0; k < count; ++k) {
                for (int j = 0; j < 3; ++j)
                    std::memcpy(&rod[std::size_t(k)][std::size_t(j)], PyArray_MultiIter_DATA(rods, j), sizeof(double));
                PyArray_MultiIter_NEXT(rods);
            }
            bool finished = true;
            Py_BEGIN_ALLOW_THREADS;
            InterruptCheck interrupt;
            const FloatingPointFlagsKept flags;
            for (npy_intp k = 0; k < count && finished; ++k)
                finished = profileRows(rod[std::size_t(k)][0], rod[std::size_t(k)][1], rod[std::size_t(k)][2], n,
                                       r + k * (n + 1), T + k * (n + 1), interrupt);
            Py_END_ALLOW_THREADS;
            if (!finished)
                PyErr_CheckSignals();
            if (!PyErr_Occurred())
                result = Py_BuildValue("(OO)", radii, temperatures);
        }
    }
    Py_XDECREF(radii);
    Py_XDECREF(temperatures);
    Py_XDECREF(rods);
    for (PyArrayObject *input : inputs)
        Py_XDECREF(input);
    return result;
}

PyMethodDef methods[] = {
        {"profile", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(profile)), METH_VARARGS | METH_KEYWORDS,
         kProfileDoc},
        {nullptr, nullptr, 0, nullptr},
};

constexpr const char *kModuleDoc = R"(Centre temperature of a plutonium-dioxide fuel rod, for NumPy.

center_temperature(q, R, Ts) and radial_temperature(q, R, Ts, r) are NumPy
ufuncs over the same solver as the Rodtherm window and rodtherm-cli, so they
broadcast and work unchanged on dask arrays, xarray and pandas objects.
profile(q, R, Ts, n) gives the rows of rodtherm-cli --profile.
temperature_rise(q, R, Ts) and radial_temperature_rise(q, R, Ts, r) give the
rise over the surface, T - Ts, exactly rounded: the quantity for small heat.
sensitivities(q, R, Ts) gives dT0/dq, dT0/dR and dT0/dTs at the exact root.
heat_density(R, Ts, T0), radius(q, Ts, T0) and surface_temperature(q, R, T0)
solve the same equation for the other unknowns, e.g. the power that keeps the
centre at a limit.

Units: q in W/m^3, R and r in m, Ts and the results in degrees C.
)";

PyModuleDef moduleDef = {
        PyModuleDef_HEAD_INIT, "rodtherm._rodtherm", kModuleDoc, -1, methods, nullptr, nullptr, nullptr, nullptr,
};

int addUfunc(PyObject *module, PyUFuncGenericFunction *loops, char *types, int nin, const char *name, const char *doc)
{
    PyObject *ufunc = PyUFunc_FromFuncAndData(loops, noData, types, 2, nin, 1, PyUFunc_None, name, doc, 0);
    if (!ufunc)
        return -1;
    if (PyModule_AddObject(module, name, ufunc) < 0) {
        Py_DECREF(ufunc);
        return -1;
    }
    return 0;
}

int addSensitivities(PyObject *module)
{
    PyObject *ufunc = PyUFunc_FromFuncAndData(sensitivitiesLoops, oneNoData, sensitivitiesTypes, 1, 3, 3, PyUFunc_None,
                                              "sensitivities", kSensitivitiesDoc, 0);
    if (!ufunc)
        return -1;
    if (PyModule_AddObject(module, "sensitivities", ufunc) < 0) {
        Py_DECREF(ufunc);
        return -1;
    }
    return 0;
}

} // namespace

PyMODINIT_FUNC PyInit__rodtherm()
{
    import_array();
    import_umath();
    PyObject *module = PyModule_Create(&moduleDef);
    if (!module)
        return nullptr;
    // NumPy has loaded threading, normally from the main thread; failing
    // that, the importing thread stands for it.
    unsigned long mainThread = PyThread_get_thread_ident();
    PyObject *threadingName = PyUnicode_FromString("threading");
    PyObject *threading = threadingName ? PyImport_GetModule(threadingName) : nullptr;
    PyObject *main = threading ? PyObject_CallMethod(threading, "main_thread", nullptr) : nullptr;
    PyObject *ident = main ? PyObject_GetAttrString(main, "ident") : nullptr;
    if (ident && PyLong_Check(ident))
        mainThread = PyLong_AsUnsignedLong(ident);
    Py_XDECREF(ident);
    Py_XDECREF(main);
    Py_XDECREF(threading);
    Py_XDECREF(threadingName);
    PyErr_Clear();
    InterruptCheck::setMainThread(mainThread);
    if (addUfunc(module, centerLoops, centerTypes, 3, "center_temperature", kCenterDoc) < 0
        || addUfunc(module, radialLoops, radialTypes, 4, "radial_temperature", kRadialDoc) < 0
        || addUfunc(module, riseLoops, centerTypes, 3, "temperature_rise", kRiseDoc) < 0
        || addUfunc(module, radialRiseLoops, radialTypes, 4, "radial_temperature_rise", kRadialRiseDoc) < 0
        || addUfunc(module, inverseLoops<heatDensityKernel, heatDensityToFloat>, centerTypes, 3, "heat_density",
                    kHeatDensityDoc)
                < 0
        || addUfunc(module, inverseLoops<radiusKernel, radiusToFloat>, centerTypes, 3, "radius", kRadiusDoc) < 0
        || addUfunc(module, inverseLoops<surfaceKernel, surfaceToFloat>, centerTypes, 3, "surface_temperature",
                    kSurfaceDoc)
                < 0
        || addSensitivities(module) < 0 || addTableStream(module) < 0
        || PyModule_AddStringConstant(module, "__version__", RODTHERM_VERSION) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
