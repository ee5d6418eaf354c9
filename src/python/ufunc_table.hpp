#pragma once

// A ufunc as a row of the module's table: its name, the names of its inputs
// and outputs, its loops and its docstring. Registration walks the rows, and
// a row is checked at compile time: every loop of its arity, and its
// docstring listing its inputs under Parameters and its outputs under
// Returns, in order.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace UfuncTable {

inline constexpr std::size_t kMaxLoops = 2;
inline constexpr std::size_t kMaxOperands = 6;

// A loop of the ufunc, every operand of one dtype.
struct Loop {
    int dtype;
    std::size_t operands;
    PyUFuncGenericFunction function;
};

// The first name of a list such as "q R Ts", taken off it.
constexpr std::string_view takeName(std::string_view &names)
{
    while (!names.empty() && names.front() == ' ')
        names.remove_prefix(1);
    const std::string_view name = names.substr(0, names.find(' '));
    names.remove_prefix(name.size());
    return name;
}

constexpr int countNames(std::string_view names)
{
    int count = 0;
    while (!takeName(names).empty())
        ++count;
    return count;
}

struct Row {
    template<std::size_t L>
    constexpr Row(const char *name, std::string_view inputs, std::string_view outputs, const std::array<Loop, L> &loops,
                  const char *doc)
        : name(name)
        , inputs(inputs)
        , outputs(outputs)
        , nin(countNames(inputs))
        , nout(countNames(outputs))
        , ntypes(int(L))
        , doc(doc)
    {
        for (std::size_t k = 0; k < L; ++k) {
            functions[k] = loops[k].function;
            operands[k] = loops[k].operands;
            for (std::size_t j = 0; j < loops[k].operands; ++j)
                types[k * loops[k].operands + j] = static_cast<char>(loops[k].dtype);
        }
    }

    const char *name;
    std::string_view inputs;
    std::string_view outputs;
    int nin;
    int nout;
    int ntypes;
    // NumPy's layout: loop after loop, each its operands' dtypes.
    std::array<PyUFuncGenericFunction, kMaxLoops> functions {};
    std::array<char, kMaxLoops * kMaxOperands> types {};
    std::array<std::size_t, kMaxLoops> operands {};
    const char *doc;
};

// Whether a numpydoc section ("Parameters", underlined) lists exactly these
// names, in this order, as its "name : type" lines.
constexpr bool listsNames(std::string_view doc, std::string_view title, std::string_view names)
{
    std::size_t at = doc.find(title);
    if (at == std::string_view::npos)
        return false;
    at = doc.find('\n', at + title.size()); // the underline's end
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = doc.substr(at + 1);
    while (!rest.empty() && rest.front() != '\n') {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(line.size() < rest.size() ? line.size() + 1 : line.size());
        if (line.front() == ' ')
            continue; // a description
        const std::size_t colon = line.find(" : ");
        if (colon == std::string_view::npos || line.substr(0, colon) != takeName(names))
            return false;
    }
    return takeName(names).empty();
}

constexpr bool wellFormed(const Row &row)
{
    if (row.ntypes < 1 || row.nin < 1 || row.nout < 1 || std::size_t(row.nin + row.nout) > kMaxOperands)
        return false;
    for (int k = 0; k < row.ntypes; ++k) {
        if (row.operands[std::size_t(k)] != std::size_t(row.nin + row.nout))
            return false;
    }
    return listsNames(row.doc, "\nParameters\n", row.inputs) && listsNames(row.doc, "\nReturns\n", row.outputs);
}

// The index of the first row that is ill-formed or whose name an earlier row
// has taken, else the number of rows: so that the compiler's message on a
// static_assert names the row.
template<std::size_t N> constexpr std::size_t firstBadRow(const Row (&rows)[N])
{
    for (std::size_t k = 0; k < N; ++k) {
        if (!wellFormed(rows[k]))
            return k;
        for (std::size_t j = 0; j < k; ++j) {
            if (std::string_view(rows[j].name) == rows[k].name)
                return k;
        }
    }
    return N;
}

} // namespace UfuncTable
