"""Ctrl-C during long work: a child interpreter gets SIGINT in the middle of a search or a prover build."""
import os
import queue
import signal
import subprocess
import sys
import textwrap
import threading
import time

import tolvane

# The child reports when it caught the interrupt, then shows the interpreter still works: a small search,
# a small prover build (the gate table and the worker pool must not be left locked or stopped).
CHILD = textwrap.dedent("""
    import sys, time
    from tolvane import Evaluator, Gate, IdentityProver, RawECCs
    G = Gate.from_name

    def long_search():
        RawECCs.generate(Evaluator(5), [G("h"), G("cx"), G("t")], 7)

    def long_build():
        eccs = RawECCs.generate(Evaluator(2), [G("h"), G("cx"), G("t")], 7)[0].simplify()
        IdentityProver.build_from_eccs(eccs)

    work = {"search": long_search, "build": long_build}[sys.argv[1]]
    if sys.argv[2] == "uncaught":
        work()
    try:
        work()
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("caught", flush=True)
    _, counters = RawECCs.generate(Evaluator(1), [G("h")], 2)
    eccs = RawECCs.generate(Evaluator(2), [G("h"), G("cx")], 3)[0].simplify()
    prover = IdentityProver.build_from_eccs(eccs)
    print("after", counters, len(prover.get_assumed()) > 0, flush=True)
""")


class Child:
    """The child interpreter, its standard output and error merged into one stream of lines."""

    def __init__(self, work, mode):
        env = dict(os.environ, PYTHONPATH=os.path.dirname(tolvane.__file__))
        self.proc = subprocess.Popen([sys.executable, "-c", CHILD, work, mode], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            self.lines.put(raw.decode(errors="replace"))
        self.lines.put(None)

    def wait_for(self, marker, timeout):
        """Seconds until a line containing `marker` arrives; fails on timeout or end of output."""
        start = time.monotonic()
        while True:
            left = timeout - (time.monotonic() - start)
            try:
                line = self.lines.get(timeout=max(left, 0.001))
            except queue.Empty:
                line = None
            if line is None:
                self.proc.kill()
                raise AssertionError(f"no {marker!r} within {timeout} s; output ended with {self.seen[-5:]}")
            self.seen.append(line)
            if marker in line:
                return time.monotonic() - start

    def interrupt_after(self, marker):
        """Sends SIGINT once the work is visibly under way; returns the seconds until the child caught it."""
        self.wait_for(marker, 60)
        time.sleep(0.3)  # well inside the work, not at its first step
        self.proc.send_signal(signal.SIGINT)
        return self.wait_for("caught", 10)

    def finish(self):
        try:
            return self.proc.wait(timeout=30)
        finally:
            self.proc.kill()


def run_interrupted(work, marker):
    child = Child(work, "caught")
    latency = child.interrupt_after(marker)
    child.wait_for("after", 30)
    assert child.finish() == 0, child.seen[-5:]
    assert not any("finished" in line for line in child.seen)
    assert "after [2, 2, 2] True\n" in child.seen
    return latency


def test_interrupted_search_raises_keyboard_interrupt_promptly():
    # The search prints a progress line every 400 circuits; at 5 qubits, size 7, it would run for minutes.
    assert run_interrupted("search", "#400 Exploring") < 2.0


def test_interrupted_prover_build_raises_keyboard_interrupt_promptly():
    # The rule table is built within a fraction of a second; adding the identities would take many seconds.
    assert run_interrupted("build", "Proving Identities") < 2.0


def test_uncaught_interrupt_ends_the_interpreter_as_ctrl_c_does():
    child = Child("search", "uncaught")
    child.wait_for("#400 Exploring", 60)
    child.proc.send_signal(signal.SIGINT)
    child.wait_for("KeyboardInterrupt", 10)
    assert child.finish() == -signal.SIGINT
    assert not any(line.startswith(("caught", "after")) for line in child.seen)
