#pragma once
/// The one catch site between C++ and the interpreter. Every entry point (method, getter, setter, slot, init)
/// runs its body inside `guard`, so no C++ exception ever crosses into the interpreter:
///
///   tolvane::Panic       -> the panic exception "pyo3_runtime.PanicException" (BaseException subclass) with the
///                           message as its single argument, after a short report on the process's stderr
///   tolvane::OsError     -> OSError(message)
///   tolvane::ValueError  -> ValueError(message)
///   kit::ErrorSet        -> the Python error already set passes through
///   tolvane::Interrupted -> the error the signal handler raised (KeyboardInterrupt for Ctrl-C) passes through
///   std::bad_alloc       -> MemoryError (the operation is abandoned; the session goes on)
///   anything else        -> treated as a panic with its what() text
/// The body runs interruptible: the core's progress points run the interpreter's signal handlers on this thread
/// (which holds the interpreter lock), so Ctrl-C stops long work.
/// A panic raised while a panic is being turned into an exception ends the process with
/// "uncaught panic at ffi boundary".
///
/// Body return type -> guard's return:   Ref -> PyObject* (null on error);  void -> int (0 / -1);
///   int -> int (-1 on error);  Py_ssize_t / Py_hash_t -> same (-1 on error).
/// Example:
///   static PyObject* gate_adjoint(PyObject* self, PyObject*) {
///       return kit::guard([&] { return kit::wrap<GateClass>(kit::borrow<GateClass>(self)->adjoint()); });
///   }
#include <exception>
#include <new>
#include <string>
#include <type_traits>

#include "core/base/error.h"
#include "core/base/interrupt.h"
#include "python/kit/ref.h"

namespace tolvane::kit {

/// The panic exception type, created on first use and kept for the process (null with an error set if creating
/// it failed). Not an attribute of the module.
PyObject* panic_exception_type();

namespace detail {
/// The interrupt hook of every call: runs pending signal handlers; true when one raised.
bool python_signal_raised(void*) noexcept;

/// Translates the exception currently being handled (call only inside a catch block) into a Python error.
void translate_current_exception() noexcept;
}  // namespace detail

template <class F>
auto guard(F&& fn) noexcept {
    using R = std::invoke_result_t<F&>;
    InterruptScope interruptible(&detail::python_signal_raised, nullptr);
    if constexpr (std::is_same_v<R, Ref>) {
        try {
            return fn().release();
        } catch (...) {
            detail::translate_current_exception();
            return static_cast<PyObject*>(nullptr);
        }
    } else if constexpr (std::is_void_v<R>) {
        try {
            fn();
            return 0;
        } catch (...) {
            detail::translate_current_exception();
            return -1;
        }
    } else {
        static_assert(std::is_integral_v<R> && std::is_signed_v<R>, "guard body must return Ref, void or a signed int");
        try {
            return fn();
        } catch (...) {
            detail::translate_current_exception();
            return static_cast<R>(-1);
        }
    }
}

}  // namespace tolvane::kit
