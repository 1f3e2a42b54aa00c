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

}  // namespace tolvane::py
