#pragma once
/// The NumPy bridge for gate matrices. NumPy's C API is imported on the first matrix that crosses the boundary,
/// so the module imports (and works for everything else) without NumPy installed. If NumPy cannot be loaded,
/// these functions panic.
#include <complex>
#include <vector>

#include "python/kit/ref.h"

namespace tolvane::kit {

/// A dense complex matrix, entries stored column by column: entry (r, c) is at col_major[c * rows + r].
struct DenseMatrix {
    Py_ssize_t rows = 0;
    Py_ssize_t cols = 0;
    std::vector<std::complex<double>> col_major;
};

/// Reads a 2-D complex128 matrix from `obj`:
///  - a 2-D complex128 array (native byte order) is used directly; any other object goes through numpy.asarray
///    (no dtype), whose errors propagate unchanged;
///  - if the result is not a 2-D complex128 array in native byte order: TypeError
///    "'{type of result}' object cannot be converted to 'PyArray<T, D>'" (Args::convert adds "argument 'matrix': ");
///  - a view with a negative stride panics with "called `Option::unwrap()` on a `None` value";
///  - elements are copied with the same float values whatever the array's memory order; the array is only read.
DenseMatrix matrix_from_py(PyObject* obj);

/// A new complex128 array of shape (rows, cols) in column-major (Fortran) order holding a copy of `col_major`.
Ref matrix_to_py(Py_ssize_t rows, Py_ssize_t cols, const std::complex<double>* col_major);

}  // namespace tolvane::kit
