#include "python/kit/convert.h"

#include <fmt/format.h>

namespace tolvane::kit::detail {

int64_t long_from_py(PyObject* obj) {
    long long v = PyLong_AsLongLong(obj);  // accepts __index__; its TypeError / OverflowError are the interpreter's
    if (v == -1 && PyErr_Occurred()) throw_error_set();
    return static_cast<int64_t>(v);
}

int64_t narrow_long_from_py(PyObject* obj) {
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) {
        // A value beyond 64 bits is just as far outside a narrow parameter's range as 256 is for a byte.
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            raise_out_of_range();
        }
        throw_error_set();
    }
    return static_cast<int64_t>(v);
}

uint64_t ulong_from_py(PyObject* obj) {
    Ref index = Ref::check(PyNumber_Index(obj));
    unsigned long long v = PyLong_AsUnsignedLongLong(index.get());  // negatives: OverflowError
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_error_set();
    return static_cast<uint64_t>(v);
}

void raise_out_of_range() { raise(PyExc_OverflowError, "out of range integral type conversion attempted"); }

Ref sequence_iter(PyObject* obj) {
    if (PyUnicode_Check(obj)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    if (!PySequence_Check(obj)) raise_cannot_convert(obj, "Sequence");
    return Ref::check(PyObject_GetIter(obj));
}

Py_ssize_t sequence_size_hint(PyObject* obj) {
    Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) {
        PyErr_Clear();
        return 0;
    }
    return static_cast<Py_ssize_t>(capped_hint(n));
}

PyObject* tuple_items(PyObject* obj, Py_ssize_t n) {
    if (!PyTuple_Check(obj)) raise_cannot_convert(obj, "PyTuple");
    Py_ssize_t got = PyTuple_GET_SIZE(obj);
    if (got != n)
        raise(PyExc_ValueError, fmt::format("expected tuple of length {}, but got tuple of length {}", n, got));
    return obj;
}

}  // namespace tolvane::kit::detail
