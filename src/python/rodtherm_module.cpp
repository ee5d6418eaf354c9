// import rodtherm: the thermal model as NumPy ufuncs, and radial profiles.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include "model/center_temperature.hpp"
#include "model/inverse.hpp"

#include <cfenv>
#include <utility>

namespace {

// The solver overflows and takes invalid steps on purpose in handled
// intermediate results; NumPy would turn those flags into RuntimeWarnings.
// Flags raised before the loop (by NumPy's own casts) are kept.
class FloatingPointFlagsKept
{
public:
    FloatingPointFlagsKept() { std::fegetexceptflag(&saved, FE_ALL_EXCEPT); }
    ~FloatingPointFlagsKept() { std::fesetexceptflag(&saved, FE_ALL_EXCEPT); }
    FloatingPointFlagsKept(const FloatingPointFlagsKept &) = delete;
    FloatingPointFlagsKept &operator=(const FloatingPointFlagsKept &) = delete;

private:
    std::fexcept_t saved {};
};

template<typename T> T load(const char *p)
{
    return *reinterpret_cast<const T *>(p);
}

// One loop for every arity: inputs 0 .. N-1, the output N. Float32 rows are
// widened exactly, solved in double and rounded once.
template<typename T, auto Function, std::size_t... I>
void solveRows(char **args, npy_intp n, const npy_intp *steps, std::index_sequence<I...>)
{
    constexpr std::size_t out = sizeof...(I);
    for (npy_intp i = 0; i < n; ++i)
        *reinterpret_cast<T *>(args[out] + i * steps[out])
                = static_cast<T>(Function(static_cast<double>(load<T>(args[I] + i * steps[I]))...));
}

template<typename T, auto Function, std::size_t N>
void ufuncLoop(char **args, const npy_intp *dimensions, const npy_intp *steps, void *)
{
    const FloatingPointFlagsKept flags;
    solveRows<T, Function>(args, dimensions[0], steps, std::make_index_sequence<N>());
}

PyUFuncGenericFunction centerLoops[]
        = {ufuncLoop<float, Rodtherm::CenterTemperature, 3>, ufuncLoop<double, Rodtherm::CenterTemperature, 3>};
char centerTypes[] = {NPY_FLOAT, NPY_FLOAT, NPY_FLOAT, NPY_FLOAT, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
PyUFuncGenericFunction radialLoops[]
        = {ufuncLoop<float, Rodtherm::RadialTemperature, 4>, ufuncLoop<double, Rodtherm::RadialTemperature, 4>};
char radialTypes[] = {NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,  NPY_FLOAT,
                      NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
PyUFuncGenericFunction heatDensityLoops[]
        = {ufuncLoop<float, Rodtherm::HeatDensity, 3>, ufuncLoop<double, Rodtherm::HeatDensity, 3>};
PyUFuncGenericFunction radiusLoops[] = {ufuncLoop<float, Rodtherm::Radius, 3>, ufuncLoop<double, Rodtherm::Radius, 3>};
PyUFuncGenericFunction surfaceLoops[]
        = {ufuncLoop<float, Rodtherm::SurfaceTemperature, 3>, ufuncLoop<double, Rodtherm::SurfaceTemperature, 3>};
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
    Centre temperature, degrees C: the largest real root T of
    F(T) = F(Ts) + q*R^2 with F(T) = T^4 + 2.9e-06*T^3 - 0.0124*T^2 + 26.3*T.
    NaN where no real root exists or an input is NaN or infinite.

Notes
-----
A NumPy ufunc: the inputs broadcast, and out=, where=, dtype= and casting=
work as for any ufunc. float64 gives the same bits as the C++ function;
float32 is solved in float64 and rounded once. Runs without the GIL.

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

Returns
-------
T : ndarray or float
    Temperature at r, degrees C: the largest real root T of
    F(T) = F(Ts) + q*(R^2 - r^2), NaN where none exists or an input is NaN
    or infinite. radial_temperature(q, R, Ts, 0) == center_temperature(q, R, Ts).

Notes
-----
A NumPy ufunc like center_temperature, with the same bits as the C++
function for float64.

Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.radial_temperature(1e8, 0.005, 500.0, 0.0025):.8f}")
500.00000375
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
q : float
    Power density of the heat source, W/m^3.
R : float
    Radius of the rod, m.
Ts : float
    Temperature of the rod's surface, degrees C.
n : int
    Number of steps, at least 1.

Returns
-------
r : ndarray
    n + 1 radii in m: |R|*i/n for i = 0 .. n, the last exactly |R|.
T : ndarray
    radial_temperature(q, R, Ts, r) at each radius, degrees C.

The rows of `rodtherm-cli --profile n q R Ts`, as numbers.

Examples
--------
>>> import rodtherm
>>> r, T = rodtherm.profile(1e8, 0.005, 500.0, 4)
>>> r
array([0.     , 0.00125, 0.0025 , 0.00375, 0.005  ])
)";

PyObject *profile(PyObject *, PyObject *args, PyObject *kwargs)
{
    static const char *keywords[] = {"q", "R", "Ts", "n", nullptr};
    double q = 0.0, R = 0.0, Ts = 0.0;
    Py_ssize_t n = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dddn:profile", const_cast<char **>(keywords), &q, &R, &Ts, &n))
        return nullptr;
    if (n < 1) {
        PyErr_Format(PyExc_ValueError, "profile: n must be at least 1, not %zd", n);
        return nullptr;
    }
    if (n >= NPY_MAX_INTP) {
        PyErr_SetString(PyExc_OverflowError, "profile: n is too large");
        return nullptr;
    }
    npy_intp size = n + 1;
    PyObject *radii = PyArray_SimpleNew(1, &size, NPY_DOUBLE);
    if (!radii)
        return nullptr;
    PyObject *temperatures = PyArray_SimpleNew(1, &size, NPY_DOUBLE);
    if (!temperatures) {
        Py_DECREF(radii);
        return nullptr;
    }
    auto *r = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(radii)));
    auto *T = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(temperatures)));
    Py_BEGIN_ALLOW_THREADS;
    for (Py_ssize_t i = 0; i <= n; ++i) {
        r[i] = Rodtherm::ProfileRadius(R, i, n);
        T[i] = Rodtherm::RadialTemperature(q, R, Ts, r[i]);
    }
    Py_END_ALLOW_THREADS;
    return Py_BuildValue("(NN)", radii, temperatures);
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
heat_density(R, Ts, T0), radius(q, Ts, T0) and surface_temperature(q, R, T0)
solve the same equation for the other unknowns, e.g. the power that keeps the
centre at a limit.

Units: q in W/m^3, R and r in m, Ts and the results in degrees C.
)";

PyModuleDef moduleDef = {
        PyModuleDef_HEAD_INIT, "rodtherm", kModuleDoc, -1, methods, nullptr, nullptr, nullptr, nullptr,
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

} // namespace

PyMODINIT_FUNC PyInit_rodtherm()
{
    import_array();
    import_umath();
    PyObject *module = PyModule_Create(&moduleDef);
    if (!module)
        return nullptr;
    if (addUfunc(module, centerLoops, centerTypes, 3, "center_temperature", kCenterDoc) < 0
        || addUfunc(module, radialLoops, radialTypes, 4, "radial_temperature", kRadialDoc) < 0
        || addUfunc(module, heatDensityLoops, centerTypes, 3, "heat_density", kHeatDensityDoc) < 0
        || addUfunc(module, radiusLoops, centerTypes, 3, "radius", kRadiusDoc) < 0
        || addUfunc(module, surfaceLoops, centerTypes, 3, "surface_temperature", kSurfaceDoc) < 0
        || PyModule_AddStringConstant(module, "__version__", RODTHERM_VERSION) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
