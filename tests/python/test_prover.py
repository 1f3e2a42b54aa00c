"""IdentityProver built from a real search, checked independently with numpy."""
from unitary_helpers import np
import pytest

import tolvane
from search_helpers import circ_unitary, is_phase_identity, perm_word, qubit0_identity
from tolvane import Circ, Evaluator, Gate, IdentityCirc, IdentityProver, Instr, Proof, RawECCs
from unitary_helpers import is_panic, panics, run_python


def empty_identity():
    return IdentityCirc.from_python({"instrs": [], "perm": {"raw": 0}})


def h_chain(k):
    return qubit0_identity(*["h"] * k)


# ---- fixtures: a real search and the prover built from it ----

@pytest.fixture(scope="module")
def eccs():
    gates = [Gate.from_name(n) for n in ("h", "x", "cx")]
    raw, _ = RawECCs.generate(Evaluator(2), gates, 3)
    return raw.simplify()


@pytest.fixture(scope="module")
def built(eccs):
    return IdentityProver.build_from_eccs(eccs)


@pytest.fixture(scope="module")
def identities(eccs):
    return sorted({t[0] for t in eccs.to_identity_circuits() if len(t[0]) > 0})


def test_build_writes_the_two_status_lines(eccs, capfd):
    IdentityProver.build_from_eccs(eccs)
    out, err = capfd.readouterr()
    # Standard error is no terminal here, so no bar is drawn: only the status lines.
    assert err == f"Building identity prover from {len(eccs)} ECCs\nProving Identities\n"
    assert out == ""


def test_to_identity_circuits_triples(eccs):
    triples = eccs.to_identity_circuits()
    assert len(triples) == sum(len(c.circuits()) - 1 for c in eccs.to_list())
    assert triples == sorted(triples, key=lambda t: (t[0], t[1], t[2]))
    firsts = {}
    for ident, inv, other in triples:
        assert isinstance(ident, IdentityCirc) and isinstance(inv, Circ) and isinstance(other, Circ)
        assert (inv + other).rotate_representative() == ident
        assert is_phase_identity(circ_unitary(ident.inner))
        firsts.setdefault(inv, 0)
        firsts[inv] += 1
    # Every non-singleton class contributes its size minus one, all sharing one first inverse.
    assert sum(firsts.values()) == len(triples)


def test_build_proves_every_identity_and_keeps_assumptions_among_them(built, identities):
    assumed = built.get_assumed()
    assert 0 < len(assumed) < len(identities)
    for a in assumed:
        assert is_phase_identity(circ_unitary(a.inner))
    # A copy made through the file: adding anything already proved returns False and changes nothing.
    for ident in identities:
        assert built.add_identity(ident, 3, 50000000) is False
    assert built.get_assumed() == assumed
    # Derived identities are proved by the read-only search too; assumptions may not be.
    derived = [i for i in identities if i not in set(assumed)]
    assert all(built.prove_identity(i, 3, 100000) is None for i in derived)


def check_proof(prover, proof, target, additional):
    raw = proof.raw
    assert raw[0][0] == target
    n = len(raw)
    assert len({e[0] for e in raw}) == n, "an identity is listed twice"
    assumed = set(prover.get_assumed())
    max_size = len(target) + additional
    for i, (ident, pair) in enumerate(raw):
        assert is_phase_identity(circ_unitary(ident.inner)), str(ident)
        if pair is None:
            # A leaf: an assumption, or an identity with no instructions (true by itself).
            assert ident in assumed or len(ident) == 0, str(ident)
            continue
        l, r = pair
        assert 0 <= l < n and 0 <= r < n
        # One of the two is the rewritten identity of a proved rule applied to this entry.
        rewrites = set(prover.par_apply_rules(ident, max_size - len(ident)))
        assert raw[l][0] in rewrites or raw[r][0] in rewrites, f"entry {i} has no matching rewrite"
    # Acyclic: peel entries whose inputs are peeled.
    done = [False] * n
    changed = True
    while changed:
        changed = False
        for i, (_, pair) in enumerate(raw):
            if not done[i] and (pair is None or (done[pair[0]] and done[pair[1]])):
                done[i] = changed = True
    assert all(done), "cycle in proof"


def test_export_proofs_check_out(built, identities, capfd):
    exported = 0
    for ident in identities:
        proof = built.export_proof(ident, 3, 100000)
        if proof is None:
            assert built.prove_identity(ident, 3, 100000) is not None
            continue
        assert isinstance(proof, Proof)
        check_proof(built, proof, ident, 3)
        exported += 1
    assert exported > 0
    out, _ = capfd.readouterr()
    assert out.startswith("Exploring ")
    # Assumptions export as a single entry, even when the read-only search does not derive them.
    for a in built.get_assumed():
        assert built.export_proof(a, 3, 100000) == Proof([(a, None)])
        assert built.export_proof(a, 0, 0) == Proof([(a, None)])


def test_postcard_round_trip_answers_alike(built, identities, tmp_path, capfd):
    path = str(tmp_path / "prover.bin")
    assert built.dump_postcard(path) is None
    again = IdentityProver.from_postcard(path)
    assert again.get_assumed() == built.get_assumed()
    for ident in identities:
        assert again.prove_identity(ident, 3, 100000) == built.prove_identity(ident, 3, 100000)
        assert again.export_proof(ident, 3, 100000) == built.export_proof(ident, 3, 100000)
        assert again.par_apply_rules(ident, 1) == built.par_apply_rules(ident, 1)
    capfd.readouterr()


def test_postcard_files(tmp_path):
    empty = tmp_path / "empty"
    empty.write_bytes(b"")
    with pytest.raises(ValueError) as e:
        IdentityProver.from_postcard(str(empty))
    assert str(e.value) == "Failed to read postcard data: Hit the end of buffer, expected more data"
    zero = tmp_path / "zero"
    zero.write_bytes(b"\x00\x00\x00trailing")
    p = IdentityProver.from_postcard(str(zero))
    assert p.get_assumed() == []
    assert p.prove_identity(h_chain(2), 3, 10) == h_chain(2)
    with pytest.raises(OSError) as e:
        IdentityProver.from_postcard(str(tmp_path / "missing"))
    assert str(e.value) == "Failed to open file: No such file or directory (os error 2)"
    with pytest.raises(OSError) as e:
        p.dump_postcard(str(tmp_path / "no" / "dir"))
    assert str(e.value) == "Failed to create file: No such file or directory (os error 2)"
    with pytest.raises(TypeError) as e:
        IdentityProver.from_postcard(5)
    assert str(e.value) == "argument 'filepath': 'int' object cannot be converted to 'PyString'"
    unknown = tmp_path / "unknown"
    unknown.write_bytes(b"\x01\x01\x03foo\x00\xff\x00")
    with panics("Failed to deserialize Gate16 from foo"):
        IdentityProver.from_postcard(str(unknown))
    out = tmp_path / "out"
    out.write_bytes(b"longer content that must go")
    p.dump_postcard(str(out))
    assert out.read_bytes() == b"\x00\x00\x00"
    # A NUL byte in the path must not silently name the shorter path before it.
    with pytest.raises(OSError) as e:
        IdentityProver.from_postcard(str(zero) + "\0ignored")
    assert str(e.value) == "Failed to open file: file name contained an unexpected NUL byte"
    with pytest.raises(OSError) as e:
        p.dump_postcard(str(tmp_path / "nul") + "\0.bin")
    assert str(e.value) == "Failed to create file: file name contained an unexpected NUL byte"
    assert not (tmp_path / "nul").exists()
    # Random bytes never crash the reader.
    rng = np.random.default_rng(7)
    junk = tmp_path / "junk"
    for _ in range(200):
        junk.write_bytes(rng.integers(0, 256, int(rng.integers(0, 40)), dtype=np.uint8).tobytes())
        try:
            IdentityProver.from_postcard(str(junk))
        except ValueError:
            pass
        except BaseException as e:  # noqa: BLE001 - the panic exception derives from BaseException
            assert is_panic(e), repr(e)


def test_empty_identity_and_small_searches(tmp_path):
    zero = tmp_path / "zero"
    zero.write_bytes(b"\x00\x00\x00")
    p = IdentityProver.from_postcard(str(zero))
    e = empty_identity()
    assert p.add_identity(e, 3, 10) is False
    assert p.get_assumed() == []
    # No instructions: trivially true, so proved without any rule, and its own one-entry proof.
    assert p.prove_identity(e, 3, 10) is None
    left, visited = p.prove_identity_with_visited(e, 3, 10)
    assert left is None and visited == {e}
    assert p.export_proof(e, 3, 10) == Proof([(e, None)])
    visited, assumed = p.add_identity_search(e, 3, 10)
    assert visited == {e} and assumed is True
    assert p.get_assumed() == [e]
    assert p.par_apply_rules(e, 3) == []
    # No rules: the start is assumed.
    hh = h_chain(2)
    assert p.add_identity(hh, 3, 10) is True
    assert p.add_identity(hh, 3, 10) is False
    assert p.get_assumed() == [e, hh]
    assert p.export_proof(h_chain(4), 3, 10) is None
    # 20 instructions and more: no cut, no rewrite, so assumed when added.
    assert p.add_identity(h_chain(20), 3, 10) is True
    assert p.get_assumed() == [e, hh, h_chain(20)]


def test_prove_identity_gives_up_on_a_true_identity_no_longer_than_its_start(built, identities):
    for ident in identities:
        left = built.prove_identity(ident, 3, 100000)
        if left is not None:
            assert len(left) <= len(ident)
            assert is_phase_identity(circ_unitary(left.inner))


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def encode_circ(circ):
    """The prover file's circuit encoding, written independently of the module."""
    out = bytearray(varint(len(circ)))
    for ins in circ.instrs:
        name = str(ins.gate).encode()
        qs = list(ins.qargs) + [0xFF] * (2 - len(ins.qargs))
        out += varint(len(name)) + name + bytes(qs)
    return bytes(out + varint(perm_word(circ.perm)))


def test_prove_identity_can_report_a_shorter_identity(tmp_path):
    # One rule: h h h may be replaced by h, and that rule (h^4) is proved. Rewriting h^4 then gives
    # a shorter identity that nothing proves, and the nested search reports it instead of h^4.
    h4, hh = h_chain(4), h_chain(2)
    key = Circ([Instr(Gate.from_name("h"), [0])] * 3).representative()
    h_on_key = Circ([Instr(Gate.from_name("h"), [0])], list(key.perm))
    data = (varint(0)
            + varint(1) + encode_circ(h4.inner)
            + varint(1) + encode_circ(key) + varint(1) + encode_circ(h_on_key))
    path = tmp_path / "one_rule"
    path.write_bytes(data)
    p = IdentityProver.from_postcard(str(path))
    assert hh in p.par_apply_rules(h4, 0)
    left = p.prove_identity(h4, 3, 100)
    assert left == hh
    left2, visited = p.prove_identity_with_visited(h4, 3, 100)
    assert left2 == left and visited == {h4, hh}
    assert p.export_proof(h4, 3, 100) is None
    # The file written back holds the same content.
    out = tmp_path / "again"
    p.dump_postcard(str(out))
    assert out.read_bytes() == data


def test_argument_errors(built):
    with pytest.raises(TypeError) as e:
        built.add_identity(5, 3, 10)
    assert str(e.value) == "argument 'identity': 'int' object cannot be converted to 'IdentityCirc'"
    with pytest.raises(OverflowError):
        built.prove_identity(h_chain(2), -1, 10)
    with pytest.raises(TypeError) as e:
        built.prove_identity(h_chain(2), 3)
    assert str(e.value) == "IdentityProver.prove_identity() missing 1 required positional argument: 'count_limit'"
    with pytest.raises(TypeError):
        built.get_assumed(1)
    with pytest.raises(TypeError) as e:
        IdentityProver.build_from_eccs([])
    assert str(e.value) == "argument 'eccs': 'list' object cannot be converted to 'ECCs'"
    by_keyword = built.prove_identity(identity=h_chain(2), additional_size=3, count_limit=10)
    assert by_keyword == built.prove_identity(h_chain(2), 3, 10)


def test_class_shape(built):
    with pytest.raises(TypeError):
        IdentityProver()
    assert hash(built) == hash(built)
    # Identity comparison only: two provers of equal content are different objects.
    assert built == built
    zero = IdentityProver.from_postcard.__name__  # static method reachable from the class
    assert zero == "from_postcard"
    assert tolvane.__all__[-2:] == ["IdentityProver", "Proof"]


def test_prove_identity_does_not_take_its_start_from_proved(tmp_path):
    # h h is assumed, hence proved; with no rules the read-only search meets no other proved
    # identity, so it reports h h itself although it is in the proved set.
    zero = tmp_path / "zero"
    zero.write_bytes(b"\x00\x00\x00")
    p = IdentityProver.from_postcard(str(zero))
    hh = h_chain(2)
    assert p.add_identity(hh, 3, 10) is True
    assert p.add_identity(hh, 3, 10) is False  # it is in the proved set now
    assert p.prove_identity(hh, 3, 10) == hh
    left, visited = p.prove_identity_with_visited(hh, 3, 10)
    assert left == hh and visited == {hh}
    # Being assumed, it is its own proof all the same.
    assert p.export_proof(hh, 3, 10) == Proof([(hh, None)])


def test_file_naming_gates_made_at_run_time_needs_them_in_the_reading_process(tmp_path):
    # A gate registered here and the adjoint made from it exist only in this process.
    phase = Gate("auditphase", [], np.array([[1, 0], [0, np.exp(0.4321j)]], dtype=complex))
    adj = phase.adjoint()
    assert str(adj) == "auditphase\u2020"
    circ = Circ([Instr(phase, [0]), Instr(adj, [0])])
    path = tmp_path / "runtime_gates"
    path.write_bytes(varint(1) + encode_circ(circ) + varint(0) + varint(0))
    assert IdentityProver.from_postcard(str(path)).get_assumed()[0].inner == circ

    def read_in_fresh_process(prelude):
        code = (
            "import numpy as np\n"
            "from tolvane import Gate, IdentityProver\n"
            f"{prelude}\n"
            "try:\n"
            f"    p = IdentityProver.from_postcard({str(path)!r})\n"
            "    print('ok', [str(i) for i in p.get_assumed()[0].inner.instrs])\n"
            "except BaseException as e:\n"
            "    print(type(e).__name__, e)\n"
        )
        return run_python(code).strip()

    make_phase = "g = Gate('auditphase', [], np.array([[1, 0], [0, np.exp(0.4321j)]], dtype=complex))"
    assert read_in_fresh_process("") == "PanicException Failed to deserialize Gate16 from auditphase"
    # The gate alone is not enough: its adjoint is made only on first use.
    assert read_in_fresh_process(make_phase) == (
        "PanicException Failed to deserialize Gate16 from auditphase\u2020")
    both = read_in_fresh_process(make_phase + "; g.adjoint()")
    assert both.startswith("ok ") and "auditphase\u2020" in both


# ---- identities that are true by themselves, and identities too long to cut ----

@pytest.fixture(scope="module")
def clifford_t():
    """{h, cx, t, tdg} on two qubits up to three instructions: h h is among its assumptions."""
    gates = [Gate.from_name(n) for n in ("h", "cx", "t", "tdg")]
    raw, _ = RawECCs.generate(Evaluator(2), gates, 3)
    eccs = raw.simplify()
    return IdentityProver.build_from_eccs(eccs), eccs


def test_reaching_the_empty_identity_proves_the_start(clifford_t, capfd):
    prover, _ = clifford_t
    hh, h4, e = h_chain(2), h_chain(4), empty_identity()
    assert hh in prover.get_assumed()
    for ident in (hh, h4, e):
        assert prover.prove_identity(ident, 3, 100000) is None, str(ident)
        left, visited = prover.prove_identity_with_visited(ident, 3, 100000)
        assert left is None and ident in visited
    # h h rewrites to the empty identity (on the rule's two qubits), which its search reports proved.
    _, visited = prover.prove_identity_with_visited(hh, 3, 100000)
    reached = [v for v in visited if len(v) == 0]
    assert reached and all(is_phase_identity(circ_unitary(v.inner)) for v in reached)
    assert prover.export_proof(hh, 3, 100000) == Proof([(hh, None)])
    assert prover.export_proof(e, 3, 100000) == Proof([(e, None)])
    two_qubit_empty = IdentityCirc(Circ([], [0, 1]))
    assert prover.export_proof(two_qubit_empty, 3, 100000) == Proof([(two_qubit_empty, None)])
    proof = prover.export_proof(h4, 3, 100000)
    assert proof is not None and len(proof.raw) > 1
    check_proof(prover, proof, h4, 3)
    # The build is unchanged by this: h^4 was derived there, so it is no assumption.
    assert h4 not in prover.get_assumed()
    capfd.readouterr()


@pytest.mark.parametrize("which", ["hxcx", "clifford_t"])
def test_every_exported_proof_is_valid(which, built, eccs, clifford_t, capfd):
    prover, source = (built, eccs) if which == "hxcx" else clifford_t
    targets = sorted({t[0] for t in source.to_identity_circuits()} | {empty_identity()})
    assumed = set(prover.get_assumed())
    exported = 0
    for ident in targets:
        proof = prover.export_proof(ident, 3, 100000)
        if proof is None:
            # Only an identity the read-only search cannot derive, and no assumption, gives none.
            assert ident not in assumed and prover.prove_identity(ident, 3, 100000) is not None
            continue
        check_proof(prover, proof, ident, 3)
        exported += 1
    assert exported >= len(assumed) + 1
    capfd.readouterr()


def test_identities_of_twenty_or_more_instructions_are_dead_ends(capfd):
    # A size-10 search on one qubit gives classes whose identities have 20 instructions.
    raw, _ = RawECCs.generate(Evaluator(1), [Gate.from_name("h"), Gate.from_name("t")], 10)
    eccs = raw.simplify()
    prover = IdentityProver.build_from_eccs(eccs)
    capfd.readouterr()
    identities = {t[0] for t in eccs.to_identity_circuits()}
    long_ids = sorted(i for i in identities if len(i) >= 20)
    assert long_ids
    assumed = prover.get_assumed()
    long_assumed = [a for a in assumed if len(a) >= 20]
    assert long_assumed
    for a in long_assumed:
        assert is_phase_identity(circ_unitary(a.inner))
        assert prover.par_apply_rules(a, 3) == []
        assert prover.prove_identity(a, 3, 1000) == a
        assert prover.export_proof(a, 3, 1000) == Proof([(a, None)])
    # Every identity of the set was taken in: adding any again changes nothing.
    for ident in identities:
        assert prover.add_identity(ident, 3, 1000) is False
    assert prover.get_assumed() == assumed
    # A long identity that is no assumption has no proof: the search never rewrites it.
    h20 = h_chain(20)
    assert h20 not in assumed
    assert prover.par_apply_rules(h20, 3) == []
    assert prover.prove_identity(h20, 3, 1000) == h20
    assert prover.export_proof(h20, 3, 1000) is None
    # Shorter identities are still cut and rewritten.
    long_mixed = IdentityCirc(Circ([Instr(Gate.from_name("h"), [0])] * 18 + [Instr(Gate.from_name("t"), [0])] * 8))
    assert len(long_mixed) == 26 and prover.par_apply_rules(long_mixed, 3) == []
    assert prover.par_apply_rules(h_chain(18), 1) != []
    capfd.readouterr()
