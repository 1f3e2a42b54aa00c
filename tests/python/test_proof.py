"""Python class Proof: construction from raw entries, display, order, raw round trip."""
import pytest

import tolvane
from search_helpers import qubit0_identity
from tolvane import Proof

HH = qubit0_identity("h", "h")
XX = qubit0_identity("x", "x")


def test_empty_proof():
    p = Proof([])
    assert str(p) == ""
    assert repr(p) == "0"
    assert p < Proof([(HH, None)])
    assert p == Proof(())


def test_display_of_derived_and_assumed_entries():
    p = Proof([(HH, (5, 7)), (XX, None)])
    assert str(p) == f"0: {HH} <- 5, 7\n1: {XX} <- ASSUME\n"
    assert repr(p) == "2"
    # Indices are not validated.
    assert str(Proof([(XX, (5, 7))])) == f"0: {XX} <- 5, 7\n"


def test_raw_round_trip_gives_new_equal_objects():
    p = Proof([(HH, (1, 2)), (XX, None), (HH, None)])
    raw = p.raw
    assert raw == [(HH, (1, 2)), (XX, None), (HH, None)]
    assert Proof(raw) == p
    assert raw[0][0] is not p.raw[0][0]
    assert raw is not p.raw


def test_order_compares_identity_then_pair_none_first():
    a = Proof([(HH, None)])
    b = Proof([(HH, (0, 0))])
    c = Proof([(HH, (0, 1))])
    assert a < b < c
    assert a != b and not (a == b)
    assert a <= a and a >= a
    assert Proof([(HH, None), (XX, None)]) > a  # longer with equal prefix
    assert (Proof([(HH, (9, 9))]) < Proof([(XX, None)])) == (HH < XX)


def test_foreign_comparisons_and_hash():
    p = Proof([])
    assert (p == 5) is False
    assert (p != 5) is True
    with pytest.raises(TypeError):
        p < 5
    with pytest.raises(TypeError):
        hash(p)


@pytest.mark.parametrize(
    "data, exc, msg",
    [
        ("ab", TypeError, "argument 'data': Can't extract `str` to `Vec`"),
        (5, TypeError, "argument 'data': 'int' object cannot be converted to 'Sequence'"),
        ([(HH,)], ValueError, "expected tuple of length 2, but got tuple of length 1"),
        ([[HH, None]], TypeError, "argument 'data': 'list' object cannot be converted to 'PyTuple'"),
        ([(1, None)], TypeError, "argument 'data': 'int' object cannot be converted to 'IdentityCirc'"),
        ([(HH, (1, -1))], OverflowError, None),
        ([(HH, (1, 2, 3))], ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ],
)
def test_constructor_errors(data, exc, msg):
    with pytest.raises(exc) as e:
        Proof(data)
    if msg is not None:
        assert str(e.value) == msg
    assert type(e.value) is exc


def test_class_shape():
    with pytest.raises(TypeError):
        type("Sub", (Proof,), {})
    p = Proof([])
    with pytest.raises(AttributeError):
        p.raw = []
    assert tolvane.__all__[-1] == "Proof"
