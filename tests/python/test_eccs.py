import json
import os
import random
import time

import pytest

import tolvane
from search_helpers import gate, ins
from unitary_helpers import is_panic, panic_message, python_process, run_python

Evaluator, RawECCs, ECC, ECCs = tolvane.Evaluator, tolvane.RawECCs, tolvane.ECC, tolvane.ECCs

READ_END = "Failed to read postcard data: Hit the end of buffer, expected more data"
READ_VARINT = "Failed to read postcard data: Found a varint that didn't terminate. Is the usize too big for this platform?"
READ_UTF8 = "Failed to read postcard data: Tried to parse invalid utf-8"


@pytest.fixture(scope="module")
def searched():
    raw, _ = RawECCs.generate(Evaluator(2), [gate("h"), gate("t"), gate("cx")], 3)
    return raw.simplify()


def test_fresh_map_simplifies_to_one_empty_circuit():
    eccs = RawECCs(Evaluator(2)).simplify()
    assert len(eccs) == 1 and eccs.nqubits == 2
    assert str(eccs) == ""
    assert len(eccs.filter_single()) == 0
    assert eccs.check() == []
    (ecc,) = eccs.to_list()
    assert ecc.circuits() == [[]]
    assert str(ecc) == "ECC {\n\t,\n}"


def test_value_semantics(searched):
    assert searched == searched
    copy = searched.filter_single()
    assert copy != searched
    assert len(copy) == sum(1 for e in searched.to_list() if len(e.circuits()) >= 2)
    assert all(len(e.circuits()) >= 2 for e in copy.to_list())
    assert copy.nqubits == searched.nqubits
    # str skips singletons; filtering keeps the text.
    assert str(copy) == str(searched)
    assert str(searched) == " & ".join(str(e) for e in copy.to_list())
    # Sorted classes, each first circuit a shortest one without swaps.
    for e in searched.to_list():
        lengths = [sum(1 for i in c if str(i.gate) != "swap") for c in e.circuits()]
        assert all(str(i.gate) != "swap" for i in e.circuits()[0])
        assert lengths[0] == min(lengths)
    a, b = searched.to_list()[:2]
    assert a == a and a != b
    for bad in (lambda: a < b, lambda: searched < searched, lambda: hash(a), lambda: hash(searched)):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError):
        ECC()
    with pytest.raises(TypeError):
        ECCs()
    with pytest.raises(AttributeError):
        searched.nqubits = 3


def test_check_catches_a_wrong_class(tmp_path, searched):
    # Forge a file whose class claims t(0) and tdg(0) are equivalent.
    good = searched.filter_single()
    path = tmp_path / "bad.pc"
    ident1 = bytes([0x80, 0x80, 0x80, 0x08])  # the identity permutation of one qubit
    body = bytes([1, 2, 1, 1, ord("t"), 0, 0xFF]) + ident1 + bytes([1, 3]) + b"tdg" + bytes([0, 0xFF]) + ident1 + b"\x01"
    path.write_bytes(body)
    bad = ECCs.from_postcard(str(path))
    assert [str(e) for e in bad.check()] == ["ECC {\n\tt(0),\n\ttdg(0),\n}"]
    assert good.check() == []


# ---- postcard file ----

def test_postcard_round_trip_and_exact_bytes(tmp_path, searched):
    path = str(tmp_path / "set.pc")
    searched.dump_postcard(path)
    back = ECCs.from_postcard(path)
    assert back == searched and back.nqubits == 2
    empty = RawECCs(Evaluator(3)).simplify().filter_single()
    empty.dump_postcard(path)
    with open(path, "rb") as f:
        assert f.read() == b"\x00\x03"
    # Writing again truncates.
    searched.dump_postcard(path)
    with open(path, "ab") as f:
        f.write(b"\xff\xff\x07 trailing")
    assert ECCs.from_postcard(path) == searched


def read_error(tmp_path, data):
    path = tmp_path / "x.pc"
    path.write_bytes(data)
    try:
        ECCs.from_postcard(str(path))
    except ValueError as e:
        return str(e)
    return None


def test_postcard_decode_errors(tmp_path):
    assert read_error(tmp_path, b"") == READ_END
    assert read_error(tmp_path, b"\x80" * 11) == READ_VARINT
    assert read_error(tmp_path, b"\xff" * 9 + b"\x02") == READ_VARINT
    assert read_error(tmp_path, bytes([1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0])) == READ_VARINT
    assert read_error(tmp_path, bytes([1, 1, 1, 2, 0xC3, 0x28, 0, 0, 0, 0])) == READ_UTF8
    # A forged huge count never reserves memory: it just runs out of data.
    assert read_error(tmp_path, b"\xff" * 8 + b"\x7f") == READ_END
    # A gate text longer than the reader's 8192-byte scratch area.
    n = 9000
    assert read_error(tmp_path, bytes([1, 1, 1]) + bytes([0x80 | (n & 0x7F), n >> 7]) + b"h" * n) == READ_END
    # A class of zero circuits reads fine; only its use stops.
    path = tmp_path / "zero.pc"
    path.write_bytes(bytes([1, 0, 1]))
    odd = ECCs.from_postcard(str(path))
    assert len(odd) == 1 and str(odd) == ""
    assert panic_message(odd.to_list()[0].circuits) == "index out of bounds: the len is 0 but the index is 0"


def test_postcard_unknown_gate_panics(tmp_path):
    path = tmp_path / "g.pc"
    path.write_bytes(bytes([1, 1, 1, 3]) + b"zzq" + bytes([0, 0xFF, 0, 1]))
    assert panic_message(ECCs.from_postcard, str(path)) == "Failed to deserialize Gate16 from zzq"


def test_postcard_gate_registered_only_in_writer(tmp_path):
    pytest.importorskip("numpy")  # the child process defines its gate from a matrix
    path = str(tmp_path / "custom.pc")
    child = f"""
import numpy as np, tolvane
g = tolvane.Gate("pcwriter_only", [], np.array([[1, 0], [0, np.exp(0.77j)]]))
raw, _ = tolvane.RawECCs.generate(tolvane.Evaluator(1), [g], 2)
raw.simplify().dump_postcard({path!r})
"""
    run_python(child)
    assert panic_message(ECCs.from_postcard, path) == "Failed to deserialize Gate16 from pcwriter_only"


# A file names its gates by their text, so a reading process must register the writer's run-time gates again,
# adjoints included: the search adds "sx†" by itself, and the file names it.
RUNTIME_GATE_PRELUDE = """
import sys, numpy as np, tolvane
SX = np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]]) / 2
def save(name, eccs, prover):  # the texts of the set and of the prover's assumptions, which name their gates
    with open(name, "w", encoding="utf-8") as f:
        f.write(repr((str(eccs), sorted(str(i) for i in prover.get_assumed()))))
"""
RUNTIME_GATE_WRITER = """
sx = tolvane.Gate("sx", [], SX)
raw, _ = tolvane.RawECCs.generate(tolvane.Evaluator(2), [sx, tolvane.Gate.from_name("cx")], 3)
eccs = raw.simplify()
prover = tolvane.IdentityProver.build_from_eccs(eccs)
eccs.dump_postcard("sx.postcard")
prover.dump_postcard("sx.prover")
save("written.txt", eccs, prover)
"""
RUNTIME_GATE_READER = """
eccs = tolvane.ECCs.from_postcard("sx.postcard")
prover = tolvane.IdentityProver.from_postcard("sx.prover")
save("read.txt", eccs, prover)
"""
RUNTIME_GATE_REGISTRATIONS = {
    "adjoint() registers both": 'tolvane.Gate("sx", [], SX).adjoint()',
    "both by hand": 'tolvane.Gate("sx", [], SX); tolvane.Gate("sx†", [], SX.conj().T)',
    "adjoint missing": 'tolvane.Gate("sx", [], SX)',
    "nothing": "",
}


@pytest.mark.parametrize("registration", list(RUNTIME_GATE_REGISTRATIONS))
def test_files_over_runtime_gates_read_back_in_a_new_process(tmp_path, registration):
    pytest.importorskip("numpy")  # the children define their gates from a matrix

    def child(code):
        return python_process(RUNTIME_GATE_PRELUDE + code, cwd=tmp_path)

    written = child(RUNTIME_GATE_WRITER)
    assert written.returncode == 0, written.stderr
    read = child(RUNTIME_GATE_REGISTRATIONS[registration] + "\n" + RUNTIME_GATE_READER)
    missing = {"adjoint missing": "sx†", "nothing": "sx"}.get(registration)
    if missing is None:
        assert read.returncode == 0, read.stderr
        written_text = (tmp_path / "written.txt").read_text(encoding="utf-8")
        assert "sx†" in written_text
        assert (tmp_path / "read.txt").read_text(encoding="utf-8") == written_text
    else:
        assert read.returncode != 0
        assert read.stderr.rstrip().endswith(f"PanicException: Failed to deserialize Gate16 from {missing}")


SHADOW_PRELUDE = """
import json, os, numpy as np, tolvane
G = tolvane.Gate
CX_OTHER_ORDER = np.array([[1, 0, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0], [0, 1, 0, 0]], dtype=complex)
SX = np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]]) / 2
PHASE = np.diag([1, np.exp(0.3j)])
"""
# Each child registers its gates first, so the ids in the messages are those of a fresh process: run-time
# gates start at 23.
SHADOW_REGISTRATIONS = {
    "cx in the other qubit order": ('gates = [G.from_name("h"), G("cx", [], CX_OTHER_ORDER)]',
                                    "Gate 23 cannot be written as 'cx': that text names gate 9"),
    "h with the matrix of sx": ('gates = [G("h", [], SX), G.from_name("cx")]',
                                "Gate 23 cannot be written as 'h': that text names gate 1"),
    # The search derives sx† from sx, but an earlier gate has that text already.
    "derived adjoint": ('G("sx†", [], PHASE); gates = [G("sx", [], SX), G.from_name("cx")]',
                        "Gate 25 cannot be written as 'sx†': that text names gate 23"),
    "a name of its own": ('gates = [G.from_name("h"), G("cxr", [], CX_OTHER_ORDER)]', ["cxr", "h", "swap"]),
    # The remedies the refusal names, each in a fresh process: the matrix under a name of its own before any
    # gate takes it (a later "cx" with that matrix is then that gate), and a derived adjoint's matrix named
    # before the search, which then uses that gate as the adjoint.
    "its own name first": ('gates = [G.from_name("h"), G("cxr", [], CX_OTHER_ORDER), G("cx", [], CX_OTHER_ORDER)]',
                           ["cxr", "h", "swap"]),
    "adjoint named first": ('G("sx†", [], PHASE); G("sxdg", [], SX.conj().T); gates = [G("sx", [], SX), '
                            'G.from_name("cx")]', ["cx", "swap", "sx", "sxdg"]),
}
SHADOW_WRITER = """
raw, _ = tolvane.RawECCs.generate(tolvane.Evaluator(2), gates, 3)
eccs = raw.simplify()
prover = tolvane.IdentityProver.build_from_eccs(eccs)
out = {"classes": len(eccs)}
for name, write in [("eccs.postcard", eccs.dump_postcard), ("eccs.json", eccs.dump_quartz),
                    ("prover.postcard", prover.dump_postcard)]:
    with open(name, "wb") as f:
        f.write(b"an earlier file")
    try:
        write(name)
        error = None
    except ValueError as e:
        error = str(e)
    with open(name, "rb") as f:
        kept = f.read() == b"an earlier file"
    try:
        write("fresh." + name)
    except ValueError:
        pass
    out[name] = [error, kept, os.path.exists("fresh." + name)]
identities = [triple[0] for triple in eccs.to_identity_circuits()] + list(prover.get_assumed())
errors, kept = set(), 0
for identity in identities:
    try:
        form = identity.pythonize()
    except ValueError as e:
        errors.add(str(e))
        continue
    kept += tolvane.IdentityCirc.from_python(form) == identity
out["pythonize"] = [sorted(errors), kept, len(identities)]
if out["eccs.postcard"][0] is None:
    read = tolvane.ECCs.from_postcard("eccs.postcard")
    out["read back"] = [str(read) == str(eccs), len(read.check())]
    assumed = tolvane.IdentityProver.from_postcard("prover.postcard").get_assumed()
    out["prover read back"] = sorted(map(str, assumed)) == sorted(map(str, prover.get_assumed()))
    with open("eccs.json", encoding="utf-8") as f:
        out["quartz names"] = sorted({i[0] for m in json.load(f)[1].values() for c in m for i in c[1]})
print(json.dumps(out))
"""


@pytest.mark.parametrize("registration", list(SHADOW_REGISTRATIONS))
def test_writers_refuse_a_gate_whose_text_names_an_earlier_gate(tmp_path, registration):
    # Files and the object form name gates by text, and readers look a text up by name: a gate registered
    # under an earlier gate's text would come back as that gate. Every writer refuses it before it opens
    # anything, leaving an earlier file as it was; a gate with a text of its own writes and reads back.
    pytest.importorskip("numpy")
    code, outcome = SHADOW_REGISTRATIONS[registration]
    stdout = run_python(SHADOW_PRELUDE + code + "\n" + SHADOW_WRITER, cwd=tmp_path)
    out = json.loads(stdout.splitlines()[-1])  # after the search's progress lines
    assert out["classes"] > 1
    written = ["eccs.postcard", "eccs.json", "prover.postcard"]
    if isinstance(outcome, str):
        message = outcome + "; in a new process, register its matrix under a name of its own first"
        for name in written:
            assert out[name] == [message, True, False], name
        errors, kept, total = out["pythonize"]
        assert errors == [message]
        assert 0 < kept < total  # identities over the other gates still convert and read back
    else:
        for name in written:
            assert out[name] == [None, False, True], name
        assert out["pythonize"][0] == [] and out["pythonize"][1] == out["pythonize"][2]
        assert out["read back"] == [True, 0]
        assert out["prover read back"] is True
        assert out["quartz names"] == outcome


def test_postcard_truncations_and_random_bytes_never_crash(tmp_path):
    small, _ = RawECCs.generate(Evaluator(2), [gate("h"), gate("cx")], 3)
    path = tmp_path / "good.pc"
    small.simplify().dump_postcard(str(path))
    data = path.read_bytes()
    bad = tmp_path / "fuzz.pc"
    for n in range(len(data)):
        bad.write_bytes(data[:n])
        with pytest.raises(ValueError):
            ECCs.from_postcard(str(bad))
    rng = random.Random(1234)
    deadline = time.monotonic() + 2.0
    seen = set()
    while time.monotonic() < deadline:
        b = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        if rng.random() < 0.3:
            b = bytes(rng.randrange(256) for _ in range(rng.randrange(40)))
        bad.write_bytes(bytes(b))
        try:
            ECCs.from_postcard(str(bad))
            seen.add("ok")
        except ValueError as e:
            assert str(e).startswith("Failed to read postcard data: ")
            seen.add("value")
        except BaseException as e:  # unknown gate names after a flipped byte
            assert is_panic(e), repr(e)
            assert str(e).startswith("Failed to deserialize Gate16 from ")
            seen.add("panic")
    assert "value" in seen


def test_postcard_file_errors(tmp_path, searched):
    with pytest.raises(OSError) as info:
        ECCs.from_postcard(str(tmp_path / "missing" / "x.pc"))
    assert str(info.value) == "Failed to open file: No such file or directory (os error 2)"
    with pytest.raises(ValueError) as info:
        ECCs.from_postcard(str(tmp_path))
    assert str(info.value) == READ_END
    with pytest.raises(OSError) as info:
        searched.dump_postcard(str(tmp_path))
    assert str(info.value) == "Failed to create file: Is a directory (os error 21)"
    if os.path.exists("/dev/full"):
        with pytest.raises(ValueError) as info:
            searched.dump_postcard("/dev/full")
        assert str(info.value) == "Failed to write postcard data: The serialize buffer is full"
    with pytest.raises(TypeError, match=r"^argument 'filepath': 'int' object cannot be converted to 'PyString'$"):
        searched.dump_postcard(3)
    # A NUL byte would cut the path short at the system call and name another file: refused.
    nul = "Failed to {} file: file name contained an unexpected NUL byte"
    for write in (searched.dump_postcard, searched.dump_quartz):
        with pytest.raises(OSError) as info:
            write(str(tmp_path / "nul") + "\0.x")
        assert str(info.value) == nul.format("create")
    assert not (tmp_path / "nul").exists()
    searched.dump_postcard(str(tmp_path / "real"))
    with pytest.raises(OSError) as info:
        ECCs.from_postcard(str(tmp_path / "real") + "\0ignored")
    assert str(info.value) == nul.format("open")
    if os.geteuid() != 0:
        locked = tmp_path / "locked.pc"
        searched.dump_postcard(str(locked))
        locked.chmod(0)
        with pytest.raises(OSError, match=r"^Failed to open file: Permission denied \(os error 13\)$"):
            ECCs.from_postcard(str(locked))


# ---- Quartz JSON ----

def test_quartz_documents(tmp_path):
    path = tmp_path / "q.json"
    RawECCs(Evaluator(1)).simplify().dump_quartz(str(path))
    assert path.read_bytes() == b"[[[0],[0]],{}]"
    raw, _ = RawECCs.generate(Evaluator(1), [gate("h")], 2)
    raw.simplify().dump_quartz(str(path))
    assert path.read_bytes() == (b'[[[0],[0]],{"0_0":[[[1,0],[]],'
                                 b'[[1,2],[["h",["Q0"],["Q0"]],["h",["Q0"],["Q0"]]]]]}]')


def test_quartz_structure_matches_classes(tmp_path, searched):
    path = tmp_path / "q.json"
    searched.dump_quartz(str(path))
    text = path.read_text(encoding="utf-8")
    assert " " not in text and "\n" not in text
    header, members = json.loads(text)
    assert header == [[0], [0]]
    keys = list(members)
    assert keys == sorted(keys, key=lambda k: k.encode())
    classes = searched.to_list()
    for key, circuits in members.items():
        k, v = key.split("_")
        ecc = classes[int(k, 16)]
        assert len(circuits) == len(ecc.circuits()) >= 2
        if v == "0":
            for (meta, entries), circ in zip(circuits, ecc.circuits()):
                assert meta[1] == len(entries) == len(circ)
                assert [e[0] for e in entries] == [str(i.gate) for i in circ]
                assert all(e[1] == e[2] == [f"Q{q}" for q in i.qargs if q != 255] for e, i in zip(entries, circ))
        assert all(meta[1] == len(entries) for meta, entries in circuits)
        assert {meta[0] for meta, _ in circuits} == {_member_width(circuits)}


def _own_width(entries):
    return 1 + max((int(q[1:]) for e in entries for q in e[1]), default=0)


def _member_width(circuits):
    return max(_own_width(entries) for _, entries in circuits)


def test_quartz_one_width_per_member(tmp_path):
    # Quartz builds one rule per member and needs every circuit of it to be equally wide.
    raw, _ = RawECCs.generate(Evaluator(2), [gate("h"), gate("cx")], 2)
    eccs = raw.simplify()
    path = tmp_path / "q.json"
    eccs.dump_quartz(str(path))
    members = json.loads(path.read_text(encoding="utf-8"))[1]
    mixed = [key for key, circuits in members.items() if len({_own_width(en) for _, en in circuits}) > 1]
    assert mixed  # some class mixes one-qubit and two-qubit circuits
    for key, circuits in members.items():
        assert [meta[0] for meta, _ in circuits] == [_member_width(circuits)] * len(circuits), key
    # The class of the empty circuit holds h·h on one qubit and cx·cx on two: all of it is written 2 wide.
    (identities,) = [c for c in members.values() if c[0] == [[2, 0], []]]
    assert any(entries == [["h", ["Q0"], ["Q0"]]] * 2 for _, entries in identities)
    assert all(meta[0] == 2 for meta, _ in identities)


def test_quartz_raw_dagger_and_errors(tmp_path):
    import numpy as np
    g = tolvane.Gate("qz", [], np.array([[1, 0], [0, np.exp(0.31j)]]))
    raw, _ = RawECCs.generate(Evaluator(1), [g], 3)
    path = tmp_path / "d.json"
    raw.simplify().dump_quartz(str(path))
    assert "qz\u2020".encode() in path.read_bytes()
    with pytest.raises(OSError) as info:
        raw.simplify().dump_quartz(str(tmp_path / "nope" / "d.json"))
    assert str(info.value) == "Failed to create file: No such file or directory (os error 2)"
    if os.path.exists("/dev/full"):
        with pytest.raises(ValueError) as info:
            raw.simplify().dump_quartz("/dev/full")
        assert str(info.value) == "Failed to write JSON: No space left on device (os error 28)"
