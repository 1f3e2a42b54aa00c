"""IdentityCirc and Circ.rotate_representative, checked against independent numpy unitaries."""
import itertools
import random

from unitary_helpers import np
import pytest

from search_helpers import is_phase_identity, ops_circ, perm_matrix, perm_word, product, random_ops
from tolvane import Circ, IdentityCirc, Instr
from unitary_helpers import panic_message, py_hash

# ---- an independent check: gate matrices written out here (qubit q = bit q of the index), multiplied in numpy ----

S2 = 1 / np.sqrt(2)
W = np.exp(1j * np.pi / 4)
MATRICES = {
    "h": np.array([[S2, S2], [S2, -S2]]),
    "x": np.array([[0, 1], [1, 0]]),
    "z": np.diag([1, -1]),
    "s": np.diag([1, 1j]),
    "sdg": np.diag([1, -1j]),
    "t": np.diag([1, W]),
    "tdg": np.diag([1, np.conj(W)]),
    # two-qubit matrices: the first qubit is the high bit of the matrix index
    "cx": np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]]),
    "cz": np.diag([1, 1, 1, -1]),
    "swap": np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]]),
}
ONE_QUBIT = ["h", "x", "z", "s", "sdg", "t", "tdg"]
TWO_QUBIT = ["cx", "cz"]


def is_identity(ops, perm):
    """Whether ops (name, qubits), then the relabelling, make a phase times the identity."""
    n = len(perm)
    return is_phase_identity(perm_matrix(perm, n) @ product([(MATRICES[name], qs) for name, qs in ops], n))


def ops_of(c):
    out = []
    for ins in c.instrs:
        out.append((str(ins.gate), list(ins.qargs)))
    return out


def random_identity(rng, n, half, swaps=False, fold=False):
    two = TWO_QUBIT + (["swap"] if swaps else [])
    c = ops_circ(random_ops(rng, n, half, two=two, one=ONE_QUBIT), list(range(n)))
    # folding the first half's swaps leaves the relabelling to the trailing permutation
    return (c.remove_swaps() if fold else c) + c.inverse()


# ---- the check ----


def test_numpy_reference_agrees_with_itself():
    assert is_identity([("h", [0]), ("h", [0])], [0])
    assert not is_identity([("h", [0])], [0])
    assert is_identity([("swap", [0, 1])], [1, 0])
    assert not is_identity([("swap", [0, 1])], [0, 1])
    assert is_identity([("h", [1]), ("cx", [0, 1]), ("h", [1]), ("cz", [0, 1])], [0, 1])


def test_constructor_accepts_exactly_the_identities():
    rng = random.Random(7)
    seen = {True: 0, False: 0}
    permuted = 0
    for trial in range(150):
        n = 1 + trial % 3
        perm = list(range(n))
        if trial % 3 == 0:
            rng.shuffle(perm)
        if trial % 2 == 0:
            c = random_identity(rng, n, 1 + rng.randrange(3), swaps=True, fold=trial % 4 == 0)
            if trial % 8 == 0:
                c = c.rotate(rng.randrange(-len(c), len(c) + 1))
        else:
            c = ops_circ(random_ops(rng, n, 1 + rng.randrange(4), two=TWO_QUBIT + ["swap"], one=ONE_QUBIT), perm)
        expected = is_identity(ops_of(c), list(c.perm))
        seen[expected] += 1
        permuted += expected and list(c.perm) != sorted(c.perm)
        if expected:
            ident = IdentityCirc(c)
            assert ident.inner == c
            assert ident.check() is True
            rep = c.rotate_representative()
            assert is_identity(ops_of(rep.inner), list(rep.inner.perm)), (c, rep)
            assert rep.check()
        else:
            for fn in (lambda: IdentityCirc(c), c.rotate_representative,
                       lambda: IdentityCirc.from_python(c_form(c)).check()):
                msg = panic_message(fn)
                assert msg.startswith("IdentityCirc: circuit is not identity ["), msg
                assert msg.endswith(" }"), msg
    assert seen[True] > 40 and seen[False] > 40 and permuted >= 5


def c_form(c):
    return {"instrs": [(str(i.gate), tuple(i.qargs) + (255,) * (2 - len(i.qargs))) for i in c.instrs],
            "perm": {"raw": perm_word(list(c.perm))}}


def test_check_messages_on_fixed_cases():
    h = ops_circ([("h", [0])], [0])
    msg = panic_message(lambda: IdentityCirc(h))
    assert msg.startswith("IdentityCirc: circuit is not identity [")
    assert msg.endswith("] Identity { h(0) (0) }")
    assert IdentityCirc(ops_circ([("h", [0]), ("h", [0])], [0])).check()
    # no instructions: fine with the empty permutation, not with a real relabelling
    assert IdentityCirc(Circ([])).check()
    msg = panic_message(lambda: IdentityCirc(Circ([], [1, 0])))
    assert msg.endswith("Identity { (1 0) }")


# ---- canonical rotation ----


def test_rotate_representative_invariant_under_rotation_and_relabelling():
    rng = random.Random(11)
    for trial in range(30):
        n = 1 + trial % 4
        ident = random_identity(rng, n, 1 + rng.randrange(4))
        rep = ident.rotate_representative()
        assert is_identity(ops_of(rep.inner), list(rep.inner.perm))
        for r in range(-len(ident), len(ident) + 1):
            other = ident.rotate(r).rotate_representative()
            assert other == rep and other.hash_value() == rep.hash_value(), (ident, r)
        for p in itertools.permutations(range(n)):
            other = ident.permut(list(p)).rotate_representative()
            assert other == rep and hash(other) == hash(rep), (ident, p)
        assert rep.inner.rotate_representative() == rep


def test_canonical_versus_checking_constructor():
    c = ops_circ([("h", [1]), ("h", [1])])
    plain = IdentityCirc(c)
    assert plain.inner == c
    canon = c.rotate_representative()
    assert str(canon) == "Identity { h(0) h(0) (0) }"
    assert plain != canon
    assert IdentityCirc(canon.inner) == canon
    # cancelling swaps fold away and come back unrotated
    sw = ops_circ([("swap", [0, 1]), ("swap", [0, 1])], [0, 1]).rotate_representative()
    assert len(sw) == 0 and str(sw) == "Identity { (0 1) }"


# ---- the class surface ----


def test_sequence_hash_and_text():
    x = ops_circ([("h", [0]), ("cx", [0, 1]), ("h", [0]), ("h", [0]), ("cx", [0, 1]), ("h", [0])]).rotate_representative()
    n = len(x)
    assert n == 6
    # Instr compares by identity, so compare text forms
    assert str(x[-1]) == str(x[n - 1]) and str(x[n]) == str(x[0]) and str(x[2 * n + 1]) == str(x[1])
    assert isinstance(x[0], Instr)
    assert [str(i) for i in x] == [str(i) for i in x.inner.instrs]
    h = x.hash_value()
    assert 0 <= h < 2**64
    assert hash(x) == py_hash(h)
    assert hash(x) == hash(x.inner)
    assert str(x).startswith("Identity { ") and str(x).endswith(" (0 1) }")
    assert repr(x) == "IdentityCirc(" + repr(x.inner) + ")"
    assert x.nqubits() == 2
    x.note = "free attribute"
    assert x.note == "free attribute"
    with pytest.raises(AttributeError):
        x.inner = x.inner
    empty = IdentityCirc(Circ([]))
    assert len(empty) == 0
    assert panic_message(lambda: empty[0]) == "attempt to calculate the remainder with a divisor of zero"
    with pytest.raises(TypeError):
        class Sub(IdentityCirc):  # noqa: F841
            pass


def test_comparisons():
    a = ops_circ([("h", [0]), ("h", [0])]).rotate_representative()
    b = ops_circ([("x", [0]), ("x", [0]), ("z", [0]), ("z", [0])]).rotate_representative()
    assert a < b and a <= b and b > a and b >= a and a != b
    assert a == IdentityCirc.from_python(a.pythonize())
    assert (a == 5) is False and (a != 5) is True
    with pytest.raises(TypeError):
        a < 5  # noqa: B015
    assert {a, IdentityCirc.from_python(a.pythonize())} == {a}


def test_wire_neighbours():
    hh = ops_circ([("h", [0]), ("h", [0])]).rotate_representative()
    assert hh.qargs_forward(0) == [1] and hh.qargs_backward(0) == [1]
    assert hh.qargs_forward(gate_id=1) == [0]
    assert panic_message(lambda: hh.qargs_forward(2)) == "index out of bounds: the len is 2 but the index is 2"
    assert panic_message(lambda: hh.qargs_backward(7)) == "index out of bounds: the len is 2 but the index is 7"
    with pytest.raises(OverflowError):
        hh.qargs_forward(-1)
    with pytest.raises(TypeError, match="argument 'gate_id'"):
        hh.qargs_forward("0")
    with pytest.raises(TypeError, match=r"IdentityCirc.qargs_forward\(\) missing 1 required positional argument: 'gate_id'"):
        hh.qargs_forward()
    odd = IdentityCirc.from_python({"instrs": [("x", (0, 255))], "perm": {"raw": perm_word([1, 0])}})
    assert panic_message(lambda: odd.qargs_forward(0)) == "Identity { x(0) (1 0) } [18446744073709551615]"


# ---- the Python-object form ----


def test_pythonize_round_trip():
    x = ops_circ([("cx", [0, 1]), ("h", [1]), ("h", [1]), ("cx", [0, 1])], [0, 1]).rotate_representative()
    form = x.pythonize()
    assert set(form) == {"instrs", "perm"}
    assert form["instrs"][0] == ("cx", (0, 1))
    assert form["perm"] == {"raw": perm_word(list(x.inner.perm))}
    assert IdentityCirc.from_python(form) == x
    # a non-identity is taken as read, and lists work where tuples are written
    bogus = IdentityCirc.from_python({"instrs": [["t", [0, 255]]], "perm": {"raw": perm_word([0])}, "extra": 1})
    assert str(bogus) == "Identity { t(0) (0) }"
    assert panic_message(bogus.check).startswith("IdentityCirc: circuit is not identity")


@pytest.mark.parametrize("obj, exc, text", [
    (5, TypeError, "'int' object cannot be converted to 'Mapping'"),
    ({"perm": {"raw": 0}}, Exception, "missing field `instrs`"),
    ({"instrs": []}, Exception, "missing field `perm`"),
    ({"instrs": [], "perm": {}}, Exception, "missing field `raw`"),
    ({"instrs": [], "perm": {"raw": 0}, 3: 1}, TypeError, "dict keys must have type str"),
    ({"instrs": 5, "perm": {"raw": 0}}, TypeError, "'int' object cannot be converted to 'Sequence'"),
    ({"instrs": [("h", (0, 255), 1)], "perm": {"raw": 0}}, ValueError, "invalid length 3, expected 2"),
    ({"instrs": [("h", (0,))], "perm": {"raw": 0}}, ValueError, "invalid length 1, expected 2"),
    ({"instrs": [(1, (0, 255))], "perm": {"raw": 0}}, TypeError, "'int' object cannot be converted to 'PyString'"),
    ({"instrs": [("h", (0, 256))], "perm": {"raw": 0}}, OverflowError, None),
    ({"instrs": [("h", (-1, 255))], "perm": {"raw": 0}}, OverflowError, None),
    ({"instrs": [("h", ("a", 255))], "perm": {"raw": 0}}, TypeError, None),
    ({"instrs": [], "perm": {"raw": 2**32}}, OverflowError, None),
    ({"instrs": [], "perm": {"raw": "0"}}, TypeError, None),
    ({"instrs": [], "perm": [0]}, TypeError, "'list' object cannot be converted to 'Mapping'"),
])
def test_from_python_refuses_malformed_objects(obj, exc, text):
    with pytest.raises(exc) as info:
        IdentityCirc.from_python(obj)
    if exc is Exception:
        assert type(info.value) is Exception
    if text is not None:
        assert str(info.value) == text


def test_from_python_unknown_gate_and_errors_from_the_object():
    msg = panic_message(lambda: IdentityCirc.from_python({"instrs": [("nosuchgate", (0, 255))], "perm": {"raw": 0}}))
    assert msg == "Failed to deserialize Gate16 from nosuchgate"

    class Boom:
        def __len__(self):
            raise RuntimeError("boom")

        def __getitem__(self, i):
            raise RuntimeError("boom")

    import collections.abc
    collections.abc.Sequence.register(Boom)
    with pytest.raises(RuntimeError, match="boom"):
        IdentityCirc.from_python({"instrs": Boom(), "perm": {"raw": 0}})
    with pytest.raises(TypeError, match="'int' object cannot be converted to 'Circ'"):
        IdentityCirc(5)
    with pytest.raises(TypeError, match="argument 'circuit'"):
        IdentityCirc(circuit=[1])


def test_from_python_reads_by_key_and_index():
    import collections.abc

    # A mapping is read through its keys and values; what its items() returns does not matter.
    class OddItems(collections.abc.Mapping):
        def __getitem__(self, key):
            return {"instrs": [("h", (0, 255))], "perm": {"raw": perm_word([0])}}[key]

        def __iter__(self):
            return iter(["instrs", "perm"])

        def __len__(self):
            return 2

        def items(self):
            return [5, 6]

    assert str(IdentityCirc.from_python(OddItems())) == "Identity { h(0) (0) }"

    # A sequence whose items run out before its length raises its own error.
    class Short(collections.abc.Sequence):
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i == 0:
                return "h"
            raise IndexError("short sequence")

    with pytest.raises(IndexError, match="short sequence"):
        IdentityCirc.from_python({"instrs": [Short()], "perm": {"raw": 0}})

    # Each key is read before its value and the keys in order, so the first fault met is reported.
    with pytest.raises(TypeError, match="^'int' object cannot be converted to 'Sequence'$"):
        IdentityCirc.from_python({"instrs": 5, 3: 1, "perm": {"raw": 0}})
    with pytest.raises(TypeError, match="^dict keys must have type str$"):
        IdentityCirc.from_python({3: 1, "instrs": 5, "perm": {"raw": 0}})
    with pytest.raises(TypeError, match="^dict keys must have type str$"):
        IdentityCirc.from_python({"instrs": [], "perm": {"raw": 0, 7: 0}})


def test_unchecked_objects_with_bad_qubits_do_not_crash():
    # qubits beyond the permutation, read without checks: every query ends in an exception, not a crash
    odd = IdentityCirc.from_python({"instrs": [("h", (5, 255)), ("h", (5, 255))], "perm": {"raw": perm_word([0, 1])}})
    assert str(odd) == "Identity { h(5) h(5) (0 1) }"
    for fn in (odd.check, lambda: odd.qargs_forward(0), lambda: odd.qargs_backward(1),
               lambda: odd.inner.rotate_representative()):
        panic_message(fn)
    high = IdentityCirc.from_python({"instrs": [("h", (9, 255))], "perm": {"raw": perm_word([0])}})
    panic_message(lambda: high.qargs_forward(0))
    # a permutation word claiming 15 entries
    wide = IdentityCirc.from_python({"instrs": [], "perm": {"raw": 15 << 24}})
    assert panic_message(wide.check) == "Permutation length must be less than or equal to 8"
    # a 6-entry word whose entries name qubits 6 and 7: relabelling the state would write past its end
    stray = IdentityCirc.from_python({"instrs": [], "perm": {"raw": 0x0602DB6D}})
    for fn in (stray.check, lambda: IdentityCirc(stray.inner)):
        assert panic_message(fn) == "index out of bounds: the len is 64 but the index is 128"
