"""Speed-up of RawECCs.check_identity_subset with the worker count.

Runs the Google Benchmark binary bench_subset_check once per worker count (RAYON_NUM_THREADS is read
once per process, when the pool is made) and prints the median wall time of each count and its
speed-up over one worker.

    /usr/bin/python3 bench/subset_check.py build/<dir>/bench_subset_check [counts...]
"""
import json
import os
import subprocess
import sys
import tempfile


def run(binary, workers, repetitions=5):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(os.environ, RAYON_NUM_THREADS=str(workers))
        subprocess.run([binary, f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                        f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        data = json.load(open(out.name))
    median = next(b for b in data["benchmarks"] if b.get("aggregate_name") == "median")
    return median["real_time"], median["time_unit"], int(median["classes"]), int(median["workers"]), median["label"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    counts = [int(c) for c in sys.argv[2:]] or [1, 2, 4, 8]
    base = None
    for workers in counts:
        t, unit, classes, seen, label = run(binary, workers)
        if seen != workers:
            print(f"warning: asked for {workers} workers, the pool has {seen}")
        base = base or t
        print(f"{label}: {classes} classes, {workers} workers: {t:8.1f} {unit}  speed-up {base / t:4.2f}x")


if __name__ == "__main__":
    main()
