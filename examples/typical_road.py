"""The typical road: search a small gate set for equivalent circuit classes, save them and prove them.

Gates h, x, t, tdg and cx on 3 qubits, circuits up to 4 instructions:
generate the raw classes, simplify them into a sorted set, check the set on a random state,
write it both as a postcard file (reloadable with ECCs.from_postcard) and as Quartz JSON,
build the identity prover from the set, count the identities it had to assume and the ones it
derived, and export and print the proof of one derived identity.

Usage: python3 examples/typical_road.py [output directory]   (default: out/)
The search prints its progress lines on standard output as it goes.
"""
import os
import sys
import time

import tolvane


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "out"
    os.makedirs(out_dir, exist_ok=True)

    gates = [tolvane.Gate.from_name(name) for name in ("h", "x", "t", "tdg", "cx")]
    evaluator = tolvane.Evaluator(3)

    start = time.perf_counter()
    raw, (pops, evaluations, entries) = tolvane.RawECCs.generate(evaluator, gates, 4)
    searched = time.perf_counter()
    eccs = raw.simplify()
    failing = eccs.check()

    postcard_path = os.path.join(out_dir, "eccs_3q_size4.postcard")
    quartz_path = os.path.join(out_dir, "eccs_3q_size4.json")
    eccs.dump_postcard(postcard_path)
    eccs.dump_quartz(quartz_path)
    reloaded = tolvane.ECCs.from_postcard(postcard_path)
    done = time.perf_counter()

    prover = tolvane.IdentityProver.build_from_eccs(eccs)
    proved_at = time.perf_counter()
    identities = sorted({identity for identity, _, _ in eccs.to_identity_circuits()})
    assumed = set(prover.get_assumed())
    derived = [identity for identity in identities if identity not in assumed]
    proof = None
    if derived:
        # The longest derived identity has the most interesting proof.
        proof = prover.export_proof(derived[-1], 3, 50_000_000)

    multi = eccs.filter_single()
    circuits = sum(len(ecc.circuits()) for ecc in eccs.to_list())
    sys.stdout.flush()
    print()
    print("Summary")
    print(f"  gate set            h, x, t, tdg, cx on {evaluator.nqubits()} qubits, size <= 4")
    print(f"  search              {pops} pops, {evaluations} evaluations, {entries} entries "
          f"in {searched - start:.2f} s")
    print(f"  classes             {len(eccs)} ({len(multi)} with two or more circuits)")
    print(f"  stored circuits     {circuits}")
    print(f"  randomised check    {'passed' if not failing else f'{len(failing)} classes FAILED'}")
    print(f"  postcard file       {postcard_path} ({os.path.getsize(postcard_path)} bytes, "
          f"reloads {'equal' if reloaded == eccs else 'DIFFERENT'})")
    print(f"  Quartz JSON         {quartz_path} ({os.path.getsize(quartz_path)} bytes)")
    print(f"  identities          {len(identities)}: {len(assumed)} assumed, {len(derived)} derived "
          f"(prover built in {proved_at - done:.2f} s)")
    print(f"  total time          {proved_at - start:.2f} s")
    if proof is not None:
        print()
        print(f"Proof of {derived[-1]}:")
        print(proof)
    if failing or reloaded != eccs:
        sys.exit(1)


if __name__ == "__main__":
    main()
