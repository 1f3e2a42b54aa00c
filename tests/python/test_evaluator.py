from unitary_helpers import np
import pytest

import tolvane
from search_helpers import ins
from unitary_helpers import panic_message

Evaluator = tolvane.Evaluator


def test_qubit_count_and_initial_key():
    for n in range(6):
        ev = Evaluator(n)
        assert ev.nqubits() == n
        key = ev.initial_key()
        assert key == ev.initial_key()
        assert key == ev.evaluate([])[0].hash_value()
        assert 0 <= key < 2**64


def test_empty_circuit_permutations():
    tbs, front, back, state = Evaluator(1).evaluate([])
    assert (front, back) == ((0,), (0,))
    assert isinstance(tbs, tolvane.StateVec) and isinstance(state, tolvane.StateVec)
    assert Evaluator(0).evaluate([])[1:3] == ((), ())


def test_equality_and_unhashable():
    ev = Evaluator(3)
    other = Evaluator(3)
    assert ev == ev
    assert ev != other
    assert ev.initial_key() != other.initial_key()
    assert (ev == 5) is False and (ev != 5) is True
    with pytest.raises(TypeError):
        ev < other
    with pytest.raises(TypeError):
        hash(ev)


def test_keys_ignore_relabelling_and_trailing_swaps():
    ev = Evaluator(2)
    key = lambda c: ev.evaluate(c)[0].hash_value()
    assert key([ins("h", 0)]) == key([ins("h", 1)])
    assert key([ins("h", 0), ins("cx", 0, 1)]) == key([ins("h", 0), ins("cx", 0, 1), ins("swap", 0, 1)])
    assert key([ins("h", 0), ins("h", 0)]) == ev.initial_key()
    assert key([ins("t", 0)]) != key([ins("tdg", 0)])


def test_new_adjoint_registered_on_first_evaluation():
    theta = 0.123456789
    m = np.array([[1, 0], [0, np.exp(1j * theta)]])
    name = "evadj_phase"
    g = tolvane.Gate(name, ["a"], m)
    assert tolvane.Gate.from_name(name + "\u2020(a)") is None
    Evaluator(1).evaluate([tolvane.Instr(g, [0])])
    dag = tolvane.Gate.from_name(name + "\u2020(a)")
    assert dag is not None and dag == g.adjoint()


def test_six_qubits_construct_but_cannot_key():
    ev = Evaluator(6)
    assert ev.nqubits() == 6
    assert panic_message(ev.initial_key) == "index out of bounds: the len is 16 but the index is 31"


@pytest.mark.parametrize("n,message", [
    (9, "Permutation length must be less than or equal to 8"),
    (40, "Permutation length must be less than or equal to 8"),  # refused before allocating 2^40 amplitudes
    (64, "Number of qubits too large, resulting in overflow for state vector size."),
])
def test_qubit_counts_that_cannot_be_built(n, message):
    assert panic_message(Evaluator, n) == message


def test_bad_arguments():
    with pytest.raises(TypeError, match=r"^argument 'nqubits': "):
        Evaluator("3")
    with pytest.raises(OverflowError):
        Evaluator(-1)
    ev = Evaluator(2)
    with pytest.raises(TypeError, match=r"^argument 'instrs': Can't extract `str` to `Vec`$"):
        ev.evaluate("h")
    with pytest.raises(TypeError, match=r"^argument 'instrs': 'int' object cannot be converted to 'Instr'$"):
        ev.evaluate([1])
    panic_message(ev.evaluate, [ins("h", 2)])
