"""The module entry and the binding conventions every class shares: registration, call-shape and conversion
errors, the panic exception, class traits, comparison and hashing fallbacks."""
import importlib
import os
import subprocess
import sys

from unitary_helpers import np, run_python
import pytest

import tolvane

ALL = ["Argument", "Instruction", "Gate", "Instr", "StateVec", "ECC", "ECCs", "RawECCs", "Evaluator", "Circ",
       "IdentityCirc", "IdentityProver", "Proof"]


def test_all_lists_the_classes_in_registration_order():
    assert tolvane.__all__ == ALL
    for name in ALL:
        assert isinstance(getattr(tolvane, name), type)
        assert getattr(tolvane, name).__name__ == name


def test_module_has_only_classes():
    public = sorted(n for n in dir(tolvane) if not n.startswith("__"))
    assert public == sorted(ALL)
    assert not any(callable(v) and not isinstance(v, type) for v in vars(tolvane).values())


def test_reimport_returns_the_same_module_object():
    first = sys.modules.pop("tolvane")
    try:
        again = importlib.import_module("tolvane")
        assert again is first
        assert again.Gate is first.Gate
        assert again.__all__ == ALL  # registration did not run twice
    finally:
        sys.modules["tolvane"] = first


def test_only_the_init_function_is_exported():
    nm = subprocess.run(["nm", "-D", "--defined-only", tolvane.__file__], capture_output=True, text=True)
    if nm.returncode != 0:
        pytest.skip("nm not available")
    symbols = [line.split()[-1] for line in nm.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_tolvane"]


# ---- the panic exception ----

def _panic():
    # A reversed view of a matrix is a documented panic of the Gate constructor.
    tolvane.Gate("rev", [], np.eye(2, dtype=complex)[::-1])


def test_panic_is_a_base_exception_with_the_message(capfd):
    pytest.importorskip("numpy")  # the panic comes from a matrix view
    try:
        try:
            _panic()
        except Exception:  # noqa: BLE001 - must not catch it
            pytest.fail("the panic exception was caught as an Exception")
    except BaseException as e:  # noqa: BLE001
        panic = e
    typ = type(panic)
    assert typ.__name__ == "PanicException"
    assert typ.__module__ == "pyo3_runtime"
    assert typ.__mro__[1:] == (BaseException, object)
    assert panic.args == ("called `Option::unwrap()` on a `None` value",)
    assert str(panic) == "called `Option::unwrap()` on a `None` value"
    assert "PanicException" not in dir(tolvane)
    # The report goes to the process's own standard error, before the exception.
    assert "called `Option::unwrap()` on a `None` value" in capfd.readouterr().err
    # One type for the whole process.
    with pytest.raises(BaseException) as again:
        _panic()
    assert type(again.value) is typ


# ---- class traits ----

@pytest.mark.parametrize("name", ["ECC", "ECCs", "IdentityProver"])
def test_classes_without_constructor_cannot_be_instantiated(name):
    with pytest.raises(TypeError, match=f"^cannot create 'tolvane.{name}' instances$"):
        getattr(tolvane, name)()


@pytest.mark.parametrize("name", ALL)
def test_no_class_can_be_subclassed(name):
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (getattr(tolvane, name),), {})


@pytest.mark.parametrize("name", ["StateVec", "ECC", "ECCs", "Evaluator", "Proof"])
def test_unhashable_classes(name):
    assert getattr(tolvane, name).__hash__ is None


def test_unhashable_instance_raises():
    with pytest.raises(TypeError, match="unhashable type"):
        hash(tolvane.Evaluator(2))


def test_eq_only_comparisons_fall_back_to_not_implemented():
    h = tolvane.Gate.from_name("h")
    assert h == tolvane.Gate.from_name("h")
    assert not (h == 5) and h != 5
    assert h.__lt__(h) is NotImplemented and h.__eq__(5) is NotImplemented
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError, match="not supported between instances"):
            eval(f"h {op} h")


def test_each_result_is_a_fresh_object():
    h = tolvane.Gate.from_name("h")
    assert h.adjoint() is not h.adjoint()
    assert h.adjoint() == h.adjoint()
    assert h.params is not h.params


def test_read_only_attribute_and_deletions():
    h = tolvane.Gate.from_name("h")
    with pytest.raises(AttributeError):
        h.name = "x"
    a = tolvane.Argument("q", 1)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del a.regid
    s = tolvane.StateVec([1.0, 0.0], [0.0, 0.0])
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del s[0]


# ---- call shapes and argument conversion ----

CALL_ERRORS = [
    # (call, exception type, exact message)
    (lambda: tolvane.Gate.from_name(), TypeError,
     "Gate.from_name() missing 1 required positional argument: 'name'"),
    (lambda: tolvane.Gate.from_name("h", "x"), TypeError,
     "Gate.from_name() takes 1 positional arguments but 2 were given"),
    (lambda: tolvane.Gate.from_name("h", name="h"), TypeError,
     "Gate.from_name() got multiple values for argument 'name'"),
    (lambda: tolvane.Gate.from_name(nme="h"), TypeError,
     "Gate.from_name() got an unexpected keyword argument 'nme'"),
    (lambda: tolvane.Gate(), TypeError,
     "Gate.__new__() missing 3 required positional arguments: 'name', 'params', and 'matrix'"),
    (lambda: tolvane.Gate("x", matrix=[[1j]]), TypeError,
     "Gate.__new__() missing 1 required positional argument: 'params'"),
    (lambda: tolvane.Argument(), TypeError,
     "Argument.__new__() missing 2 required positional arguments: 'regid' and 'index'"),
    (lambda: tolvane.Circ([], None, 3), TypeError,
     "Circ.__new__() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: tolvane.Gate.from_name(5), TypeError,
     "argument 'name': 'int' object cannot be converted to 'PyString'"),
    (lambda: tolvane.Gate("x", "ab", [[1j]]), TypeError,
     "argument 'params': Can't extract `str` to `Vec`"),
    (lambda: tolvane.Gate("x", 5, [[1j]]), TypeError,
     "argument 'params': 'int' object cannot be converted to 'Sequence'"),
    (lambda: tolvane.Gate("x", ["a", 1], [[1j]]), TypeError,
     "argument 'params': 'int' object cannot be converted to 'PyString'"),
    (lambda: tolvane.Gate("x", [], [[1, 0], [0, 1]]), TypeError,
     "argument 'matrix': 'ndarray' object cannot be converted to 'PyArray<T, D>'"),
    (lambda: tolvane.Gate("x", [], np.zeros((2, 2, 2), dtype=complex)), TypeError,
     "argument 'matrix': 'ndarray' object cannot be converted to 'PyArray<T, D>'"),
    (lambda: tolvane.Evaluator("2"), TypeError,
     "argument 'nqubits': 'str' object cannot be interpreted as an integer"),
    (lambda: tolvane.Circ("ab"), TypeError,
     "argument 'instrs': Can't extract `str` to `Vec`"),
    (lambda: tolvane.Circ([5]), TypeError,
     "argument 'instrs': 'int' object cannot be converted to 'Instr'"),
    (lambda: tolvane.IdentityCirc(tolvane.Gate.from_name("h")), TypeError,
     "argument 'circuit': 'Gate' object cannot be converted to 'Circ'"),
    # Errors other than an exact TypeError are not reworded.
    (lambda: tolvane.Evaluator(-1), OverflowError, "can't convert negative int to unsigned"),
    (lambda: tolvane.Instr(tolvane.Gate.from_name("h"), [0]).pass_mask(256), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda: tolvane.StateVec.random(-1), OverflowError,
     "out of range integral type conversion attempted"),
]


@pytest.mark.parametrize("call,exc,message", CALL_ERRORS, ids=[c[2] for c in CALL_ERRORS])
def test_call_shape_and_conversion_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == message


def test_method_without_parameters_refuses_arguments():
    h = tolvane.Gate.from_name("h")
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        h.adjoint(1)


def test_ragged_matrix_raises_numpys_own_error():
    with pytest.raises(ValueError):
        tolvane.Gate("x", [], [[1j, 0j], [0j]])


def test_arguments_are_copied_in():
    # Changing the Python object after the call does not reach what the call received.
    arg = tolvane.Argument("q", 0)
    ins = tolvane.Instruction(tolvane.Gate.from_name("h"), [arg])
    arg.index = 7
    assert ins.qargs[0].index == 0


def test_module_imports_and_works_without_numpy():
    code = (
        "import sys; sys.modules['numpy'] = None\n"
        "import tolvane\n"
        "h = tolvane.Gate.from_name('h')\n"
        "assert h.name == 'h' and h.nqargs == 1\n"
        "try:\n"
        "    h.matrix\n"
        "except BaseException as e:\n"
        "    assert type(e).__name__ == 'PanicException', type(e)\n"
        "else:\n"
        "    raise AssertionError('matrix without numpy')\n"
        "print('ok')\n"
    )
    assert run_python(code) == "ok\n"


def test_identity_circ_takes_free_attributes():
    h = tolvane.Gate.from_name("h")
    ident = tolvane.IdentityCirc(tolvane.Circ([h(0), h(0)]))
    ident.note = "kept"
    assert ident.note == "kept"
    assert ident.__dict__ == {"note": "kept"}
    with pytest.raises(AttributeError):
        tolvane.Gate.from_name("h").note = "refused"  # Gate has no instance dict


def test_getitem_serves_the_old_sequence_protocol():
    h, t = tolvane.Gate.from_name("h"), tolvane.Gate.from_name("t")
    c = tolvane.Circ([h(0), t(1)])
    assert [str(i) for i in c] == [str(h(0)), str(t(1))]


def test_a_second_interpreter_is_refused():
    try:
        import _xxsubinterpreters as si
    except ImportError:  # 3.13 renamed it and changed its interface
        _second_interpreter_is_refused_313()
        return
    interp = si.create()
    try:
        with pytest.raises(si.RunFailedError, match="ImportError'>: tolvane does not support sub-interpreters"):
            path = os.path.dirname(tolvane.__file__)
            si.run_string(interp, f"import sys; sys.path.insert(0, {path!r}); import tolvane")
    finally:
        si.destroy(interp)


def _second_interpreter_is_refused_313():
    si = pytest.importorskip("_interpreters")
    # A "legacy" interpreter shares the main interpreter's lock, as one made through the C API does; the
    # default (isolated) kind refuses every module of this init style before the module itself runs.
    interp = si.create("legacy")
    try:
        path = os.path.dirname(tolvane.__file__)
        err = si.exec(interp, f"import sys; sys.path.insert(0, {path!r}); import tolvane")
    finally:
        si.destroy(interp)
    assert err is not None and err.type.__name__ == "ImportError"
    assert err.msg == "tolvane does not support sub-interpreters: it is already loaded in another one"
