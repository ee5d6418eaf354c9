// import rodtherm: the thermal model as NumPy ufuncs, and radial profiles.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include "docstrings.hpp"
#include "model/batch.hpp"
#include "model/center_temperature.hpp"
#include "model/inverse.hpp"
#include "model/inverse_batch.hpp"
#include "model/temperature_rise.hpp"
#include "owned.hpp"
#include "table_stream.hpp"
#include "ufunc_loops.hpp"
#include "ufunc_table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Each ufunc's kernel, the model's batch function, and its float32 rounding
// for the rows whose double result may be a float midpoint: the root rounded
// to a float once, or the double result rounded again where that is all a
// function offers.
void centerKernel(const std::array<const double *, 3> &in, double *out, std::size_t n)
{
    Rodtherm::CenterTemperatures(in[0], in[1], in[2], out, n);
}

void radialKernel(const std::array<const double *, 4> &in, double *out, std::size_t n)
{
    Rodtherm::RadialTemperatures(in[0], in[1], in[2], in[3], out, n);
}

void centerColumnsKernel(const std::array<Rodtherm::DoubleColumn, 3> &in, const Rodtherm::DoublePlaces &out,
                         std::size_t n)
{
    Rodtherm::CenterTemperatures(in[0], in[1], in[2], out, n);
}

void radialColumnsKernel(const std::array<Rodtherm::DoubleColumn, 4> &in, const Rodtherm::DoublePlaces &out,
                         std::size_t n)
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

// The loops of a ufunc over a kernel: float32 rows rounded once from the
// exact result (Round decides where the double result is a float midpoint),
// float64 rows as the kernel gives them (or SolveColumns, which reads and
// writes every other double of an array in place).
template<std::size_t N, Kernel<N> Solve, FloatRounding<N> Round, ColumnKernel<N> SolveColumns = nullptr>
constexpr std::array<UfuncTable::Loop, 2> kFloatAndDouble = {{
        {NPY_FLOAT, N + 1, floatLoop<N, Solve, Round>},
        {NPY_DOUBLE, N + 1, doubleLoop<N, Solve, SolveColumns>},
}};

constexpr std::array<UfuncTable::Loop, 1> kSensitivitiesLoops = {{{NPY_DOUBLE, 6, sensitivitiesLoop}}};

// The module's ufuncs. A new one is a row here, its loops above and its
// docstring in docstrings.hpp, which must name the row's inputs and outputs.
constexpr UfuncTable::Row kUfuncs[] = {
        {"center_temperature", "q R Ts", "T0", kFloatAndDouble<3, centerKernel, centerToFloat, centerColumnsKernel>,
         Docstrings::kCenter},
        {"radial_temperature", "q R Ts r", "T", kFloatAndDouble<4, radialKernel, radialToFloat, radialColumnsKernel>,
         Docstrings::kRadial},
        {"temperature_rise", "q R Ts", "dT", kFloatAndDouble<3, riseKernel, riseToFloat>, Docstrings::kRise},
        {"radial_temperature_rise", "q R Ts r", "dT", kFloatAndDouble<4, radialRiseKernel, radialRiseToFloat>,
         Docstrings::kRadialRise},
        {"heat_density", "R Ts T0", "q", kFloatAndDouble<3, heatDensityKernel, heatDensityToFloat>,
         Docstrings::kHeatDensity},
        {"radius", "q Ts T0", "R", kFloatAndDouble<3, radiusKernel, radiusToFloat>, Docstrings::kRadius},
        {"surface_temperature", "q R T0", "Ts", kFloatAndDouble<3, surfaceKernel, surfaceToFloat>,
         Docstrings::kSurface},
        {"sensitivities", "q R Ts", "dT0_dq dT0_dR dT0_dTs", kSensitivitiesLoops, Docstrings::kSensitivities},
};
// A failure names the row by its index from 0: "the comparison reduces to
// (5 == 8)".
constexpr std::size_t kFirstBadUfunc = UfuncTable::firstBadRow(kUfuncs);
static_assert(kFirstBadUfunc == std::size(kUfuncs),
              "this row's loops are of another arity, its docstring names "
              "other inputs or outputs, or its name is taken");

// An input of profile as a float64 array, cast safely (ints and floats, not
// strings or complex numbers).
Owned asDoubles(PyObject *value, const char *name)
{
    const Owned array {PyArray_FROM_O(value)};
    if (!array)
        return {};
    Owned type {reinterpret_cast<PyObject *>(PyArray_DescrFromType(NPY_DOUBLE))};
    if (!PyArray_CanCastArrayTo(array.as<PyArrayObject>(), type.as<PyArray_Descr>(), NPY_SAFE_CASTING)) {
        PyErr_Format(PyExc_TypeError, "profile: %s must be a real number or an array of them, not %R", name,
                     reinterpret_cast<PyObject *>(PyArray_DESCR(array.as<PyArrayObject>())));
        return {};
    }
    // FromAny takes the reference to type.
    return Owned {PyArray_FromAny(array.get(), type.release<PyArray_Descr>(), 0, 0, NPY_ARRAY_CARRAY_RO, nullptr)};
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
    Py_ssize_t n = 0;
    {
        const Owned index {PyNumber_Index(nObject)};
        if (!index)
            return nullptr;
        n = PyLong_AsSsize_t(index.get());
    }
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
    const Owned q {asDoubles(qObject, "q")};
    const Owned R {q ? asDoubles(RObject, "R") : Owned {}};
    const Owned Ts {R ? asDoubles(TsObject, "Ts") : Owned {}};
    const Owned rods {Ts ? PyArray_MultiIterNew(3, q.get(), R.get(), Ts.get()) : nullptr};
    if (!rods)
        return nullptr;
    // One profile per broadcast rod: shape (*broadcast shape, n + 1).
    auto *broadcast = rods.as<PyArrayMultiIterObject>();
    const int nd = broadcast->nd;
    if (nd + 1 > NPY_MAXDIMS) {
        PyErr_SetString(PyExc_ValueError, "profile: q, R and Ts have too many dimensions");
        return nullptr;
    }
    npy_intp shape[NPY_MAXDIMS];
    for (int k = 0; k < nd; ++k)
        shape[k] = broadcast->dimensions[k];
    shape[nd] = n + 1;
    const Owned radii {PyArray_SimpleNew(nd + 1, shape, NPY_DOUBLE)};
    const Owned temperatures {radii ? PyArray_SimpleNew(nd + 1, shape, NPY_DOUBLE) : nullptr};
    if (!temperatures)
        return nullptr;
    auto *r = static_cast<double *>(PyArray_DATA(radii.as<PyArrayObject>()));
    auto *T = static_cast<double *>(PyArray_DATA(temperatures.as<PyArrayObject>()));
    // The rods' inputs first, so that the solve runs without the GIL.
    const npy_intp count = broadcast->size;
    std::vector<std::array<double, 3>> rod;
    try {
        rod.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }
    for (npy_intp k = 0; k < count; ++k) {
        for (int j = 0; j < 3; ++j)
            std::memcpy(&rod[std::size_t(k)][std::size_t(j)], PyArray_MultiIter_DATA(broadcast, j), sizeof(double));
        PyArray_MultiIter_NEXT(broadcast);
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
    if (PyErr_Occurred())
        return nullptr;
    return Py_BuildValue("(OO)", radii.get(), temperatures.get());
}

PyMethodDef methods[] = {
        {"profile", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(profile)), METH_VARARGS | METH_KEYWORDS,
         Docstrings::kProfile},
        {nullptr, nullptr, 0, nullptr},
};

PyModuleDef moduleDef = {
        PyModuleDef_HEAD_INIT,
        "rodtherm._rodtherm",
        Docstrings::kModule,
        -1,
        methods,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
};

// NumPy keeps the row's arrays for the ufunc's life and only reads them;
// its interface predates const.
void *noData[UfuncTable::kMaxLoops] = {};

int addUfunc(PyObject *module, const UfuncTable::Row &row)
{
    const Owned ufunc {PyUFunc_FromFuncAndData(const_cast<PyUFuncGenericFunction *>(row.functions.data()), noData,
                                               const_cast<char *>(row.types.data()), row.ntypes, row.nin, row.nout,
                                               PyUFunc_None, row.name, row.doc, 0)};
    return ufunc ? PyModule_AddObjectRef(module, row.name, ufunc.get()) : -1;
}

// The ident of Python's main thread: NumPy has loaded threading, normally
// from the main thread; failing that, the importing thread stands for it.
unsigned long mainThreadIdent()
{
    const Owned name {PyUnicode_FromString("threading")};
    const Owned threading {name ? PyImport_GetModule(name.get()) : nullptr};
    const Owned main {threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr) : nullptr};
    const Owned ident {main ? PyObject_GetAttrString(main.get(), "ident") : nullptr};
    unsigned long mainThread = PyThread_get_thread_ident();
    if (ident && PyLong_Check(ident.get()))
        mainThread = PyLong_AsUnsignedLong(ident.get());
    PyErr_Clear();
    return mainThread;
}

// The module's parts beside its ufuncs and profile, each added by its own
// file's hook.
constexpr int (*kParts[])(PyObject *module) = {addTableStream};

} // namespace

PyMODINIT_FUNC PyInit__rodtherm()
{
    import_array();
    import_umath();
    Owned module {PyModule_Create(&moduleDef)};
    if (!module)
        return nullptr;
    InterruptCheck::setMainThread(mainThreadIdent());
    for (const UfuncTable::Row &row : kUfuncs) {
        if (addUfunc(module.get(), row) < 0)
            return nullptr;
    }
    for (int (*add)(PyObject *) : kParts) {
        if (add(module.get()) < 0)
            return nullptr;
    }
    if (PyModule_AddStringConstant(module.get(), "__version__", RODTHERM_VERSION) < 0)
        return nullptr;
    return module.release();
}
