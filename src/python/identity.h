#pragma once
/// Descriptor of the Python class IdentityCirc, for class files that pass or return identities.
#include "core/prove/identity.h"
#include "python/classes.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct IdentityCircClass {
    using Layout = kit::FrozenDict<IdentityCirc>;
    static constexpr const char* name = "IdentityCirc";
    static PyTypeObject* type() { return identity_circ_type(); }
};

/// `Circ.rotate_representative`: the canonical identity of the receiver's circuit as a new IdentityCirc.
/// For the Circ class's method table (a METH_NOARGS method).
PyObject* circ_rotate_representative(PyObject* self, PyObject* unused);
inline constexpr const char* kRotateRepresentativeDoc =
    "rotate_representative($self)\n--\n\nReturns canonical identity representative across rotations/permutations.";

}  // namespace tolvane::py
