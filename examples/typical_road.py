"""The typical road: search a small gate set for equivalent circuit classes and save them.

Gates h, x, t, tdg and cx on 3 qubits, circuits up to 4 instructions:
generate the raw classes, simplify them into a sorted set, check the set on a random state,
and write it both as a postcard file (reloadable with ECCs.from_postcard) and as Quartz JSON.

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
    print(f"  total time          {done - start:.2f} s")
    if failing or reloaded != eccs:
        sys.exit(1)


if __name__ == "__main__":
    main()
