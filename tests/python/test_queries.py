"""Queries on raw class maps: find_equivalents, compute_next_key, switch_evaluator, check_identity_subset."""
import gc

import pytest

import tolvane
from search_helpers import circuit_unitary, equal_up_to_phase, gate, ins
from unitary_helpers import panic_message

Evaluator, RawECCs = tolvane.Evaluator, tolvane.RawECCs

TWO_QUBIT_INSTRS = [ins("h", 0), ins("h", 1), ins("t", 0), ins("t", 1), ins("tdg", 0), ins("tdg", 1),
                    ins("cx", 0, 1), ins("cx", 1, 0)]


def key(ev, instrs):
    return ev.evaluate(instrs)[0].hash_value()


@pytest.fixture(scope="module")
def searched():
    ev = Evaluator(2)
    raw, _ = RawECCs.search(ev, TWO_QUBIT_INSTRS, 3)
    return ev, raw


def test_argument_errors(searched):
    ev, raw = searched
    cases = [
        (lambda: raw.find_equivalents(raw, []), TypeError,
         "argument 'evaluator': 'RawECCs' object cannot be converted to 'Evaluator'"),
        (lambda: raw.find_equivalents(ev, "h"), TypeError, "argument 'instrs': Can't extract `str` to `Vec`"),
        (lambda: raw.find_equivalents(ev, [1]), TypeError, "argument 'instrs': 'int' object cannot be converted to 'Instr'"),
        (lambda: raw.compute_next_key(ev, 1, "h"), TypeError, "argument 'instr': 'str' object cannot be converted to 'Instr'"),
        (lambda: raw.switch_evaluator(None), TypeError,
         "argument 'new_evaluator': 'NoneType' object cannot be converted to 'Evaluator'"),
        (lambda: raw.check_identity_subset(ev, ev), TypeError,
         "argument 'ecc1': 'Evaluator' object cannot be converted to 'RawECCs'"),
        (lambda: raw.check_identity_subset(raw, raw), TypeError,
         "argument 'evaluator': 'RawECCs' object cannot be converted to 'Evaluator'"),
        (lambda: raw.compute_next_key(ev), TypeError,
         "RawECCs.compute_next_key() missing 2 required positional arguments: 'current_key' and 'instr'"),
    ]
    for call, typ, text in cases:
        with pytest.raises(typ) as info:
            call()
        assert str(info.value) == text
    # Out of the unsigned 64-bit range: OverflowError, raised unchanged.
    for bad in (-1, 1 << 64):
        with pytest.raises(OverflowError):
            raw.compute_next_key(ev, bad, ins("h", 0))
    assert raw.compute_next_key(evaluator=ev, current_key=(1 << 64) - 1, instr=ins("h", 0)) is None


def test_find_equivalents_returns_circuits_equal_to_the_query(searched):
    ev, raw = searched
    for cls in raw.simplify().to_list():
        stored = cls.circuits()
        for circ in stored:
            found = raw.find_equivalents(ev, circ)
            assert found is not None
            got = found.circuits()
            assert len(got) == len(stored)
            # The same stored circuits (the search's class), relabelled into the query's frame.
            assert sorted(sorted(str(x.gate) for x in c if str(x.gate) != "swap") for c in got) == \
                sorted(sorted(str(x.gate) for x in c if str(x.gate) != "swap") for c in stored)
            target = circuit_unitary(circ, 2)
            for c in got:
                assert equal_up_to_phase(circuit_unitary(c, 2), target)
    assert raw.find_equivalents(ev, [ins("t", 0), ins("h", 0), ins("t", 0), ins("h", 0)]) is None


def test_find_equivalents_keeps_stored_order(searched):
    ev, raw = searched
    found = raw.find_equivalents(ev, [])
    # The class of the empty circuit: its first stored circuit is the empty one, the search's
    # identities follow (the simplification's sorting is not applied).
    circuits = found.circuits()
    assert circuits[0] == []
    assert len(circuits) > 1
    assert isinstance(found, tolvane.ECC)


def test_compute_next_key_matches_the_search_keys(searched):
    ev, raw = searched
    root = ev.initial_key()
    for x in TWO_QUBIT_INSTRS:
        assert raw.compute_next_key(ev, root, x) == key(ev, [x])
        assert raw.compute_next_key(ev, root ^ 1, x) is None
    # Two steps from the root through the class of h(0) (opened by h(0) itself).
    kh = raw.compute_next_key(ev, root, ins("h", 0))
    for x in TWO_QUBIT_INSTRS:
        assert raw.compute_next_key(ev, kh, x) == key(ev, [ins("h", 0), x])
    # x = h t t t t h lies beyond the search's depth: the map never saw its class.
    assert raw.compute_next_key(ev, root, ins("x", 0)) is None
    assert raw.find_equivalents(ev, [ins("x", 0)]) is None


def test_switch_evaluator_same_evaluator_same_keys(searched):
    ev, raw = searched
    same = raw.switch_evaluator(ev)
    assert isinstance(same, RawECCs)
    assert len(same.simplify()) == len(raw.simplify())
    root = ev.initial_key()
    for x in TWO_QUBIT_INSTRS:
        k = same.compute_next_key(ev, root, x)
        assert k == raw.compute_next_key(ev, root, x)
        for y in TWO_QUBIT_INSTRS:
            assert same.compute_next_key(ev, k, y) == raw.compute_next_key(ev, k, y)
    # The receiver's class of the empty circuit replaced the fresh one.
    assert len(same.find_equivalents(ev, []).circuits()) == len(raw.find_equivalents(ev, []).circuits())


def test_switch_evaluator_second_evaluator_same_classes(searched):
    ev, raw = searched
    ev2 = Evaluator(2)
    other = raw.switch_evaluator(ev2)
    assert len(other.simplify()) == len(raw.simplify())
    for cls in raw.simplify().to_list():
        circ = cls.circuits()[0]
        mine = raw.find_equivalents(ev, circ)
        theirs = other.find_equivalents(ev2, circ)
        assert theirs is not None and len(theirs.circuits()) == len(mine.circuits())
        # Keys under the first evaluator mean nothing to the re-keyed map.
        if circ:
            assert other.compute_next_key(ev, key(ev, circ[:-1]), circ[-1]) is None
    # Under the second evaluator the re-keyed map follows the same steps as the original under the first.
    root2 = ev2.initial_key()
    for x in TWO_QUBIT_INSTRS:
        assert other.compute_next_key(ev2, root2, x) == key(ev2, [x])


def test_switched_map_survives_its_source():
    ev, ev2 = Evaluator(2), Evaluator(2)
    raw, _ = RawECCs.search(ev, TWO_QUBIT_INSTRS, 3)
    expected = len(raw.simplify())
    other = raw.switch_evaluator(ev2)
    del raw
    gc.collect()
    # Reading every stored circuit again must not touch freed memory.
    assert len(other.simplify()) == expected
    assert other.find_equivalents(ev2, [ins("h", 0), ins("h", 0)]) is not None
    other.check_identity_subset(other, ev2)
    third = other.switch_evaluator(ev)
    del other
    gc.collect()
    assert len(third.simplify()) == expected


def test_switch_evaluator_of_a_fresh_map():
    ev, ev2 = Evaluator(1), Evaluator(1)
    fresh = RawECCs(ev).switch_evaluator(ev2)
    found = fresh.find_equivalents(ev2, [])
    assert found.circuits() == [[]]
    assert fresh.find_equivalents(ev, [ins("h", 0)]) is None


def test_check_identity_subset_outcomes():
    ev = Evaluator(1)
    raw, _ = RawECCs.generate(ev, [gate("h"), gate("t")], 4)
    assert raw.check_identity_subset(raw, ev) is None

    only_t = [ins("t", 0)]
    big, _ = RawECCs.search(ev, only_t, 3)
    small, _ = RawECCs.search(ev, only_t, 2)
    assert small.check_identity_subset(big, ev) is None
    assert panic_message(lambda: big.check_identity_subset(small, ev)) == \
        "assertion failed: ecc1.contains_key(&bv.hash_value())"


SUBSET_CASES = [
    (1, ["h", "t"], 5),
    (2, ["h", "t", "cx"], 3),
    (2, ["h", "cx"], 4),
    (2, ["x", "s", "cx"], 4),
    (3, ["cx"], 3),
    (3, ["h", "cx"], 3),
    (3, ["t", "cx"], 3),
    (4, ["cx"], 3),
    (4, ["h", "cx"], 2),
]


@pytest.mark.parametrize("nqubits,names,depth", SUBSET_CASES, ids=lambda v: str(v))
def test_check_identity_subset_accepts_valid_maps(nqubits, names, depth):
    # A map holds its own identities, and so does a larger search over the same gates; re-keying under
    # another evaluator changes neither. Gate sets with relabelling symmetries (cx alone) included.
    gates = [gate(name) for name in names]
    ev = Evaluator(nqubits)
    big, _ = RawECCs.generate(ev, gates, depth)
    small, _ = RawECCs.generate(ev, gates, depth - 1)
    assert big.check_identity_subset(big, ev) is None
    assert small.check_identity_subset(small, ev) is None
    assert small.check_identity_subset(big, ev) is None
    ev2 = Evaluator(nqubits)
    switched = big.switch_evaluator(ev2)
    assert switched.check_identity_subset(switched, ev2) is None
    # The re-keyed map still holds the identities of the original's own classes, under either key set.
    assert big.check_identity_subset(switched, ev2) is None
    assert switched.check_identity_subset(big, ev) is None

    # The other way round, the smaller map lacks identities of the larger: the check stops with a panic, the
    # same one every time.
    first = panic_message(lambda: big.check_identity_subset(small, ev))
    assert first == "assertion failed: ecc1.contains_key(&bv.hash_value())" or \
        first.startswith("No equivalence found during export_equivalence: ")
    assert panic_message(lambda: big.check_identity_subset(small, ev)) == first


def test_check_identity_subset_failure_is_repeatable(searched):
    ev, raw = searched
    shorter, _ = RawECCs.search(ev, TWO_QUBIT_INSTRS, 2)
    first = panic_message(lambda: raw.check_identity_subset(shorter, ev))
    for _ in range(3):
        assert panic_message(lambda: raw.check_identity_subset(shorter, ev)) == first


def test_queries_leave_the_maps_usable(searched):
    ev, raw = searched
    before = str(raw.simplify())
    raw.find_equivalents(ev, [ins("h", 0)])
    raw.compute_next_key(ev, ev.initial_key(), ins("h", 0))
    raw.switch_evaluator(Evaluator(2))
    raw.check_identity_subset(raw, ev)
    assert str(raw.simplify()) == before
