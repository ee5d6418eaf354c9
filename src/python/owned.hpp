#pragma once

// A reference to a Python object that its holder owns and gives back when it
// goes out of scope, on every path out of a function.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

class Owned
{
public:
    Owned() noexcept = default;
    // Takes over a new reference, or nullptr after a failed call.
    explicit Owned(PyObject *object) noexcept
        : object(object)
    { }
    ~Owned() { Py_XDECREF(object); }
    Owned(Owned &&other) noexcept
        : object(std::exchange(other.object, nullptr))
    { }
    Owned &operator=(Owned &&other) noexcept
    {
        std::swap(object, other.object);
        return *this;
    }

    explicit operator bool() const noexcept { return object != nullptr; }
    PyObject *get() const noexcept { return object; }
    // As NumPy's object types, which are PyObjects underneath.
    template<class T> T *as() const noexcept { return reinterpret_cast<T *>(object); }
    // The reference handed on, to a call that steals it or to the caller.
    template<class T = PyObject> T *release() noexcept { return reinterpret_cast<T *>(std::exchange(object, nullptr)); }

private:
    PyObject *object = nullptr;
};
