"""The module survives what a user session throws at it: reference cycles through IdentityCirc's __dict__ are
collected, error texts keep everything after a NUL character, and memory exhaustion or a lying length raises an
ordinary exception instead of ending the interpreter."""
import gc
import os
import textwrap
import weakref

import pytest

import tolvane
from search_helpers import qubit0_identity
from unitary_helpers import panic_message, random_unitary, run_python

ECCs, Gate, IdentityProver = tolvane.ECCs, tolvane.Gate, tolvane.IdentityProver


class Partner:
    pass


# ---- garbage collection ----

def test_cycles_through_identity_dicts_are_collected():
    gc.disable()  # no automatic collection between the checks below
    try:
        ic = qubit0_identity("h", "h")
        assert gc.is_tracked(ic)
        partner = Partner()
        ic.partner, partner.partner = partner, ic  # a cycle across two objects
        lone = qubit0_identity("h", "h")
        payload = Partner()
        lone.me, lone.payload = lone, payload  # a cycle of one IdentityCirc
        partner_ref, payload_ref = weakref.ref(partner), weakref.ref(payload)
        del ic, partner, lone, payload
        assert partner_ref() is not None and payload_ref() is not None  # only the collector can free them
        gc.collect()
        assert partner_ref() is None and payload_ref() is None
    finally:
        gc.enable()


# ---- texts with NUL characters ----

def nul_gate_file(prefix):
    """A file whose only gate text is "cx\\0zz" (no such gate; cut at the NUL it would name cx)."""
    return bytes(prefix) + bytes([1, 5]) + b"cx\x00zz" + bytes([0, 0xFF, 0])


def test_messages_keep_the_text_after_a_nul(tmp_path, capfd):
    g = Gate("nul\x00gate", [], random_unitary(2, 9101))
    assert panic_message(g, 0, 1) == "Number of arguments not match for gate nul\x00gate"
    # The report on the process's stderr carries the whole text too.
    assert "panicked:\nNumber of arguments not match for gate nul\x00gate\n" in capfd.readouterr().err

    p = Gate("nulparam", ["(\x00"], random_unitary(2, 9102))
    with pytest.raises(ValueError) as info:
        p.params_f
    assert str(info.value) == " --> 1:2\n  |\n1 | (\x00\n  |  ^---\n  |\n  = expected power"

    eccs_file = tmp_path / "nul.eccs"
    eccs_file.write_bytes(nul_gate_file([1, 1]) + bytes([1]))  # one class of one circuit, then nqubits
    assert panic_message(ECCs.from_postcard, str(eccs_file)) == "Failed to deserialize Gate16 from cx\x00zz"
    prover_file = tmp_path / "nul.prover"
    prover_file.write_bytes(nul_gate_file([1]) + bytes([0, 0]))  # one assumed identity, nothing else
    assert panic_message(IdentityProver.from_postcard, str(prover_file)) == (
        "Failed to deserialize Gate16 from cx\x00zz")


# ---- memory: run in a fresh interpreter, so that an abort fails the test instead of ending the run ----

def run_isolated(body):
    return run_python("import tolvane\n" + textwrap.dedent(body))


def test_check_refuses_a_set_of_more_qubits_than_a_circuit_can_have(tmp_path):
    for n in (8, 9, 40):
        (tmp_path / f"q{n}").write_bytes(bytes([0, n]))  # no classes, n qubits
    out = run_isolated(f"""
        for n in (40, 9, 8):
            e = tolvane.ECCs.from_postcard({str(tmp_path)!r} + f"/q{{n}}")
            try:
                print(n, e.nqubits, e.check())
            except ValueError as err:
                print(n, e.nqubits, err)
        """)
    assert out.splitlines() == [
        "40 40 Cannot check an ECC set of 40 qubits: a circuit has at most 8 qubits.",
        "9 9 Cannot check an ECC set of 9 qubits: a circuit has at most 8 qubits.",
        "8 8 []",
    ]


def test_a_claimed_length_is_only_a_hint():
    out = run_isolated("""
        import collections.abc

        class Liar(collections.abc.Sequence):
            # Claims `claimed` items but holds only `items`.
            def __init__(self, items, claimed):
                self.items, self.claimed = items, claimed
            def __len__(self):
                return self.claimed
            def __getitem__(self, i):
                return self.items[i]

        h = tolvane.Gate.from_name("h")
        for claimed in (2**40, 2**62):
            try:
                tolvane.IdentityCirc.from_python({"instrs": Liar([("h", (0, 255))] * 2, claimed), "perm": {"raw": 0}})
                print("read")
            except BaseException as err:
                print(type(err).__name__, err)
            # Lists of arguments are read by iteration, which ends at the first IndexError.
            print(len(tolvane.Circ(Liar([h(0), h(1)], claimed))))
        """)
    assert out.splitlines() == ["IndexError list index out of range", "2"] * 2


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator ends the process on a failed allocation by design")
def test_a_failed_allocation_raises_memory_error():
    out = run_isolated("""
        try:
            tolvane.StateVec.random(50)  # 2**53 bytes per part: more than the address space
        except MemoryError:
            print("MemoryError")
        print(tolvane.StateVec.random(2).check())  # the session goes on
        """)
    assert out.splitlines() == ["MemoryError", "True"]


# ---- the longest gate texts: every file written reads back ----

def test_gates_at_the_text_limit_round_trip_through_both_files(tmp_path):
    pytest.importorskip("numpy")  # the child process builds the gates' matrices with it
    # Gates of 8 KiB texts stay in the gate table for good: a fresh interpreter keeps them from the other tests.
    out = run_isolated(f"""
        import numpy as np
        from tolvane import ECCs, Evaluator, Gate, IdentityProver, RawECCs

        def phase(t):
            return np.diag([1, np.exp(1j * t)]).astype(np.complex128)

        named = Gate("g" * 8189, [], phase(0.3))
        with_params = Gate("p", ["x" * 4000, "y" * 4184], phase(0.7))
        texts = [str(g).encode() for g in (named, with_params, named.adjoint(), with_params.adjoint())]
        print("texts", [len(t) for t in texts])

        raw, _ = RawECCs.generate(Evaluator(1), [named, with_params], 2)  # the search derives both adjoints
        eccs = raw.simplify()
        eccs.dump_postcard({str(tmp_path / "set")!r})
        print("set", ECCs.from_postcard({str(tmp_path / "set")!r}) == eccs,
              all(t in open({str(tmp_path / "set")!r}, "rb").read() for t in texts))

        prover = IdentityProver.build_from_eccs(eccs)
        prover.dump_postcard({str(tmp_path / "prover")!r})
        again = IdentityProver.from_postcard({str(tmp_path / "prover")!r})
        identities = [t[0] for t in eccs.to_identity_circuits()]
        print("prover", again.get_assumed() == prover.get_assumed(),
              [again.prove_identity(i, 2, 1000) for i in identities] ==
              [prover.prove_identity(i, 2, 1000) for i in identities],
              all(t in open({str(tmp_path / "prover")!r}, "rb").read() for t in texts))
        """)
    lines = [line for line in out.splitlines() if line.startswith(("texts", "set", "prover"))]
    assert lines == ["texts [8189, 8189, 8192, 8192]", "set True True", "prover True True True"]
