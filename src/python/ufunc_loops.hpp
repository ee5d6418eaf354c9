#pragma once

// The ufuncs' inner loops over batch kernels of the model: rows through a
// kernel a block at a time, in place where contiguous (or every other
// double of an array, for a kernel of columns), else through the stack;
// float32 rows widened, solved in double and rounded once.

#include "call_guards.hpp"
#include "model/batch.hpp"
#include "model/float_batch.hpp"
#include "model/nearest_rounding.hpp"
#include "model/sensitivities.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Rows go through the kernels in blocks of this many, gathered into the
// stack where the arrays are strided or of another type. A kernel's call
// costs about what a hundred rows do (its last, partly filled vectors,
// the interrupt check), and a block's buffers of doubles still fit in L1.
inline constexpr npy_intp kBlock = 1024;

// A kernel: out[i] for the inputs in[k][i], contiguous doubles, i < n.
template<std::size_t N> using Kernel = void (*)(const std::array<const double *, N> &in, double *out, std::size_t n);

// The same reading its inputs and writing its output in place, also every
// other double of an array.
template<std::size_t N>
using ColumnKernel
        = void (*)(const std::array<Rodtherm::DoubleColumn, N> &in, const Rodtherm::DoublePlaces &out, std::size_t n);

// Float32 results: the root rounded to a float once, or the double result
// rounded again where that is all a function offers.
template<std::size_t N> using FloatRounding = float (*)(double x, const std::array<double, N> &in);

// How a loop reads an input or writes its output of elements of type T: in
// place where contiguous, else through a block of the stack (filled once for
// a broadcast scalar, whose step is 0).
template<class T> struct Operand {
    char *data;
    npy_intp step;
    bool contiguous() const { return step == npy_intp(sizeof(T)); }
    bool everyOther() const
    {
        return step == 2 * npy_intp(sizeof(T)) && reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0;
    }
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
    if constexpr (std::is_same_v<T, double>) {
        Rodtherm::ScatteredDoubles(from, p, a.step, static_cast<std::size_t>(m));
    } else {
        for (npy_intp i = 0; i < m; ++i)
            std::memcpy(p + i * a.step, from + i, sizeof(T));
    }
}

// The ufunc loop for float64: contiguous inputs and output go to the kernel
// as they are, and every other double of an array too to a kernel of
// columns; the others through stack buffers, a broadcast scalar's filled
// once.
template<std::size_t N, Kernel<N> Solve, ColumnKernel<N> SolveColumns = nullptr>
void doubleLoop(char **args, const npy_intp *dimensions, const npy_intp *steps, void *)
{
    constexpr bool kColumns = SolveColumns != nullptr;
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
        std::array<Rodtherm::DoubleColumn, N> columns;
        bool inPlace = false;
        for (std::size_t k = 0; k < N; ++k) {
            if (operands[k].contiguous()) {
                in[k] = reinterpret_cast<const double *>(args[k]) + start;
                columns[k] = {in[k], 1};
            } else if (kColumns && operands[k].everyOther()) {
                columns[k] = {reinterpret_cast<const double *>(args[k] + start * operands[k].step), 2};
                inPlace = true;
            } else {
                if (operands[k].step != 0)
                    gather(operands[k], start, m, buffers[k]);
                in[k] = buffers[k];
                columns[k] = {buffers[k], 1};
            }
        }
        const bool direct = operands[N].contiguous();
        const bool placed = kColumns && operands[N].everyOther();
        double *out = direct ? reinterpret_cast<double *>(args[N]) + start : buffers[N];
        if constexpr (kColumns) {
            if (placed)
                SolveColumns(columns, {reinterpret_cast<double *>(args[N] + start * steps[N]), 2},
                             static_cast<std::size_t>(m));
            else if (inPlace)
                SolveColumns(columns, {out, 1}, static_cast<std::size_t>(m));
            else
                Solve(in, out, static_cast<std::size_t>(m));
        } else {
            Solve(in, out, static_cast<std::size_t>(m));
        }
        if (!direct && !placed)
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
    // Doubles round to floats in the caller's rounding mode (set through
    // fesetround, say), which must not change a float32 result, as it
    // changes no float64 one.
    const Rodtherm::NearestRounding nearest;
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
inline void sensitivitiesLoop(char **args, const npy_intp *dimensions, const npy_intp *steps, void *)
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
