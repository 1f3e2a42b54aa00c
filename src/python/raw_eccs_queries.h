#pragma once
/// The query methods of the Python class RawECCs (find_equivalents, compute_next_key, switch_evaluator,
/// check_identity_subset), listed in the class's method table by raw_eccs.cc.
#include "python/kit/args.h"

namespace tolvane::py {

PyObject* raw_eccs_find_equivalents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* raw_eccs_compute_next_key(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* raw_eccs_switch_evaluator(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* raw_eccs_check_identity_subset(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

/// The method-table entries of the four queries, in the order above.
#define TOLVANE_RAW_ECCS_QUERY_METHODS                                                          \
    kit::method("find_equivalents", raw_eccs_find_equivalents,                                  \
                "find_equivalents($self, evaluator, instrs)\n--\n\n"                            \
                "Python wrapper returning equivalent circuits for a candidate program."),       \
        kit::method("compute_next_key", raw_eccs_compute_next_key,                              \
                    "compute_next_key($self, evaluator, current_key, instr)\n--\n\n"            \
                    "Computes the next reachable ECC hash after appending one instruction.\n\n" \
                    "Returns `None` when the resulting state was not discovered in this map."), \
        kit::method("switch_evaluator", raw_eccs_switch_evaluator,                              \
                    "switch_evaluator($self, new_evaluator)\n--\n\n"                            \
                    "Re-evaluates all stored circuits under a new evaluator.\n\n"               \
                    "Useful for cross-checking evaluator-independence of discovered classes."), \
        kit::method("check_identity_subset", raw_eccs_check_identity_subset,                    \
                    "check_identity_subset($self, ecc1, evaluator)\n--\n\n"                     \
                    "Checks that every identity in `self` is representable in `ecc1`.")

}  // namespace tolvane::py
