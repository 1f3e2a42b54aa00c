#include "python/kit/guard.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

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

// Messages are sized strings: a NUL inside one (from a gate name or a file) must not cut the text.
void set_error(PyObject* type, std::string_view message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (text) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
}

void raise_panic(std::string_view message) noexcept {
    if (translating_panic) abort_at_boundary();
    translating_panic = true;
    try {
        // The report goes to the process's standard error, not through sys.stderr.
        std::fputs("thread '<unnamed>' panicked:\n", stderr);
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        if (PyObject* type = panic_exception_type()) set_error(type, message);
    } catch (...) {
        abort_at_boundary();
    }
    translating_panic = false;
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
        raise_panic(e.message());
    } catch (const OsError& e) {
        set_error(PyExc_OSError, e.message());
    } catch (const ValueError& e) {
        set_error(PyExc_ValueError, e.message());
    } catch (const std::bad_alloc&) {
        // Out of memory ends the operation as a panic does (it unwinds, discarding its partial work), not the
        // user's session. MemoryError uses a preallocated instance, so raising it needs no further memory.
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_panic(e.what());
    } catch (...) {
        raise_panic("unknown C++ exception");
    }
}

}  // namespace detail
}  // namespace tolvane::kit
