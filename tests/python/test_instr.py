"""Instr, Instruction and Argument, and calling a Gate object."""

import pytest

import tolvane
from tolvane import Argument, Circ, Gate, Instr, Instruction
from unitary_helpers import bytes_hash, panics

H = Gate.from_name("h")
X = Gate.from_name("x")
S = Gate.from_name("s")
CX = Gate.from_name("cx")


def test_instr_construct_and_read_back():
    i = Instr(CX, [1, 0])
    assert str(i) == repr(i) == "cx(1, 0)"
    assert i.qargs == b"\x01\x00"
    assert i.gate == CX
    again = Instr(i.gate, i.qargs)  # bytes are a sequence of ints
    assert hash(again) == hash(i)
    assert Instr(CX, b"\x00\x01").qargs == b"\x00\x01"
    assert Instr(H, (0,)).qargs == b"\x00"


def test_instr_constructor_errors():
    with pytest.raises(TypeError, match=r"^argument 'qargs': Can't extract `str` to `Vec`$"):
        Instr(CX, "01")
    with pytest.raises(OverflowError):
        Instr(CX, [0, 256])
    with pytest.raises(TypeError, match=r"^argument 'gate': 'int' object cannot be converted to 'Gate'$"):
        Instr(1, [0])
    with panics("Number of qubit arguments does not match gate arity"):
        Instr(H, [0, 1])
    with panics("Qubit arguments must be unique"):
        Instr(CX, [2, 2])
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'qargs'"):
        Instr(H)


def test_instr_equality_is_identity_but_hash_is_by_value():
    a, b = Instr(H, [0]), Instr(H, [0])
    assert a != b and a == a
    assert hash(a) == hash(b)
    assert b not in {a}
    with pytest.raises(TypeError):
        a < b


def test_instr_hash_is_stable():
    # Feed: gate id (2 bytes LE), the slot count 2 (8 bytes LE), slot 0, slot 1.
    assert hash(Instr(CX, [0, 1])) == bytes_hash(b"\x09\x00" + (2).to_bytes(8, "little") + b"\x00\x01")
    assert hash(Instr(H, [3])) == bytes_hash(b"\x01\x00" + (2).to_bytes(8, "little") + b"\x03\xff")
    assert hash(Argument("q", 1)) == bytes_hash(b"q\xff" + (1).to_bytes(8, "little"))


def test_instr_methods():
    i = Instr(CX, [0, 1])
    assert str(i.apply_permutation([1, 0])) == "cx(1, 0)"
    assert str(i.permut((2, 0, 1))) == "cx(2, 0)"
    assert i.arg_mask() == 0b11
    assert i.largest_qubit() == 1
    assert i.disjoint(Instr(H, [2])) is True
    assert i.disjoint(Instr(H, [1])) is False
    assert i.position_of_qubit(1) == 1 and i.position_of_qubit(0) == 0
    assert i.position_of_qubit(5) is None and i.position_of_qubit(255) is None
    assert str(Instr(S, [3]).adjoint()) == "sdg(3)"
    assert Instr(H, [0]).pass_mask(0) == 1
    assert Instr(H, [1]).pass_mask(0) is None
    assert Instr(CX, [2, 0]).pass_mask(0b11) == 0b111
    assert Instr(CX, [3, 2]).pass_mask(0b11) is None
    with pytest.raises(OverflowError):
        Instr(H, [0]).pass_mask(256)
    with pytest.raises(TypeError, match=r"^argument 'other': 'int' object cannot be converted to 'Instr'$"):
        i.disjoint(3)
    with pytest.raises(TypeError, match="^argument 'perm': Can't extract `str` to `Vec`$"):
        i.permut("10")
    with panics("Permutation values must be unique"):
        i.permut([1, 1])
    with pytest.raises(TypeError):
        i.arg_mask(1)


def test_instr_qubit_eight_cannot_be_relabelled():
    i = H(8)
    with panics("assertion failed: idx < 8"):
        i.permut([0])


def test_argument_fields_and_forms():
    a = Argument("q", 0)
    assert str(a) == "q[0]"
    assert repr(a) == 'Argument { regid: "q", index: 0 }'
    assert repr(Argument('a"b', 2)) == 'Argument { regid: "a\\"b", index: 2 }'
    # Letters stay as they are; controls, separators other than the space and combining marks are
    # written as code points.
    assert repr(Argument("\x01\xe9e\u0301\x85 \xa0\u200b\u91cf", 1)) == (
        'Argument { regid: "\\u{1}\xe9e\\u{301}\\u{85} \\u{a0}\\u{200b}\u91cf", index: 1 }')
    h0 = hash(a)
    a.index = 3
    assert a.index == 3 and str(a) == "q[3]" and hash(a) != h0
    a.regid = "r"
    assert a.regid == "r"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del a.regid
    with pytest.raises(TypeError, match=r"^argument 'regid': 'int' object cannot be converted to 'PyString'$"):
        a.regid = 5
    with pytest.raises(OverflowError):
        a.index = -1
    assert a.index == 3  # unchanged by the failed assignment
    assert Argument("q", 2**64 - 1).index == 2**64 - 1
    with pytest.raises(OverflowError):
        Argument("q", 2**64)


def test_argument_comparisons():
    assert Argument("q", 0) == Argument("q", 0)
    assert Argument("q", 0) != Argument("q", 1)
    assert hash(Argument("q", 0)) == hash(Argument("q", 0))
    assert (Argument("q", 0) == ("q", 0)) is False
    with pytest.raises(TypeError):
        Argument("q", 0) < Argument("q", 1)


def test_instruction_operands_and_forms():
    a = Instruction(CX, [("q", 0), Argument("q", 1)])
    b = Instruction(CX, [Argument("q", 0), ("q", 1)], [])
    assert str(a) == "cx q[0], q[1];"
    assert a == b and hash(a) == hash(b)
    c = Instruction(CX, [Argument("q", 0), Argument("q", 1)], cargs=[("c", 0)])
    assert str(c) == "cx q[0], q[1], c[0];"
    assert c != a
    assert str(Instruction(H, [])) == "h ;"
    assert repr(Instruction(H, [("q", 0)])) == (
        'Instruction { gate: Gate(1 -> h), qargs: [Argument { regid: "q", index: 0 }], cargs: [] }')
    # No arity check and repeated operands allowed.
    assert str(Instruction(H, [("q", 0), ("q", 0)])) == "h q[0], q[0];"


def test_instruction_conversion_errors():
    with pytest.raises(TypeError, match=r"^argument 'qargs': failed to convert the value to 'Union\["):
        Instruction(CX, [["q", 0]])
    with pytest.raises(TypeError, match=r"^argument 'cargs': failed to convert the value to 'Union\["):
        Instruction(CX, [], [("c", -1)])
    with pytest.raises(TypeError, match=r"^argument 'qargs': Can't extract `str` to `Vec`$"):
        Instruction(CX, "q0")


def test_instruction_attributes_copy_in_and_out():
    ins = Instruction(CX, [("q", 0), ("q", 1)])
    got = ins.qargs
    got[0].index = 7
    assert str(ins) == "cx q[0], q[1];"
    with pytest.raises(TypeError, match=r"^argument 'qargs': 'tuple' object cannot be converted to 'Argument'$"):
        ins.qargs = [("q", 0)]
    arg = Argument("r", 5)
    ins.qargs = [arg]
    arg.index = 6  # the instruction holds its own copy
    assert str(ins) == "cx r[5];"
    ins.cargs = (Argument("c", 1),)
    assert [str(x) for x in ins.cargs] == ["c[1]"]
    ins.gate = H
    assert ins.gate == H
    with pytest.raises(TypeError, match=r"^argument 'gate': 'str' object cannot be converted to 'Gate'$"):
        ins.gate = "h"
    for name in ("gate", "qargs", "cargs"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(ins, name)
    with pytest.raises(TypeError):
        ins < ins


def test_gate_call_with_qubits():
    i = H(0)
    assert isinstance(i, Instr) and str(i) == "h(0)"
    assert str(CX(1, 1)) == "cx(1, 1)"  # no distinctness check on this path
    with panics("Number of arguments not match for gate h"):
        H()
    with panics("Number of arguments not match for gate h"):
        H(0, 1)
    for bad in (256, -1, "0"):
        with pytest.raises(TypeError, match=r"^argument 'args': failed to convert the value to 'Union\["):
            H(bad)
    with pytest.raises(TypeError, match=r"^argument 'args': failed to convert the value to 'Union\["):
        CX(0, Argument("q", 1))
    with pytest.raises(TypeError, match="unexpected keyword argument 'q'"):
        H(q=0)


def test_gate_call_with_arguments():
    a, c = Argument("q", 0), Argument("c", 0)
    ins = H(a)
    assert isinstance(ins, Instruction)
    assert ins.qargs == [a] and ins.cargs == []
    ins2 = H(a, c)
    assert ins2.qargs == [a] and ins2.cargs == [c]
    with panics("range end index 2 out of range for slice of length 1"):
        CX(a)


def test_gate_on_three_qubits():
    import numpy as np
    m = np.eye(8, dtype=complex)
    m[6:, 6:] = [[0, 1], [1, 0]]
    ccx = Gate("ccx_test", [], m)
    with panics("index out of bounds: the len is 2 but the index is 2"):
        ccx(0, 1, 2)
    with panics("index out of bounds: the len is 2 but the index is 2"):
        Instr(ccx, [0, 1, 2])
    ins = ccx(Argument("q", 0), Argument("q", 1), Argument("q", 2))
    assert str(ins) == "ccx_test q[0], q[1], q[2];"


def test_zero_qubit_gate_instruction():
    import numpy as np
    g = Gate("phase_test", [], np.array([[np.exp(0.3j)]]))
    i = g()
    assert str(i) == "phase_test()"
    assert i.qargs == b"" and i.arg_mask() == 0 and i.largest_qubit() == 0
    assert i.pass_mask(0b101) == 0b101
    assert i.disjoint(CX(0, 1))


def test_instr_qubit_255_reads_as_empty():
    i = Instr(H, [255])
    assert str(i) == "h()"
    assert i.qargs == b""
