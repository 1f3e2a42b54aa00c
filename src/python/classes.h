#pragma once
/// The thirteen classes of the module. Each class file defines its `<name>_type()`, which builds the type object
/// on first use (kit::TypeCache) and returns it, or returns null with a Python error set if building failed.
/// module.cc registers them in this order. A class that other files pass or return also publishes its descriptor
/// (see kit/convert.h, "Class descriptors") in src/python/<stem>.h.
#include "python/kit/ref.h"

namespace tolvane::py {

PyTypeObject* argument_type();         // Argument        instr.cc
PyTypeObject* instruction_type();      // Instruction     instr.cc
PyTypeObject* gate_type();             // Gate            gate.cc
PyTypeObject* instr_type();            // Instr           instr.cc
PyTypeObject* state_vec_type();        // StateVec        state_vec.cc
PyTypeObject* ecc_type();              // ECC             eccs.cc
PyTypeObject* eccs_type();             // ECCs            eccs.cc
PyTypeObject* raw_eccs_type();         // RawECCs         raw_eccs.cc
PyTypeObject* evaluator_type();        // Evaluator       evaluator.cc
PyTypeObject* circ_type();             // Circ            circ.cc
PyTypeObject* identity_circ_type();    // IdentityCirc    identity.cc
PyTypeObject* identity_prover_type();  // IdentityProver  prover.cc
PyTypeObject* proof_type();            // Proof           proof.cc

}  // namespace tolvane::py
