#pragma once
/// Owning references and the one C++ exception that says "a Python error is already set".
/// Every kit header includes this one, so it also pulls in Python.h first, as the C API requires.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace tolvane::kit {

/// Thrown after a Python exception has been set; `guard` lets it pass through to the interpreter unchanged.
struct ErrorSet {};

/// Throws ErrorSet; a Python error must already be set (if none is, guard reports a SystemError).
[[noreturn]] inline void throw_error_set() { throw ErrorSet{}; }

/// An owning PyObject* (RAII, move-only). Borrowed references are plain PyObject* everywhere in the binding.
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(p_);
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    /// Takes over a new reference (may be null).
    static Ref steal(PyObject* p) { return Ref(p); }
    /// Takes a new reference to a borrowed object (may be null).
    static Ref borrow(PyObject* p) {
        Py_XINCREF(p);
        return Ref(p);
    }
    /// Takes over the result of a C API call that returns a new reference: null means an error is set -> throws
    /// ErrorSet.
    static Ref check(PyObject* p) {
        if (!p) throw_error_set();
        return Ref(p);
    }

    PyObject* get() const { return p_; }
    /// Gives up ownership: the caller now owns the reference (what an entry point returns to the interpreter).
    PyObject* release() {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    /// A new reference to the same object (the Ref keeps its own).
    PyObject* new_ref() const {
        Py_XINCREF(p_);
        return p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    explicit Ref(PyObject* p) : p_(p) {}
    PyObject* p_ = nullptr;
};

/// Throws ErrorSet when a C API call returned its error value (-1 for ints).
inline int check_int(int r) {
    if (r < 0) throw_error_set();
    return r;
}

}  // namespace tolvane::kit
