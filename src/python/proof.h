#pragma once
/// Descriptor of the Python class Proof.
#include "core/prove/proof.h"
#include "python/classes.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct ProofClass {
    using Layout = kit::Cell<Proof>;
    static constexpr const char* name = "Proof";
    static PyTypeObject* type() { return proof_type(); }
};

}  // namespace tolvane::py
