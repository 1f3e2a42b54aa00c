#pragma once
/// Descriptor of the Python class StateVec: kit::from_py<kit::Obj<StateVecClass>>(obj) gives a copy of the
/// state, kit::wrap<StateVecClass>(state) a new StateVec object.
#include "core/state/state_vec.h"
#include "python/classes.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct StateVecClass {
    using Layout = kit::Cell<StateVec>;
    static constexpr const char* name = "StateVec";
    static PyTypeObject* type() { return state_vec_type(); }
};

}  // namespace tolvane::py
