"""End-to-end figures of the ECC search: generate and generate_naive on three gate sets.

For each case and each search: wall time, evaluations per second, classes, stored circuits and the
peak resident memory of a fresh process running only that search (each run is a child process so
the peaks do not accumulate). Progress lines of the search are discarded.

Usage: python3 bench/search.py [--quick] [--repeat N] [--baseline DIR]
  --quick         skips the long case
  --repeat N      runs every search N times and reports the fastest (default 1)
  --baseline DIR  also runs every search, interleaved, with the module found in DIR (e.g. a copy of an
                  earlier build) and reports the ratio this/baseline of the fastest CPU times (CPU time
                  suffers less than wall time from other work on a shared machine)
Run with the module on PYTHONPATH, e.g. PYTHONPATH=build/release/python.
"""
import json
import os
import subprocess
import sys

# (gates, qubits, size, run the naive twin too)
CASES = [
    ("h x t tdg cx", 3, 5, True),
    ("h cx t tdg", 4, 4, True),
    # Long enough (a few tenths of a second) to compare builds with --baseline.
    ("h x t tdg cx", 3, 6, False),
    ("h cx t tdg", 4, 5, False),
    # The long case. The naive twin is left out: it keeps every relabelled variant as its own class and
    # needs tens of gigabytes at this size.
    ("h x t tdg cx", 5, 7, False),
]

CHILD = r"""
import json, os, resource, sys, time
out = os.dup(1)
devnull = os.open(os.devnull, os.O_WRONLY)
os.dup2(devnull, 1)  # the search writes progress to fd 1
import tolvane
names, n, size, naive = sys.argv[1].split(), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
gates = [tolvane.Gate.from_name(g) for g in names]
ev = tolvane.Evaluator(n)
run = tolvane.RawECCs.generate_naive if naive else tolvane.RawECCs.generate
c0, t0 = time.process_time(), time.perf_counter()
raw, (pops, evals, entries) = run(ev, gates, size)
t1, c1 = time.perf_counter(), time.process_time()
eccs = raw.simplify()
t2 = time.perf_counter()
circuits = sum(len(e.circuits()) for e in eccs.to_list())
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
os.write(out, json.dumps(dict(time=t1 - t0, cpu=c1 - c0, simplify=t2 - t1, pops=pops, evals=evals, entries=entries,
                              classes=len(eccs), circuits=circuits, rss_kb=rss)).encode() + b"\n")
"""


def run(names, n, size, naive, module_dir=None):
    env = dict(os.environ)
    if module_dir is not None:
        env["PYTHONPATH"] = module_dir
    p = subprocess.run([sys.executable, "-c", CHILD, names, str(n), str(size), "1" if naive else "0"],
                       capture_output=True, text=True, env=env)
    if p.returncode != 0:
        raise SystemExit(p.stderr)
    return json.loads(p.stdout.strip().splitlines()[-1])


def option(name, default):
    if name in sys.argv:
        return sys.argv[sys.argv.index(name) + 1]
    return default


def fastest(runs, key="time"):
    return min(runs, key=lambda r: r[key])


def main():
    quick = "--quick" in sys.argv
    repeat = int(option("--repeat", "1"))
    baseline = option("--baseline", None)
    print(f"{'case':<28} {'search':<7} {'wall s':>8} {'evals/s':>11} {'pops':>8} {'classes':>8} "
          f"{'circuits':>9} {'simplify s':>10} {'peak RSS MiB':>12}" + (f" {'vs base':>8}" if baseline else ""))
    for names, n, size, with_naive in CASES[:-1] if quick else CASES:
        for naive in (False, True) if with_naive else (False,):
            mine, base = [], []
            for _ in range(repeat):  # interleaved, so load changes on a shared machine hit both alike
                mine.append(run(names, n, size, naive))
                if baseline:
                    base.append(run(names, n, size, naive, baseline))
            r = fastest(mine)
            label = f"{{{','.join(names.split())}}} {n}q size {size}"
            line = (f"{label:<28} {'naive' if naive else 'opt':<7} {r['time']:>8.3f} {r['evals'] / r['time']:>11.0f} "
                    f"{r['pops']:>8} {r['classes']:>8} {r['circuits']:>9} {r['simplify']:>10.3f} "
                    f"{r['rss_kb'] / 1024:>12.1f}")
            if baseline:
                line += f" {fastest(mine, 'cpu')['cpu'] / fastest(base, 'cpu')['cpu']:>8.3f}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
