"""The Circ class: construction, structure operations, order, hash and canonical forms, with the
canonical forms checked against unitaries computed here with numpy."""
import itertools
import random

from unitary_helpers import np
import pytest

from search_helpers import circ_unitary, ops_circ, perm_matrix, perm_word, random_ops
from tolvane import Circ, Gate, Instr
from unitary_helpers import bytes_hash, panics

G = {name: Gate.from_name(name) for name in ("h", "x", "z", "s", "t", "cx", "cz", "swap")}
H, X, S, T, CX, SWAP = G["h"], G["x"], G["s"], G["t"], G["cx"], G["swap"]


def texts(instrs):
    return [str(i) for i in instrs]


# ---------------------------------------------------------------- unitaries, computed independently

def test_operator_conventions():
    # cx(0, 1): qubit 0 controls; |q0=1, q1=0> (index 1) goes to |1, 1> (index 3).
    u = circ_unitary(Circ([CX(0, 1)]), 2)
    assert u[3, 1] == 1 and u[1, 3] == 1 and u[0, 0] == 1 and u[2, 2] == 1
    # The trailing permutation (1 2 0) carries qubit 0's content to qubit 1.
    p = circ_unitary(Circ([], [1, 2, 0]), 3)
    assert p[0b010, 0b001] == 1


# ---------------------------------------------------------------- construction and attributes

def test_empty_circuit():
    c = Circ([])
    assert c.nqubits() == 0 and c.len() == 0 and len(c) == 0 and c.is_empty() is True
    assert c.perm == () and c.instrs == []
    assert str(c) == "Circuit { () }"
    assert repr(c) == "Circ { instrs: [], perm: () }"
    with panics("attempt to calculate the remainder with a divisor of zero"):
        c[0]
    assert list(c) == []


def test_constructor_and_errors():
    c = Circ([H(1)])
    assert c.perm == (0, 1) and c.nqubits() == 2
    assert Circ([H(0), CX(0, 2)]).perm == (0, 1, 2)
    assert Circ([H(7)]).nqubits() == 8
    assert Circ([H(0)], [1, 0]).perm == (1, 0)
    assert Circ([H(0)], range(2)).perm == (0, 1)
    assert Circ([], (2, 0, 1)).perm == (2, 0, 1)
    with panics("Permutation length must be greater than the max qubit index."):
        Circ([H(1)], [0])
    with panics("Permutation length must be less than or equal to 8"):
        Circ([H(8)])
    with panics("Permutation values must be less than 8"):
        Circ([], [0, 8])
    with panics("Permutation values must be unique"):
        Circ([], [1, 1])
    with pytest.raises(TypeError, match="^argument 'perm': Can't extract `str` to `Vec`$"):
        Circ([H(0)], "01")
    with pytest.raises(TypeError, match="^argument 'instrs': Can't extract `str` to `Vec`$"):
        Circ("h0")
    with pytest.raises(TypeError, match=r"^argument 'instrs': 'int' object cannot be converted to 'Instr'$"):
        Circ([H(0), 3])
    with pytest.raises(OverflowError):
        Circ([], [0, 256])


def test_attributes_are_fresh_copies():
    c = Circ([H(0), CX(0, 1)], [1, 0])
    assert texts(c.instrs) == ["h(0)", "cx(0, 1)"]
    assert c.instrs[0] is not c.instrs[0]
    assert c.perm == (1, 0) and isinstance(c.perm, tuple)
    with pytest.raises(AttributeError):
        c.perm = (0, 1)
    with pytest.raises(AttributeError):
        c.instrs = []


def test_indexing_wraps_and_iteration_ends():
    c = Circ([H(0), X(1), CX(0, 1)])
    assert str(c[-1]) == "cx(0, 1)"
    assert str(c[len(c)]) == "h(0)"
    assert str(c[-4]) == "cx(0, 1)"
    assert texts(c) == ["h(0)", "x(1)", "cx(0, 1)"]  # once over the instructions
    with pytest.raises(TypeError, match="^argument 'idx': "):
        c["a"]
    with pytest.raises(OverflowError):
        c[2**64]


def test_structure_operations():
    c = Circ([H(0)], [1, 0])
    assert c.permut([1, 0]) == Circ([H(1)], [1, 0])
    assert c.rotate(1) == Circ([H(1)], [1, 0])
    assert c.rotate(-1) == Circ([H(1)], [1, 0])
    with panics("range start index 2 out of range for slice of length 1"):
        c.rotate(2)
    d = Circ([H(0), X(1)], [1, 0])
    assert d.rotate(1) == Circ([X(1), H(1)], [1, 0])
    assert d.rotate(-1) == Circ([X(0), H(0)], [1, 0])
    assert Circ([H(0), CX(0, 1)], [1, 0]).inverse() == Circ([CX(1, 0), H(1)], [1, 0])
    assert texts(Circ([S(0)]).inverse().instrs) == ["sdg(0)"]
    a, b = Circ([H(0)], [1, 0]), Circ([X(0)], [0, 1])
    assert a + b == Circ([H(0), X(1)], [1, 0])
    assert Circ([H(0)], [0]) + Circ([CX(0, 1)]) == Circ([H(0), CX(0, 1)], [0, 1])
    with pytest.raises(TypeError, match="^argument 'n': "):
        c.rotate("1")


def test_structure_operations_as_operators():
    rng = random.Random(5)
    for _ in range(40):
        c = random_circuit(rng, rng.randint(1, 3), rng.randint(0, 5))
        n = c.nqubits()
        u = circ_unitary(c, n)
        # relabelling conjugates by the permutation operator
        for p in itertools.permutations(range(n)):
            pu = perm_matrix(p, n)
            assert np.allclose(circ_unitary(c.permut(p), n), pu @ u @ pu.T)
        # the inverse is the inverse operator; concatenation is the product
        assert np.allclose(circ_unitary(c.inverse(), n) @ u, np.eye(1 << n))
        d = random_circuit(rng, n, 3) if n else Circ([])
        m = max(n, d.nqubits())
        assert np.allclose(circ_unitary(c + d, m), circ_unitary(d, m) @ circ_unitary(c, m))
        # rotation moves instructions across the relabelling: a rotation of an identity is an identity
        ident = c + c.inverse()
        for k in range(-len(ident), len(ident) + 1):
            assert np.allclose(circ_unitary(ident.rotate(k), n), np.eye(1 << n)), (str(ident), k)


def test_comparisons_and_hash():
    a = Circ([H(0)], [0, 1])
    b = Circ([H(0)], [0, 1])
    assert a == b and not a != b and a <= b and a >= b
    assert hash(a) == hash(b)
    assert len({a, b}) == 1
    assert Circ([CX(5, 6)]) < Circ([H(0), H(0)])         # fewer instructions first
    assert Circ([CX(0, 1)]) < Circ([H(0)], [0, 1])        # qubit bytes before gate id
    assert Circ([H(0)], [1, 0]) < Circ([H(0)], [0, 1])    # then the permutation word
    assert sorted([Circ([H(1)]), Circ([H(0)])]) == [Circ([H(0)]), Circ([H(1)])]
    assert (a == 5) is False and (a != 5) is True
    with pytest.raises(TypeError):
        a < 5
    with pytest.raises(TypeError):
        a + 5
    with pytest.raises(TypeError):
        5 + a


def test_hash_matches_reference_in_another_process():
    c = Circ([H(0), CX(0, 1)], [0, 1])
    feed = (2).to_bytes(8, "little")
    feed += b"\x01\x00" + (2).to_bytes(8, "little") + b"\x00\xff"
    feed += b"\x09\x00" + (2).to_bytes(8, "little") + b"\x00\x01"
    feed += perm_word([0, 1]).to_bytes(4, "little")
    assert hash(c) == bytes_hash(feed)


def test_text_forms():
    c = Circ([H(0), CX(0, 1)], [0, 1])
    assert str(c) == "Circuit { h(0) cx(0, 1) (0 1) }"
    assert repr(c) == "Circ { instrs: [h(0), cx(0, 1)], perm: (0 1) }"


# ---------------------------------------------------------------- canonical forms

def test_remove_swaps_and_instrs_with_swaps():
    assert Circ([SWAP(0, 1), H(0)], [0, 1]).remove_swaps() == Circ([H(1)], [1, 0])
    assert Circ([SWAP(0, 1)], [0, 1]).remove_swaps() == Circ([], [1, 0])
    assert texts(Circ([H(0)], [1, 2, 0]).instrs_with_swaps()) == ["h(0)", "swap(0, 2)", "swap(1, 2)"]
    assert texts(Circ([H(0), CX(0, 1)]).instrs_with_swaps()) == ["h(0)", "cx(0, 1)"]
    rng = random.Random(11)
    for _ in range(40):
        c = random_circuit(rng, rng.randint(1, 4), rng.randint(0, 6))
        n = c.nqubits()
        assert np.allclose(circ_unitary(c.remove_swaps(), n), circ_unitary(c, n))
        expanded = Circ(c.instrs_with_swaps(), range(n))
        assert np.allclose(circ_unitary(expanded, n), circ_unitary(c, n))


def test_representative_edge_cases():
    rep, perm = Circ([]).representative_with_perm()
    assert rep == Circ([]) and perm == ()
    rep, perm = Circ([SWAP(0, 2), SWAP(1, 2)]).representative_with_perm()
    assert rep.is_empty() and perm == ()
    assert rep.perm == Circ([SWAP(0, 2), SWAP(1, 2)]).remove_swaps().perm
    assert Circ([H(1)]).representative() == Circ([H(0)], [0])
    assert Circ([H(0)], [0, 1]).representative() == Circ([H(0)], [0])
    assert Circ([H(1)]).representative_with_perm()[1] == (1, 0)
    assert Circ([H(0)], [0, 1]).representative_with_perm()[1] == (0,)


def test_representative_ties():
    # Equal candidates are told apart by the smaller permutation word, not by row order.
    rep, perm = Circ([H(0), H(1)]).representative_with_perm()
    assert rep == Circ([H(0), H(1)]) and perm == (1, 0)
    rep, perm = Circ([H(0), H(1), H(2)]).representative_with_perm()
    assert perm == (2, 1, 0)
    rep, perm = Circ([H(0)], [0, 1, 3, 2]).representative_with_perm()
    assert rep == Circ([H(0)], [0, 2, 1]) and perm == (0, 3, 2, 1)


def random_circuit(rng, nq, length):
    ops = random_ops(rng, nq, length, two=["cx", "cz", "swap"], one=["h", "x", "z", "s", "t"])
    perm = list(range(nq))
    rng.shuffle(perm)
    return ops_circ(ops, perm)


def pad(perm, n):
    return tuple(perm) + tuple(range(len(perm), n))


def test_representative_property():
    """Every relabelling shares the representative, and the representative is, as an operator,
    the circuit relabelled by the returned relabelling."""
    rng = random.Random(2024)
    for _ in range(300):
        nq = rng.randint(1, 4)
        c = random_circuit(rng, nq, rng.randint(1, 6))
        rep, perm = c.representative_with_perm()
        assert c.representative() == rep
        assert rep.representative() == rep
        n = c.nqubits()
        if rep.is_empty():
            continue  # only SWAPs: the folded permutation is kept as it is
        for p in itertools.permutations(range(n)):
            assert c.permut(p).representative() == rep, (str(c), p)
        assert rep.nqubits() <= n
        assert np.allclose(circ_unitary(rep, n), circ_unitary(c.permut(pad(perm, n)), n)), (str(c), perm)
        # The relabelling is a permutation of the compacted qubits.
        assert sorted(perm) == list(range(len(perm)))
