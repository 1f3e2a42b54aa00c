#pragma once
/// Descriptor of the Python class Circ: kit::from_py<kit::Obj<CircClass>>(o) gives a copy of the
/// circuit, kit::wrap<CircClass>(circ) a new Circ object.
#include "core/circ/circuit.h"
#include "python/classes.h"
#include "python/instr.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct CircClass {
    using Layout = kit::Cell<Circ>;
    static constexpr const char* name = "Circ";
    static PyTypeObject* type() { return circ_type(); }
};

}  // namespace tolvane::py
