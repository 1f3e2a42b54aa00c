// The only file that sees NumPy's C API. Its function table is imported on the first matrix, never at module import.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL tolvane_numpy_api
#include "python/kit/numpy.h"

#include <numpy/arrayobject.h>

#include <cstring>

#include "core/base/error.h"
#include "python/kit/errors.h"

namespace tolvane::kit {
namespace {

// Imports NumPy's C API once; panics if NumPy cannot be loaded (the Python error becomes the message).
void ensure_numpy() {
    if (PyArray_API) return;
    if (_import_array() < 0) {
        std::string why = "NumPy is not available";
        if (Ref exc = take_exception()) why += ": " + exception_text(exc.get());
        PyArray_API = nullptr;
        throw Panic(why);
    }
}

// A 2-D array of complex128 in the machine's byte order.
bool is_complex_matrix(PyObject* obj) {
    if (!PyArray_Check(obj)) return false;
    auto* a = reinterpret_cast<PyArrayObject*>(obj);
    if (PyArray_NDIM(a) != 2) return false;
    PyArray_Descr* d = PyArray_DESCR(a);
    return d->type_num == NPY_CDOUBLE && PyArray_ISNBO(d->byteorder);
}

}  // namespace

DenseMatrix matrix_from_py(PyObject* obj) {
    ensure_numpy();
    Ref arr;
    if (is_complex_matrix(obj)) {
        arr = Ref::borrow(obj);
    } else {
        Ref numpy = Ref::check(PyImport_ImportModule("numpy"));
        Ref asarray = Ref::check(PyObject_GetAttrString(numpy.get(), "asarray"));
        arr = Ref::check(PyObject_CallOneArg(asarray.get(), obj));
        if (!is_complex_matrix(arr.get())) raise_cannot_convert(arr.get(), "PyArray<T, D>");
    }
    auto* a = reinterpret_cast<PyArrayObject*>(arr.get());
    const npy_intp* dims = PyArray_DIMS(a);
    const npy_intp* strides = PyArray_STRIDES(a);
    if (strides[0] < 0 || strides[1] < 0) panic_unwrap_none();  // reversed views are refused
    DenseMatrix m;
    m.rows = static_cast<Py_ssize_t>(dims[0]);
    m.cols = static_cast<Py_ssize_t>(dims[1]);
    m.col_major.resize(static_cast<size_t>(m.rows) * static_cast<size_t>(m.cols));
    const char* base = static_cast<const char*>(PyArray_DATA(a));
    for (npy_intp c = 0; c < dims[1]; ++c) {
        for (npy_intp r = 0; r < dims[0]; ++r) {
            double parts[2];
            std::memcpy(parts, base + r * strides[0] + c * strides[1], sizeof parts);  // may be unaligned
            m.col_major[static_cast<size_t>(c * dims[0] + r)] = {parts[0], parts[1]};
        }
    }
    return m;
}

Ref matrix_to_py(Py_ssize_t rows, Py_ssize_t cols, const std::complex<double>* col_major) {
    ensure_numpy();
    npy_intp dims[2] = {rows, cols};
    Ref arr = Ref::check(
        PyArray_New(&PyArray_Type, 2, dims, NPY_CDOUBLE, nullptr, nullptr, 0, NPY_ARRAY_F_CONTIGUOUS, nullptr));
    size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    if (n) std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())), col_major, n * sizeof(*col_major));
    return arr;
}

}  // namespace tolvane::kit
