#include "python/kit/args.h"

#include <fmt/format.h>

#include <cstring>
#include <string>
#include <vector>

namespace tolvane::kit {

Signature::Signature(const char* full_name, std::initializer_list<const char*> names, size_t required, bool varargs)
    : full_name_(full_name), n_(names.size()), required_(required), varargs_(varargs) {
    if (n_ > kMaxParams) throw Panic("too many parameters in a binding signature");
    size_t i = 0;
    for (const char* n : names) names_[i++] = n;
    if (required_ > n_) required_ = n_;
}

void Signature::raise_too_many(size_t given) const {
    const char* was = given == 1 ? "was" : "were";
    if (required_ != n_)
        raise(PyExc_TypeError, fmt::format("{} takes from {} to {} positional arguments but {} {} given", full_name_,
                                           required_, n_, given, was));
    raise(PyExc_TypeError, fmt::format("{} takes {} positional arguments but {} {} given", full_name_, n_, given, was));
}

void Signature::place_keyword(Args& a, PyObject* key, PyObject* value) const {
    Py_ssize_t len = 0;
    const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
    if (!k) {
        PyErr_Clear();
        raise(PyExc_TypeError, "keywords must be strings");
    }
    for (size_t i = 0; i < n_; ++i) {
        if (std::strlen(names_[i]) == static_cast<size_t>(len) &&
            std::memcmp(names_[i], k, static_cast<size_t>(len)) == 0) {
            if (a.values_[i])
                raise(PyExc_TypeError, fmt::format("{} got multiple values for argument '{}'", full_name_, names_[i]));
            a.values_[i] = value;
            return;
        }
    }
    raise(PyExc_TypeError, fmt::format("{} got an unexpected keyword argument '{}'", full_name_,
                                       std::string(k, static_cast<size_t>(len))));
}

void Signature::check_missing(const Args& a, size_t positional_given) const {
    if (positional_given >= required_) return;
    std::vector<const char*> missing;
    for (size_t i = 0; i < required_; ++i)
        if (!a.values_[i]) missing.push_back(names_[i]);
    if (missing.empty()) return;
    std::string msg = fmt::format("{} missing {} required positional {}: ", full_name_, missing.size(),
                                  missing.size() == 1 ? "argument" : "arguments");
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i != 0) {
            if (missing.size() > 2) msg += ',';
            msg += i == missing.size() - 1 ? " and " : " ";
        }
        msg += '\'';
        msg += missing[i];
        msg += '\'';
    }
    raise(PyExc_TypeError, msg);
}

Args Signature::parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) const {
    Args a(this);
    size_t given = static_cast<size_t>(nargs);
    size_t take = given < n_ ? given : n_;
    for (size_t i = 0; i < take; ++i) a.values_[i] = args[i];
    if (given > n_) {
        if (!varargs_) raise_too_many(given);
        a.varargs_ = std::span<PyObject* const>(args + n_, given - n_);
    }
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t j = 0; j < nkw; ++j) place_keyword(a, PyTuple_GET_ITEM(kwnames, j), args[nargs + j]);
    }
    check_missing(a, given);
    return a;
}

Args Signature::parse(PyObject* args, PyObject* kwargs) const {
    Args a(this);
    size_t given = static_cast<size_t>(PyTuple_GET_SIZE(args));
    size_t take = given < n_ ? given : n_;
    for (size_t i = 0; i < take; ++i) a.values_[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i));
    if (given > n_) {
        if (!varargs_) raise_too_many(given);
        PyObject* const* items = reinterpret_cast<PyTupleObject*>(args)->ob_item;
        a.varargs_ = std::span<PyObject* const>(items + n_, given - n_);
    }
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) place_keyword(a, key, value);
    }
    check_missing(a, given);
    return a;
}

}  // namespace tolvane::kit
