#pragma once
// Shared fixtures of the prover tests: a prover built from a real search, beside the test support.
#include <string>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"
#include "core/prove/prover.h"
#include "core/search/bfs.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"

namespace tolvane::testing {

/// Every class of {h, x, cx} on two qubits up to three instructions, from a real search.
inline const ECCs& small_eccs() {
    static const ECCs eccs = [] {
        Evaluator ev = Evaluator::from_os_random(2);
        return bfs_generate(ev, {gates::H, gates::X, gates::CX}, 3).first.simplify();
    }();
    return eccs;
}

inline const IdentityProver& small_prover() {
    static const IdentityProver prover = IdentityProver::build(small_eccs());
    return prover;
}

}  // namespace tolvane::testing
