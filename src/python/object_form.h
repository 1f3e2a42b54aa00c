#pragma once
/// The Python-object form of circuits, the form identities are exchanged in with Python code:
/// {"instrs": [(gate text, (slot 0, slot 1)), ...], "perm": {"raw": permutation word}}, empty slots as 255.
#include "core/circ/circuit.h"
#include "python/kit/ref.h"

namespace tolvane::py {

/// Reads a circuit from its object form, taken as read (the circuit constructor's check does not run).
/// Mappings (dicts or collections.abc.Mapping) are read key by key, sequences (lists, tuples, any
/// collections.abc.Sequence; sets too for the instruction list) item by item up to their len(). A missing
/// or repeated field raises Exception ("missing field `perm`"), a value of the wrong type or a key that is
/// not a str TypeError, a pair of the wrong length ValueError, an unknown gate text the decoding panic; an
/// error the interpreter raises while reading passes through.
Circ circ_from_object(PyObject* obj);

/// The object form of `c`, built anew: a dict with the keys "instrs" and "perm", in that order.
kit::Ref circ_to_object(const Circ& c);

}  // namespace tolvane::py
