import collections
import itertools

import pytest

import tolvane
from unitary_helpers import panic_message
from search_helpers import (circuit_unitary, coarse_signature, equal_up_to_phase, equivalent_up_to_relabelling,
                            gate, ins, phase_key, relabelling_keys)

Evaluator, RawECCs = tolvane.Evaluator, tolvane.RawECCs


def gates(*names):
    return [gate(n) for n in names]


# ---- counters, progress, expansion ----

def test_empty_instruction_list(capfd):
    ev = Evaluator(2)
    raw, counters = RawECCs.search(ev, [], 3)
    assert counters == [1, 0, 0]
    assert isinstance(raw, RawECCs)
    assert len(raw.simplify()) == 1
    out = capfd.readouterr().out
    assert out == "#0 Exploring  (0 queued, 1 ECCs, 0 circs, 0 circs perm)\n"


def test_progress_bypasses_python_stdout(capsys):
    RawECCs.search(Evaluator(1), [], 1)
    assert capsys.readouterr().out == ""


def test_progress_every_400_pops(capfd):
    raw, (pops, evals, entries) = RawECCs.generate(Evaluator(2), gates("h", "t", "cx"), 5)
    lines = capfd.readouterr().out.splitlines()
    assert pops > 400
    assert len(lines) == (pops + 399) // 400
    assert lines[0].startswith("#0 Exploring  (0 queued, 1 ECCs, 0 circs, 0 circs perm)")
    assert lines[1].startswith("#400 Exploring ")
    # Printed before the pop is processed: the circuit shown is the popped one, of length up to 3.
    circuit = lines[1][len("#400 Exploring "):lines[1].index(" (")]
    assert 1 <= len(circuit.split(") ")) <= 4


def test_hadamard_alone_on_one_qubit():
    ev = Evaluator(1)
    raw, counters = RawECCs.generate(ev, gates("h"), 2)
    assert counters == [2, 2, 2]
    eccs = raw.simplify()
    assert len(eccs) == 2
    root = [e for e in eccs.to_list() if len(e.circuits()) == 2]
    assert len(root) == 1
    assert [[str(i) for i in c] for c in root[0].circuits()] == [[], ["h(0)", "h(0)"]]


def test_max_size_zero_equals_one():
    ev = Evaluator(2)
    a, ca = RawECCs.generate(ev, gates("h", "cx"), 0)
    b, cb = RawECCs.generate(ev, gates("h", "cx"), 1)
    assert ca == cb == [1, 4, ca[2]]
    assert a.simplify() == b.simplify()
    assert max(len(c) for e in a.simplify().to_list() for c in e.circuits()) <= 1


def test_huge_size_limit_means_no_limit():
    # h on one qubit closes after h(0) h(0): any limit of 2 or more gives the same search.
    ev = Evaluator(1)
    for max_size in (2, 2**62, 2**63, 2**64 - 1):
        raw, counters = RawECCs.generate(ev, gates("h"), max_size)
        assert counters == [2, 2, 2]
        assert raw.simplify() == RawECCs.generate(ev, gates("h"), 2)[0].simplify()


def test_adjoints_and_duplicates():
    ev = Evaluator(1)
    _, single = RawECCs.generate(ev, gates("s"), 1)
    assert single[1] == 2  # s and its adjoint sdg
    _, twice = RawECCs.generate(ev, gates("h", "h"), 1)
    assert twice[1] == 2  # the duplicate is kept: h(0) keyed twice
    _, naive = RawECCs.generate_naive(ev, gates("t"), 1)
    assert naive == [1, 2, 2]  # generate_naive completes adjoints too


def test_three_qubit_gate_refused_even_without_qubits():
    import numpy as np
    m = np.eye(8, dtype=complex)
    m[7, 7] = 1j
    g = tolvane.Gate("search_ccs", [], m)
    for n in (0, 2):
        assert panic_message(RawECCs.generate, Evaluator(n), [g], 2) == "Only 1 and 2 qubit instructions are supported"
    assert tolvane.Gate.from_name("search_ccs\u2020") is not None


def test_errors_before_and_during_search():
    ev = Evaluator(2)
    panic_message(RawECCs.search, ev, [ins("h", 0), ins("h", 2)], 2)
    assert panic_message(RawECCs, Evaluator(6)) == "index out of bounds: the len is 16 but the index is 31"
    with pytest.raises(TypeError, match=r"^argument 'instrs': Can't extract `str` to `Vec`$"):
        RawECCs.search(ev, "h", 1)
    with pytest.raises(TypeError, match=r"^argument 'evaluator': 'int' object cannot be converted to 'Evaluator'$"):
        RawECCs.generate(3, [], 1)
    with pytest.raises(TypeError, match=r"^argument 'gates': "):
        RawECCs.generate(ev, [1], 1)
    with pytest.raises(OverflowError):
        RawECCs.generate(ev, [], -1)
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'max_size'"):
        RawECCs.search(ev, [])


# ---- independent verification of the classes with numpy ----

CASES = [
    (("h", "cx"), 2, 4),
    (("h", "t", "cx"), 2, 3),
    (("h", "x", "cx"), 3, 3),
    (("s", "h", "cz"), 2, 3),
]


def class_unitaries(eccs, n):
    return [[circuit_unitary(c, n) for c in e.circuits()] for e in eccs.to_list()]


@pytest.mark.parametrize("names,n,size", CASES)
def test_every_class_is_one_unitary_and_classes_are_distinct(names, n, size):
    ev = Evaluator(n)
    raw, _ = RawECCs.generate(ev, gates(*names), size)
    eccs = raw.simplify()
    assert eccs.nqubits == n
    assert eccs.check() == []
    firsts = []
    for us in class_unitaries(eccs, n):
        # With the stored permutations materialised as swaps, every circuit equals the first up to phase.
        for u in us[1:]:
            assert equal_up_to_phase(us[0], u)
        firsts.append(us[0])
    # No two classes are equivalent up to input/output relabelling and phase.
    buckets = collections.defaultdict(list)
    for u in firsts:
        buckets[coarse_signature(u)].append(u)
    for group in buckets.values():
        for a, b in itertools.combinations(group, 2):
            assert not equivalent_up_to_relabelling(a, b, n)


@pytest.mark.parametrize("names,n,size", CASES[:3])
def test_naive_and_optimised_find_the_same_classes(names, n, size):
    ev = Evaluator(n)
    raw, counters = RawECCs.generate(ev, gates(*names), size)
    naive, ncounters = RawECCs.generate_naive(ev, gates(*names), size)
    assert ncounters[1] == ncounters[2]
    assert counters[2] >= counters[1]
    opt = [circuit_unitary(e.circuits()[0], n) for e in raw.simplify().to_list()]
    nai_eccs = naive.simplify()
    nai = [circuit_unitary(e.circuits()[0], n) for e in nai_eccs.to_list()]
    assert len(nai) >= len(opt)
    # Naive classes hold circuits equal up to phase only (identity relabellings).
    for e in nai_eccs.to_list():
        us = [circuit_unitary(c, n) for c in e.circuits()]
        assert all(equal_up_to_phase(us[0], u) for u in us[1:])
    # Up to relabelling, both searches reach exactly the same classes.
    owner = {}
    for i, u in enumerate(opt):
        for key in relabelling_keys(u, n):
            assert owner.setdefault(key, i) == i  # two classes equivalent up to relabelling: a split class
    hit = {owner.get(phase_key(u)) for u in nai}
    assert None not in hit
    assert hit == set(range(len(opt)))


def test_search_with_explicit_instructions_matches_generate():
    ev = Evaluator(2)
    instrs = [ins("h", 0), ins("h", 1), ins("cx", 0, 1), ins("cx", 1, 0)]
    a, ca = RawECCs.search(ev, instrs, 3)
    b, cb = RawECCs.generate(ev, gates("h", "cx"), 3)
    assert ca == cb
    assert a.simplify() == b.simplify()
    # The Python list passed in is not changed.
    assert [str(i) for i in instrs] == ["h(0)", "h(1)", "cx(0, 1)", "cx(1, 0)"]
