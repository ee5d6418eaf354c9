#pragma once

// What every long call of the module keeps around it: the caller's
// floating-point flags, and a way out on Ctrl-C.

#include "owned.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cfenv>
#include <chrono>
#include <csignal>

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
        const Owned name {PyUnicode_FromString("_signal")}; // always loaded, unlike signal
        const Owned module {name ? PyImport_GetModule(name.get()) : nullptr};
        const Owned handler {module ? PyObject_CallMethod(module.get(), "getsignal", "i", SIGINT) : nullptr};
        const Owned standard {module ? PyObject_GetAttrString(module.get(), "default_int_handler") : nullptr};
        PyErr_Clear();
        return handler && standard && handler.get() == standard.get();
    }

    static inline unsigned long mainThread = 0;
    static constexpr std::chrono::milliseconds kInterval {50};
    struct State {
        std::chrono::steady_clock::time_point last {};
        bool interrupted = false;
    };
    static thread_local State state;
};
inline thread_local InterruptCheck::State InterruptCheck::state;
