#pragma once
/// Argument parsing for METH_FASTCALL | METH_KEYWORDS methods and for tp_new / tp_call (tuple + dict).
///
/// Every parameter is positional-or-keyword; parameters with defaults come last. Errors (TypeError), checked in
/// this order, the first placeholder being the full name, e.g. "Gate.from_name()" or "Gate.__new__()":
///   "{} takes {} positional arguments but {} {} given" / "{} takes from {} to {} positional arguments but {} {} given"
///   "{} got multiple values for argument '{}'"  /  "{} got an unexpected keyword argument '{}'"  (keyword order)
///   "{} missing {} required positional argument(s): 'a', 'b', and 'c'"  (as CPython words it: "'a' and 'b'" for two)
///
/// Use:
///   static const kit::Signature sig("Circ.__new__()", {"instrs", "perm"}, /*required=*/1);
///   kit::Args a = sig.parse(args, kwargs);                 // or sig.parse(args, nargs, kwnames) for fastcall
///   auto instrs = a.get<std::vector<kit::Obj<InstrClass>>>(0);   // conversion errors get "argument 'instrs': "
///   auto perm = a.get<std::optional<std::vector<uint8_t>>>(1);  // absent argument -> converted from None
///   auto m = a.convert(2, kit::matrix_from_py);             // any custom converter, same wrapping
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "python/kit/convert.h"
#include "python/kit/errors.h"
#include "python/kit/ref.h"

namespace tolvane::kit {

inline constexpr size_t kMaxParams = 8;

class Args;

/// A method's parameter list: its full name, parameter names, how many are required (the leading ones),
/// and whether extra positional arguments are collected (only `Gate.__call__`).
class Signature {
  public:
    Signature(const char* full_name, std::initializer_list<const char*> names, size_t required, bool varargs = false);
    /// All parameters required.
    Signature(const char* full_name, std::initializer_list<const char*> names)
        : Signature(full_name, names, names.size()) {}

    /// Fast-call form (arguments array, positional count, tuple of keyword names or null).
    Args parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) const;
    /// Tuple + dict form (tp_new, tp_call); `kwargs` may be null.
    Args parse(PyObject* args, PyObject* kwargs) const;

    const char* full_name() const { return full_name_; }
    const char* name(size_t i) const { return names_[i]; }
    size_t size() const { return n_; }

  private:
    friend class Args;
    [[noreturn]] void raise_too_many(size_t given) const;
    void check_missing(const Args& a, size_t positional_given) const;
    void place_keyword(Args& a, PyObject* key, PyObject* value) const;

    const char* full_name_;
    std::array<const char*, kMaxParams> names_{};
    size_t n_;
    size_t required_;
    bool varargs_;
};

/// The parsed arguments: borrowed references valid for the duration of the call.
class Args {
  public:
    /// The raw argument i (borrowed), or null when absent.
    PyObject* raw(size_t i) const { return values_[i]; }
    bool has(size_t i) const { return values_[i] != nullptr; }

    /// Converts argument i with from_py<T>; an absent argument is converted from None (so use std::optional<T>
    /// for parameters defaulting to None). A conversion error that is exactly TypeError becomes
    /// "argument '{name}': {text}" keeping its cause; other errors pass unchanged.
    template <class T>
    converted_t<T> get(size_t i) const {
        return convert(i, [](PyObject* o) { return from_py<T>(o); });
    }

    /// Converts argument i with from_py<T>, or returns `dflt` when the argument is absent.
    template <class T>
    converted_t<T> get_or(size_t i, converted_t<T> dflt) const {
        if (!values_[i]) return dflt;
        return get<T>(i);
    }

    /// Converts argument i (None when absent) with any converter `fn(PyObject*) -> R`, with the same error wrapping.
    template <class F>
    auto convert(size_t i, F&& fn) const -> decltype(fn(std::declval<PyObject*>())) {
        PyObject* o = values_[i] ? values_[i] : Py_None;
        try {
            return fn(o);
        } catch (const ErrorSet&) {
            wrap_argument_error(sig_->name(i));
            throw;
        }
    }

    /// The extra positional arguments of a variadic signature (borrowed).
    std::span<PyObject* const> varargs() const { return varargs_; }

  private:
    friend class Signature;
    explicit Args(const Signature* sig) : sig_(sig) {}
    const Signature* sig_;
    std::array<PyObject*, kMaxParams> values_{};
    std::span<PyObject* const> varargs_;
};

/// Casts a method implementation to the PyCFunction stored in a PyMethodDef (through void(*)() to keep
/// -Wcast-function-type quiet).
template <class F>
PyCFunction as_cfunction(F* fn) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

/// The fast-call method signature used with METH_FASTCALL | METH_KEYWORDS.
using FastMethod = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
/// The no-argument method signature used with METH_NOARGS (the interpreter refuses any argument itself).
using NoArgsMethod = PyObject* (*)(PyObject* self, PyObject* unused);

/// PyMethodDef entries. `doc` is "name($self, a, b)\n--\n\nDescription." (static: "name(a, b)\n--\n\n...").
inline PyMethodDef method(const char* name, FastMethod fn, const char* doc) {
    return {name, as_cfunction(fn), METH_FASTCALL | METH_KEYWORDS, doc};
}
inline PyMethodDef method_noargs(const char* name, NoArgsMethod fn, const char* doc) {
    return {name, as_cfunction(fn), METH_NOARGS, doc};
}
/// A static method (called on the class; `self` is null).
inline PyMethodDef static_method(const char* name, FastMethod fn, const char* doc) {
    return {name, as_cfunction(fn), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc};
}

}  // namespace tolvane::kit
