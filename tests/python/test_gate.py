"""The Python class Gate: construction from NumPy matrices, lookups, attributes, adjoints, equality and hashing."""
import math

from unitary_helpers import np
import pytest

from tolvane import Gate
from unitary_helpers import panic_message, py_hash, random_unitary, run_python, siphash13

R = 0.7071067811865476


def test_builtin_lookup():
    h = Gate.from_name("h")
    assert h.name == "h"
    assert h.params == []
    assert h.params_f == []
    assert h.nqargs == 1
    m = h.matrix
    assert m.dtype == np.complex128 and m.shape == (2, 2)
    assert m.flags["F_CONTIGUOUS"]
    assert m.tolist() == [[R, R], [R, -R]]
    rz = Gate.from_name("rz(pi/3)")
    assert rz.params == ["pi/3"]
    assert str(rz) == "rz(pi/3)"
    for miss in ["rz", "H", "rz(pi / 3)", ""]:
        assert Gate.from_name(miss) is None
    assert Gate.from_name(name="cx").nqargs == 2
    assert str(Gate.from_name("tdg1/2")) == "tdg1/2"


def test_builtin_matrices_are_unitary_and_adjoints_match():
    names = ["i", "h", "x", "z", "y", "s", "sdg", "t", "tdg", "cx", "cz", "cy", "cs", "csdg", "swap",
             "t1/2", "tdg1/2", "rz(pi/3)", "rz(-pi/3)", "rz(pi/5)", "rz(-pi/5)", "rz(pi/16)", "rz(-pi/16)"]
    for name in names:
        g = Gate.from_name(name)
        m = g.matrix
        assert np.allclose(m.conj().T @ m, np.eye(m.shape[0])), name
        adj = g.adjoint()
        assert np.allclose(adj.matrix, m.conj().T), name
    # rz phases agree with their evaluated parameters.
    for name in names[17:]:
        g = Gate.from_name(name)
        (theta,) = g.params_f
        assert g.matrix[1, 1] == complex(math.cos(theta), math.sin(theta))


def test_params_f_values_and_errors():
    assert Gate.from_name("rz(-pi/16)").params_f == [-0.19634954084936207]
    assert Gate.from_name("rz(pi/5)").params_f == [0.6283185307179586]
    m = random_unitary(2, 1)
    g = Gate("pf1", ["x", "1/0"], m)
    with pytest.raises(ValueError) as info:
        g.params_f
    assert str(info.value) == "x"
    g2 = Gate("pf2", ["2^3^2", "1/(1-1)"], random_unitary(2, 2))
    with pytest.raises(ValueError, match="^DivisionByZero$"):
        g2.params_f
    g3 = Gate("pf3", ["sqrt(4)", " 2 ", "-2^2"], random_unitary(2, 3))
    assert g3.params_f == [2.0, 2.0, 4.0]
    g4 = Gate("pf4", [".5"], random_unitary(2, 4))
    with pytest.raises(ValueError) as info:
        g4.params_f
    msg = str(info.value)
    assert "1:1" in msg and "^" in msg and "expected power" in msg
    # A hostile nesting depth (as deep as a gate's text form allows) is a parse error, not a crash.
    g5 = Gate("pf5", ["(" * 3000 + "1" + ")" * 3000, "-" * 2000 + "1"], random_unitary(2, 5))
    with pytest.raises(ValueError, match="nested more than 256 levels deep"):
        g5.params_f
    assert Gate("pf6", ["(" * 200 + "-" * 50 + "2" + ")" * 200], random_unitary(2, 6)).params_f == [2.0]


def test_construct_merges_equal_matrices():
    h = Gate.from_name("h")
    foo = Gate("foo", [], h.matrix)
    assert foo == h and foo.name == "h" and foo is not h
    assert Gate("i2", [], [[1 + 0j, 0j], [0j, 1 + 0j]]) == Gate.from_name("i")


def test_construct_new_gate_and_adjoint():
    u = random_unitary(2, 10)
    g = Gate("u_new", ["a"], u)
    assert g.name == "u_new" and g.params == ["a"]
    assert np.array_equal(g.matrix, u)
    assert Gate.from_name("u_new(a)") == g
    adj = g.adjoint()
    assert adj.name == "u_new\u2020" and str(adj) == "u_new\u2020(a)"
    assert np.array_equal(adj.matrix, u.conj().T)
    assert adj.adjoint() == g
    assert g.adjoint() == adj and g.adjoint() is not adj
    # A name that already exists with a new matrix: its own gate, but lookups find the first.
    h2 = Gate("h", [], random_unitary(2, 11))
    assert h2 != Gate.from_name("h") and Gate.from_name("h").matrix.tolist() == [[R, R], [R, -R]]


def test_matrix_memory_orders_and_copies():
    u = random_unitary(4, 20)
    c = np.ascontiguousarray(u)
    f = np.asfortranarray(u)
    strided = np.zeros((4, 8), dtype=np.complex128)
    strided[:, ::2] = u
    g = Gate("orders", [], c)
    assert Gate("orders2", [], f) == g
    assert Gate("orders3", [], strided[:, ::2]) == g
    assert g.nqargs == 2
    m = g.matrix
    m[0, 0] = 99
    assert g.matrix[0, 0] == u[0, 0]
    # The input array is only read.
    before = c.copy()
    Gate("orders4", [], c)
    assert np.array_equal(c, before)


def test_negative_stride_panics():
    u = random_unitary(2, 30)
    assert panic_message(Gate, "neg", [], u[::-1]) == "called `Option::unwrap()` on a `None` value"


@pytest.mark.parametrize("matrix", [
    [[1, 0], [0, 1]],                                    # ints
    np.eye(2),                                           # float64
    np.eye(2, dtype=np.complex64),                       # wrong complex width
    np.eye(2, dtype=np.complex128)[0],                   # 1-D
    np.eye(2, dtype=np.complex128).reshape(1, 2, 2),     # 3-D
    np.eye(2, dtype=np.complex128).astype(">c16"),       # non-native byte order
])
def test_matrix_conversion_refused(matrix):
    with pytest.raises(TypeError) as info:
        Gate("bad", [], matrix)
    assert type(info.value) is TypeError
    assert str(info.value).startswith("argument 'matrix': '")
    assert str(info.value).endswith("' object cannot be converted to 'PyArray<T, D>'")


def test_ragged_matrix_propagates_numpy_error():
    with pytest.raises(ValueError):
        Gate("ragged", [], [[1j, 0j], [0j]])


def test_shape_panics():
    assert panic_message(Gate, "g3", [], np.eye(3, dtype=complex)) == \
        "Matrix must have a number of rows that is a power of two"
    assert panic_message(Gate, "g0", [], np.zeros((0, 0), dtype=complex)) == \
        "Matrix must have a number of rows that is a power of two"
    assert panic_message(Gate, "g24", [], np.zeros((2, 4), dtype=complex)) == "Matrix must be squared"


def text_too_long(nbytes):
    return (f"The gate's text form (name and parameters) is {nbytes} bytes long, but at most 8189 bytes are "
            "allowed: files name a gate by this text, their readers take texts of up to 8192 bytes, and its "
            "adjoint's name is 3 bytes longer.")


@pytest.mark.parametrize("seed, name, params, text, nbytes", [
    (9301, "g" * 9000, [], "g" * 9000, 9000),
    (9302, "g" * 8190, [], "g" * 8190, 8190),
    (9303, "u", ["p" * 8187], "u(" + "p" * 8187 + ")", 8190),
    (9304, "u", ["a" * 4000, "b" * 4185], "u(" + "a" * 4000 + ", " + "b" * 4185 + ")", 8190),
    (9305, "\u2020" * 2730, [], "\u2020" * 2730, 8190),  # UTF-8 bytes count, not characters
], ids=["name-9000", "name-8190", "param-8190", "two-params-8190", "daggers-8190"])
def test_text_form_too_long_for_files_is_refused(seed, name, params, text, nbytes):
    with pytest.raises(ValueError) as info:
        Gate(name, params, random_unitary(2, seed))
    assert str(info.value) == text_too_long(nbytes)
    assert Gate.from_name(text) is None  # nothing was registered


def test_long_name_of_a_known_matrix_is_dropped_not_refused():
    h = Gate.from_name("h")
    assert Gate("g" * 9000, [], h.matrix) == h


def test_zero_qubit_gate():
    g = Gate("phase0", [], np.array([[1j]]))
    assert g.nqargs == 0
    assert g.matrix.tolist() == [[1j]]


def test_argument_errors():
    m = np.eye(2, dtype=complex)
    with pytest.raises(TypeError, match=r"^argument 'params': Can't extract `str` to `Vec`$"):
        Gate("a", "ab", m)
    with pytest.raises(TypeError, match=r"^argument 'name': 'int' object cannot be converted to 'PyString'$"):
        Gate(1, [], m)
    with pytest.raises(TypeError, match=r"^argument 'params': 'int' object cannot be converted to 'PyString'$"):
        Gate("a", [1], m)
    with pytest.raises(TypeError, match=r"^Gate.__new__\(\) missing 1 required positional argument: 'matrix'$"):
        Gate("a", [])
    with pytest.raises(TypeError, match=r"^argument 'name': 'int' object cannot be converted to 'PyString'$"):
        Gate.from_name(5)
    with pytest.raises(TypeError):
        Gate.from_name("h").adjoint(1)
    # keyword construction
    assert Gate(matrix=m, params=(), name="kw") == Gate.from_name("i")


def test_attributes_are_read_only():
    h = Gate.from_name("h")
    for attr in ["name", "params", "params_f", "matrix", "nqargs"]:
        with pytest.raises(AttributeError):
            setattr(h, attr, None)
    with pytest.raises(TypeError):
        class Sub(Gate):  # noqa: F841 - the class cannot be subclassed
            pass


def test_equality_and_order():
    h = Gate.from_name("h")
    assert h == Gate.from_name("h") and not (h != Gate.from_name("h"))
    assert h != Gate.from_name("x")
    assert h != "h" and not (h == 1)
    with pytest.raises(TypeError):
        h < h


def test_hash_depends_only_on_id():
    for gid, name in [(1, "h"), (9, "cx"), (17, "rz(pi/3)")]:
        assert hash(Gate.from_name(name)) == py_hash(siphash13(gid.to_bytes(2, "little")))
    assert len({Gate.from_name("h"), Gate("hh", [], Gate.from_name("h").matrix)}) == 1


def test_builtin_hashes_agree_across_processes():
    code = "import tolvane; print(hash(tolvane.Gate.from_name('t')))"
    assert int(run_python(code)) == hash(Gate.from_name("t"))
