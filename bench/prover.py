#!/usr/bin/env python3
"""End-to-end prover figures: build provers from the ECC sets of {h, x, t, tdg, cx} on 3 qubits
up to sizes 3, 4 and 5, read the largest prover back from its file, then search and export proofs
for every identity of the largest set.

Each worker-thread count runs in its own process (the pool is sized once per process from
RAYON_NUM_THREADS, and peak RSS is per process).

    /usr/bin/python3 bench/prover.py [--build-dir build/release/python] [--threads 1,8] [--sizes 3,4,5]
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

GATES = ("h", "x", "t", "tdg", "cx")
NQUBITS = 3


def read_varint(data, pos):
    value = shift = 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def skip_circ(data, pos):
    n, pos = read_varint(data, pos)
    for _ in range(n):
        length, pos = read_varint(data, pos)
        pos += length + 2
    _, pos = read_varint(data, pos)
    return pos


def proved_count(prover, path):
    """The size of the prover's proved set, read from its file (the set is not exposed to Python)."""
    prover.dump_postcard(path)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    a, pos = read_varint(data, 0)
    for _ in range(a):
        pos = skip_circ(data, pos)
    return read_varint(data, pos)[0]


def child(args):
    sys.path.insert(0, os.path.abspath(args.build_dir))
    import tolvane
    from tolvane import Evaluator, Gate, IdentityProver, RawECCs

    # Progress lines go to the process's own descriptors; keep the report readable.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)

    gates = [Gate.from_name(n) for n in GATES]
    sizes = [int(s) for s in args.sizes.split(",")]
    rows = []
    prover = identities = None
    for size in sizes:
        raw, _ = RawECCs.generate(Evaluator(NQUBITS), gates, size)
        eccs = raw.simplify()
        identities = sorted({t[0] for t in eccs.to_identity_circuits() if len(t[0]) > 0})
        t0 = time.perf_counter()
        prover = IdentityProver.build_from_eccs(eccs)
        build = time.perf_counter() - t0
        proved = proved_count(prover, args.out + ".prover")
        rows.append({"size": size, "classes": len(eccs), "identities": len(identities),
                     "assumptions": len(prover.get_assumed()), "proved": proved, "build_s": build})

    # Reading the largest prover's file: the median of a few reads (the file is in the page cache).
    path = args.out + ".read.prover"
    prover.dump_postcard(path)
    file_kb = os.path.getsize(path) / 1024.0
    reads = []
    for _ in range(5):
        t0 = time.perf_counter()
        IdentityProver.from_postcard(path)
        reads.append(time.perf_counter() - t0)
    os.remove(path)
    read = statistics.median(reads)

    # Read-only searches over the largest set: states = identities visited by the searches.
    t0 = time.perf_counter()
    states = 0
    derivable = []
    for ident in identities:
        left, visited = prover.prove_identity_with_visited(ident, 3, 50000000)
        states += len(visited)
        if left is None:
            derivable.append(ident)
    search = time.perf_counter() - t0

    t0 = time.perf_counter()
    entries = 0
    for ident in derivable:
        proof = prover.export_proof(ident, 3, 50000000)
        entries += len(proof.raw)
    export = time.perf_counter() - t0

    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    result = {"threads": os.environ.get("RAYON_NUM_THREADS"), "builds": rows, "search_s": search,
              "states": states, "derivable": len(derivable), "export_s": export,
              "read_s": read, "file_kb": file_kb, "proof_entries": entries,
              "peak_rss_mb": peak_kb / 1024.0}
    with open(args.out, "w") as f:
        json.dump(result, f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(os.path.dirname(__file__), "..", "build", "release", "python"))
    ap.add_argument("--threads", default="1,8")
    ap.add_argument("--sizes", default="3,4,5")
    ap.add_argument("--child", action="store_true")
    ap.add_argument("--out")
    args = ap.parse_args()
    if args.child:
        child(args)
        return

    results = []
    with tempfile.TemporaryDirectory(prefix="tolvane_bench_prover_") as folder:
        for n in args.threads.split(","):
            out = os.path.join(folder, f"threads_{n}.json")
            env = dict(os.environ, RAYON_NUM_THREADS=n)
            subprocess.run([sys.executable, __file__, "--child", "--build-dir", args.build_dir, "--sizes",
                            args.sizes, "--out", out], env=env, check=True)
            with open(out) as f:
                results.append(json.load(f))

    print(f"gates {{{', '.join(GATES)}}}, {NQUBITS} qubits")
    print("build: proved = identities the searches visited and marked proved (the states they explored)")
    print(f"{'threads':>7} {'size':>4} {'classes':>8} {'identities':>10} {'assumed':>8} {'proved':>8} {'build s':>8} "
          f"{'states/s':>9}")
    for r in results:
        for b in r["builds"]:
            rate = b["proved"] / b["build_s"] if b["build_s"] > 0 else float("inf")
            print(f"{r['threads']:>7} {b['size']:>4} {b['classes']:>8} {b['identities']:>10} {b['assumptions']:>8} "
                  f"{b['proved']:>8} {b['build_s']:>8.2f} {rate:>9.0f}")
    print()
    print("largest prover read back from its file (median of 5 reads)")
    print(f"{'threads':>7} {'file KiB':>9} {'read ms':>8}")
    for r in results:
        print(f"{r['threads']:>7} {r['file_kb']:>9.0f} {1000 * r['read_s']:>8.1f}")
    print()
    print("largest set: read-only search of every identity (states = visited), then proof export of the derivable ones")
    print(f"{'threads':>7} {'states':>9} {'search s':>9} {'states/s':>10} {'proofs':>7} {'entries':>8} "
          f"{'export s':>9} {'peak RSS MB':>12}")
    for r in results:
        rate = r["states"] / r["search_s"] if r["search_s"] > 0 else float("inf")
        print(f"{r['threads']:>7} {r['states']:>9} {r['search_s']:>9.2f} {rate:>10.0f} {r['derivable']:>7} "
              f"{r['proof_entries']:>8} {r['export_s']:>9.2f} {r['peak_rss_mb']:>12.1f}")
    if len(results) == 2:
        a, b = results
        ratio = sum(x["build_s"] for x in a["builds"]) / max(1e-9, sum(x["build_s"] for x in b["builds"]))
        print(f"\nbuild time ratio {a['threads']} / {b['threads']} threads: {ratio:.2f}")


if __name__ == "__main__":
    main()
