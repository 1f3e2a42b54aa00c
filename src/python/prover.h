#pragma once
/// Descriptor of the Python class IdentityProver.
#include "core/prove/prover.h"
#include "python/classes.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct IdentityProverClass {
    using Layout = kit::Cell<IdentityProver>;
    static constexpr const char* name = "IdentityProver";
    static PyTypeObject* type() { return identity_prover_type(); }
};

}  // namespace tolvane::py
