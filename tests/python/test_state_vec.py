"""The Python class StateVec: construction, item access, simulation against NumPy, comparison, hashing, text."""
import itertools

from unitary_helpers import np
import pytest

from tolvane import Gate, Instr, StateVec
from search_helpers import embed
from unitary_helpers import panic_message, random_unitary, run_python

BUILTIN_NAMES = [
    "i", "h", "x", "z", "y", "s", "sdg", "t", "tdg", "cx", "cz", "cy", "cs", "csdg", "swap",
    "t1/2", "tdg1/2", "rz(pi/3)", "rz(-pi/3)", "rz(pi/5)", "rz(-pi/5)", "rz(pi/16)", "rz(-pi/16)",
]


def amplitudes(state):
    return np.array([state[i] for i in range(state.len())])


def test_construction_and_basic_queries():
    s = StateVec([1.0, 0.0], [0.0, 0.0])
    assert (s.len(), s.nqubits(), s.check()) == (2, 1, True)
    assert str(s) == "[1.0000, 0.0000]"
    # Kept as given, not normalised; any sequence of numbers works.
    t = StateVec((3, 0, 0, 0), range(4))
    assert t[0] == 3 + 0j and t[3] == 0 + 3j
    assert not t.check()
    assert t.nqubits() == 2


def test_construction_errors():
    assert panic_message(StateVec, [1.0, 0.0, 0.0], [0.0, 0.0, 0.0]) == "Length must be a power of 2"
    assert panic_message(StateVec, [], []) == "Length must be a power of 2"
    assert panic_message(StateVec, [1.0], [0.0, 0.0]) == (
        "assertion `left == right` failed: Real and imaginary parts must have the same length\n"
        "  left: 1\n right: 2")
    with pytest.raises(TypeError, match="argument 're'"):
        StateVec("ab", [0.0, 0.0])
    with pytest.raises(TypeError, match="argument 'im'"):
        StateVec([1.0, 0.0], [0.0, "x"])
    with pytest.raises(TypeError):
        StateVec([1.0])


def test_item_access():
    s = StateVec([1.0, 0.0], [0.0, 0.0])
    s[1] = 0.5j
    assert s[1] == 0.5j
    s[0] = 2
    s[1] = -0.25
    assert (s[0], s[1]) == (2 + 0j, -0.25 + 0j)
    assert panic_message(lambda: s[2]) == "index out of bounds: the len is 2 but the index is 2"
    assert panic_message(s.__setitem__, 7, 1.0) == "index out of bounds: the len is 2 but the index is 7"
    with pytest.raises(OverflowError):
        s[-1]
    with pytest.raises(TypeError):
        s[0] = "a"
    with pytest.raises(NotImplementedError, match="can't delete item"):
        del s[0]
    assert (s[0], s[1]) == (2 + 0j, -0.25 + 0j)


def test_python_protocols():
    s = StateVec.random(2)
    c = s.clone()
    assert c is not s
    assert s == c and not (s != c)
    with pytest.raises(TypeError):
        s < c
    with pytest.raises(TypeError):
        hash(s)
    with pytest.raises(TypeError):
        len(s)
    with pytest.raises(TypeError):
        list(s)
    with pytest.raises(TypeError):
        for _ in s:
            pass
    assert s != "state" and not (s == 1)
    assert StateVec([1.0, 0.0], [0.0, 0.0]) != StateVec([1.0, 0.0, 0.0, 0.0], [0.0] * 4)
    # Equality is on the 2^-24 grid, and -0.0 equals +0.0.
    assert StateVec([0.1, -0.0], [0.0, 0.0]) == StateVec([0.1 + 2 ** -30, 0.0], [-0.0, 0.0])
    # A clone is independent.
    c[0] = 5.0
    assert s[0] != 5.0


def test_display():
    r = 0.7071067811865476
    assert str(StateVec([r, -r], [0.0, 0.0])) == "[0.7071, -0.7071]"
    assert str(StateVec([0.0, 0.0], [0.0, 0.5])) == "[0.0000, 0.5000j]"
    assert str(StateVec([0.5, 0.5, -1e-9, 0.0], [-0.25, 0.25, 0.0, -0.5])) == (
        "[0.5000-0.2500j, 0.5000+0.2500j, -0.0000, -0.5000j]")


def test_random_states():
    one = StateVec.random(0)
    assert one.len() == 1 and one == StateVec([1.0], [0.0])  # 1 + 0j on the grid (the float may be 1 - 2^-53)
    assert abs(one[0] - 1) < 1e-15 and one[0].imag == 0.0
    for n in (1, 3, 6):
        s = StateVec.random(n)
        assert s.check() and s.nqubits() == n
        assert s[0].imag == 0.0 and s[0].real > 0
    assert StateVec.random(4) != StateVec.random(4)  # a fresh OS-seeded generator per call
    sym = StateVec.random_symmetric(4)
    assert sym.check() and sym[0].imag == 0.0 and sym[0].real > 0
    amps = amplitudes(sym)
    for i in range(16):
        assert amps[i] == amps[(1 << bin(i).count("1")) - 1]
    for fn in (StateVec.random, StateVec.random_symmetric):
        assert panic_message(fn, 64) == "Number of qubits too large, resulting in overflow for state vector size."
        with pytest.raises(OverflowError):
            fn(-1)
        with pytest.raises(OverflowError):
            fn(2 ** 32)


def test_normalize_and_phase():
    s = StateVec([0.0, 0.8], [0.6, 0.0])
    assert s.normalize_arg() is None
    assert s == StateVec([0.6, 0.0], [0.0, -0.8])
    t = StateVec([0.0, 0.0], [-3.0, 4.0])
    assert t.normalize() is None
    assert t.check()
    assert t[0] == 0.6 + 0j
    assert abs(t[1] - (-0.8)) < 1e-15  # the phase i that made amplitude 0 real applies to all


def test_imul_applies_instruction_in_place():
    s = StateVec([1.0, 0.0], [0.0, 0.0])
    same = s
    s *= Instr(Gate.from_name("x"), [0])
    assert s is same
    assert (s[0], s[1]) == (0j, 1 + 0j)
    h = Gate.from_name("h")
    s *= h(0)
    assert abs(s[0] - 0.7071067811865476) < 1e-16 and abs(s[1] + 0.7071067811865476) < 1e-16
    with pytest.raises(TypeError):
        s *= 2
    with pytest.raises(TypeError):
        s *= h


def test_imul_failures_leave_state_unchanged():
    s = StateVec.random(2)
    before = s.clone()
    assert panic_message(s.__imul__, Instr(Gate.from_name("h"), [3])) == (
        "index out of bounds: the len is 4 but the index is 8")
    assert panic_message(s.__imul__, Instr(Gate.from_name("y"), [2])) == (
        "index out of bounds: the len is 4 but the index is 4")
    assert s == before


@pytest.mark.parametrize("n", [3, 4])
def test_every_gate_matches_numpy(n):
    gates = [Gate.from_name(name) for name in BUILTIN_NAMES]
    gates += [Gate(f"state_test_u1_{k}", [], random_unitary(2, k)) for k in range(3)]
    gates += [Gate(f"state_test_u2_{k}", [], random_unitary(4, 100 + k)) for k in range(3)]
    rng = np.random.default_rng(n)
    for g in gates:
        u = g.matrix
        for qubits in itertools.permutations(range(n), g.nqargs):
            re, im = rng.normal(size=1 << n), rng.normal(size=1 << n)
            s = StateVec(re, im)
            want = embed(u, qubits, n) @ (re + 1j * im)
            s *= Instr(g, list(qubits))
            np.testing.assert_allclose(amplitudes(s), want, rtol=0, atol=1e-12, err_msg=f"{g} on {qubits}")


FIXED_STATE = "StateVec([0.5, -0.25, 0.125, 0.0], [0.0, 0.75, -1e-9, 0.3])"

HASH_SCRIPT = f"""
import struct, sys
from tolvane import StateVec
s = {FIXED_STATE}
re, im = [0.5, -0.25, 0.125, 0.0], [0.0, 0.75, -1e-9, 0.3]
def grid(x):
    return int(x * 2 ** 24 + (0.5 if x >= 0 else -0.5)) & (2 ** 64 - 1)
feed = struct.pack("<Q", 4) + b"".join(struct.pack("<Q", grid(x)) for x in re)
feed += struct.pack("<Q", 4) + b"".join(struct.pack("<Q", grid(x)) for x in im)
print(s.hash_value(), hash(feed) % 2 ** 64)
"""


def test_hash_value_is_stable_across_processes():
    s = eval(FIXED_STATE)
    h = s.hash_value()
    assert isinstance(h, int) and 0 <= h < 2 ** 64
    assert s.clone().hash_value() == h
    other, bytes_hash = map(int, run_python(HASH_SCRIPT, PYTHONHASHSEED="0").split())
    assert other == h
    # With hash seed 0, Python's bytes hash is SipHash-1-3 with zero keys: the documented feed.
    assert bytes_hash == h or (bytes_hash == 2 ** 64 - 2 and h == 2 ** 64 - 1)
    t = eval(FIXED_STATE)
    t[3] = 0.3 + 0.3j
    assert t.hash_value() != h
