#include "python/kit/guard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvane::kit {
namespace {

constexpr const char kPanicDoc[] =
    "The exception raised when the module's native code panics.\n"
    "\n"
    "Like SystemExit, this exception is derived from BaseException so that\n"
    "it will typically propagate all the way through the stack and cause the\n"
    "Python interpreter to exit.";

// Set while a panic is being turned into a Python exception: a second panic in that window cannot be reported.
thread_local bool translating_panic = false;

[[noreturn]] void abort_at_boundary() {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::fflush(stderr);
    std::abort();
}

void raise_panic(const char* message) noexcept {
    if (translating_panic) abort_at_boundary();
    translating_panic = true;
    try {
        // The report goes to the process's standard error, not through sys.stderr.
        std::fprintf(stderr, "thread '<unnamed>' panicked:\n%s\n", message);
        std::fflush(stderr);
        PyObject* type = panic_exception_type();
        if (type) {
            PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace");
            if (text) {
                PyErr_SetObject(type, text);
                Py_DECREF(text);
            }
        }
    } catch (...) {
        abort_at_boundary();
    }
    translating_panic = false;
}

void set_error(PyObject* type, const char* message) {
    PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace");
    if (text) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
}

}  // namespace

PyObject* panic_exception_type() {
    static PyObject* type = nullptr;  // created once, kept for the process
    if (!type) type = PyErr_NewExceptionWithDoc("pyo3_runtime.PanicException", kPanicDoc, PyExc_BaseException, nullptr);
    return type;
}

namespace detail {

bool python_signal_raised(void*) noexcept { return PyErr_CheckSignals() != 0; }

void translate_current_exception() noexcept {
    try {
        throw;
    } catch (const ErrorSet&) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    } catch (const Interrupted&) {
        // The hook saw the handler's exception set; keep it. A stop without one still must not pass silently.
        if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
    } catch (const Panic& e) {
        raise_panic(e.what());
    } catch (const OsError& e) {
        set_error(PyExc_OSError, e.what());
    } catch (const ValueError& e) {
        set_error(PyExc_ValueError, e.what());
    } catch (const TypeError& e) {
        set_error(PyExc_TypeError, e.what());
    } catch (const std::bad_alloc&) {
        std::fputs("memory allocation failed\n", stderr);
        std::abort();
    } catch (const std::exception& e) {
        raise_panic(e.what());
    } catch (...) {
        raise_panic("unknown C++ exception");
    }
}

}  // namespace detail
}  // namespace tolvane::kit
