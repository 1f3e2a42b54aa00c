"""The binding conventions every class shares, walked class by class from one table (with the module's own
docstring): constructors and text signatures, text forms, hashing, comparisons, slots, attributes, method
docstrings and call-shape errors; then the borrow errors, the panic exception across classes, the stable hashes
and the import without NumPy."""
import os
import shutil
import subprocess
import sys
import types

import pytest

import tolvane as T
from search_helpers import perm_word
from unitary_helpers import py_hash, run_python, siphash13

# ---- the class table ----
# ctor: the constructor's text signature (None: the class cannot be instantiated); doc: the class description;
# hash: own / identity / unhashable; cmp: eq / all / identity; slots: the special slots besides text forms and
# comparisons; attrs: attribute -> "ro" (read only) or "rw" (read and write).

PROVER_DOC = ("Rule-based prover for circuit identities.\n\nThe prover is built from ECCs, extracts assumed rules, "
              "and can then:\n- check whether a target identity is derivable,\n- produce visited states for "
              "diagnostics,\n- export explicit proof traces.")
PROOF_DOC = ("Exported proof DAG.\n\nEach entry stores:\n- an identity circuit,\n- either `None` (assumption) or "
             "`(lhs_idx, rhs_idx)` showing how it is derived.")

CLASSES = {
    "Argument": dict(
        ctor="Argument(regid, index)", str=True, repr=True, hash="own", cmp="eq", slots=set(),
        attrs={"regid": "rw", "index": "rw"},
        doc="A named register argument (e.g., `q[0]`, `c[2]`) used by high-level instructions."),
    "Instruction": dict(
        ctor="Instruction(gate, qargs, cargs=...)", str=True, repr=True, hash="own", cmp="eq", slots=set(),
        attrs={"gate": "rw", "qargs": "rw", "cargs": "rw"},
        doc="A high-level instruction with gate + explicit quantum/classical register arguments."),
    "Gate": dict(
        ctor="Gate(name, params, matrix)", str=True, repr=False, hash="own", cmp="eq", slots={"__call__"},
        attrs={"name": "ro", "params": "ro", "params_f": "ro", "matrix": "ro", "nqargs": "ro"},
        doc="Parameterized quantum gate definition used by both search and Python APIs."),
    "Instr": dict(
        ctor="Instr(gate, qargs)", str=True, repr=True, hash="own", cmp="identity", slots=set(),
        attrs={"gate": "ro", "qargs": "ro"},
        doc="A compact, index-only quantum instruction used internally by the search/prover."),
    "StateVec": dict(
        ctor="StateVec(re, im)", str=True, repr=False, hash="unhashable", cmp="eq",
        slots={"__getitem__", "__setitem__", "__imul__"}, attrs={},
        doc="Complex state vector used for randomized circuit evaluation."),
    "ECC": dict(
        ctor=None, str=True, repr=False, hash="unhashable", cmp="eq", slots=set(), attrs={},
        doc="One equivalence class of circuits."),
    "ECCs": dict(
        ctor=None, str=True, repr=False, hash="unhashable", cmp="eq", slots={"__len__"}, attrs={"nqubits": "ro"},
        doc="Collection of equivalence classes for a fixed number of qubits."),
    "RawECCs": dict(
        ctor="RawECCs(evaluator)", str=False, repr=False, hash="identity", cmp="identity", slots=set(), attrs={},
        doc="Mutable ECC map keyed by evaluator hash.\n\n"
            "This is the direct output of the search algorithm before final simplification."),
    "Evaluator": dict(
        ctor="Evaluator(nqubits)", str=False, repr=False, hash="unhashable", cmp="eq", slots=set(), attrs={},
        doc="Randomized evaluator used to hash circuits and recover permutation metadata."),
    "Circ": dict(
        ctor="Circ(instrs, perm=None)", str=True, repr=True, hash="own", cmp="all",
        slots={"__len__", "__getitem__", "__add__"}, attrs={"instrs": "ro", "perm": "ro"},
        doc="Circuit with an explicit trailing qubit permutation."),
    "IdentityCirc": dict(
        ctor="IdentityCirc(circuit)", str=True, repr=True, hash="own", cmp="all", slots={"__len__", "__getitem__"},
        attrs={"inner": "ro"},
        doc="Canonical identity circuit (a circuit proven equivalent to identity)."),
    "IdentityProver": dict(
        ctor=None, str=False, repr=False, hash="identity", cmp="identity", slots=set(), attrs={}, doc=PROVER_DOC),
    "Proof": dict(
        ctor="Proof(data)", str=True, repr=True, hash="unhashable", cmp="all", slots=set(), attrs={"raw": "ro"},
        doc=PROOF_DOC),
}

# Every method of every class: (class, text signature line, description). Static methods have no $self.
METHODS = [
    ("Gate", "adjoint($self)", "Returns the adjoint (inverse) gate."),
    ("Gate", "from_name(name)", "Looks up a built-in gate by display name."),
    ("Instr", "apply_permutation($self, perm)", "Applies a qubit permutation."),
    ("Instr", "permut($self, perm)", "Alias of `apply_permutation`."),
    ("Instr", "arg_mask($self)", "Bitmask of qubits touched by this instruction."),
    ("Instr", "pass_mask($self, mask)", "Updates a frontier mask for left-to-right scheduling checks."),
    ("Instr", "largest_qubit($self)", "Largest qubit index touched by this instruction."),
    ("Instr", "disjoint($self, other)", "Returns `true` when this and `other` touch disjoint qubits."),
    ("Instr", "adjoint($self)", "Returns the adjoint instruction."),
    ("Instr", "position_of_qubit($self, qubit)", "Returns position of `qubit` in argument list, if present."),
    ("StateVec", "hash_value($self)", "Hashes the current normalized state."),
    ("StateVec", "random(num_qubits)", "Creates a random normalized state."),
    ("StateVec", "random_symmetric(num_qubits)", "Creates a random state tailored for symmetry-aware evaluator use."),
    ("StateVec", "nqubits($self)", "Returns qubit count."),
    ("StateVec", "len($self)", "Returns vector length (`2^nqubits`)."),
    ("StateVec", "normalize($self)", "Normalizes the state vector in place."),
    ("StateVec", "normalize_arg($self)", "Canonicalizes global phase for stable equality/hash comparison."),
    ("StateVec", "clone($self)", "Returns a deep copy."),
    ("StateVec", "check($self)", "Checks unit-norm invariant."),
    ("ECC", "circuits($self)", "Returns all circuits in this class with swap instructions materialized."),
    ("ECCs", "check($self)", "Returns classes that fail randomized equivalence checks."),
    ("ECCs", "to_list($self)", "Returns all classes as a Python list."),
    ("ECCs", "filter_single($self)", "Removes classes with only one circuit."),
    ("ECCs", "dump_postcard($self, filepath)", "Saves ECCs as postcard."),
    ("ECCs", "from_postcard(filepath)", "Loads ECCs from a postcard file."),
    ("ECCs", "dump_quartz($self, filepath)", "Exports ECCs to Quartz JSON format."),
    ("ECCs", "to_identity_circuits($self)", "Converts classes into canonical identities plus witness circuit pairs."),
    ("RawECCs", "search(evaluator, instrs, max_size)",
     "Optimized search using permutation-equivalent placements per circuit."),
    ("RawECCs", "search_naive(evaluator, instrs, max_size)",
     "Exhaustive baseline search without permutation-based multiplicity reduction."),
    ("RawECCs", "generate(evaluator, gates, max_size)",
     "Generates ECCs from a gate set using the optimized search.\n\nAdjoint gates are added automatically if missing."),
    ("RawECCs", "generate_naive(evaluator, gates, max_size)", "Generates ECCs from a gate set using the naive search."),
    ("RawECCs", "simplify($self)", "Converts raw buckets into sorted, normalized ECCs."),
    ("RawECCs", "find_equivalents($self, evaluator, instrs)",
     "Python wrapper returning equivalent circuits for a candidate program."),
    ("RawECCs", "compute_next_key($self, evaluator, current_key, instr)",
     "Computes the next reachable ECC hash after appending one instruction.\n\n"
     "Returns `None` when the resulting state was not discovered in this map."),
    ("RawECCs", "switch_evaluator($self, new_evaluator)",
     "Re-evaluates all stored circuits under a new evaluator.\n\n"
     "Useful for cross-checking evaluator-independence of discovered classes."),
    ("RawECCs", "check_identity_subset($self, ecc1, evaluator)",
     "Checks that every identity in `self` is representable in `ecc1`."),
    ("Evaluator", "nqubits($self)", "Returns evaluator qubit count."),
    ("Evaluator", "evaluate($self, instrs)", "Python wrapper for circuit evaluation."),
    ("Evaluator", "initial_key($self)", "Hash key for the empty circuit under this evaluator."),
    ("Circ", "nqubits($self)", "Number of qubits tracked by the permutation."),
    ("Circ", "len($self)", "Number of instructions."),
    ("Circ", "is_empty($self)", "Returns whether the circuit is empty."),
    ("Circ", "permut($self, perm)", "Applies a qubit permutation to this circuit."),
    ("Circ", "rotate($self, n)", "Circularly rotates instruction order by `n`."),
    ("Circ", "inverse($self)", "Returns inverse circuit."),
    ("Circ", "remove_swaps($self)", "Removes explicit swap gates into the stored trailing permutation."),
    ("Circ", "instrs_with_swaps($self)", "Returns instructions plus swaps needed for stored permutation."),
    ("Circ", "representative($self)", "Returns canonical circuit representative."),
    ("Circ", "representative_with_perm($self)", "Returns `(representative, applied_perm)` used in canonicalization."),
    ("Circ", "rotate_representative($self)", "Returns canonical identity representative across rotations/permutations."),
    ("IdentityCirc", "from_python(obj)", "Parses a Python-serialized identity object."),
    ("IdentityCirc", "pythonize($self)", "Converts this identity to a Python-serializable form."),
    ("IdentityCirc", "nqubits($self)", "Returns number of qubits."),
    ("IdentityCirc", "qargs_forward($self, gate_id)",
     "For each argument of gate `gate_id`, returns next gate index using that qubit."),
    ("IdentityCirc", "qargs_backward($self, gate_id)",
     "For each argument of gate `gate_id`, returns previous gate index using that qubit."),
    ("IdentityCirc", "check($self)", "Randomized semantic check that this circuit is identity."),
    ("IdentityCirc", "hash_value($self)", "Stable hash of the canonical identity representation."),
    ("IdentityProver", "build_from_eccs(eccs)", "Python entrypoint: builds a prover from generated ECCs."),
    ("IdentityProver", "add_identity($self, identity, additional_size, count_limit)",
     "Inserts one identity into the prover, deriving it when possible.\n\n"
     "Returns `true` when this identity must be kept as an assumption."),
    ("IdentityProver", "add_identity_search($self, identity, additional_size, count_limit)",
     "Internal bounded search used by [`Self::add_identity`].\n\n"
     "Returns `(visited, assumed)` where `assumed=true` means the identity\ncould not be derived within `count_limit`."),
    ("IdentityProver", "prove_identity($self, identity, additional_size, count_limit)",
     "Attempts to prove one identity.\n\nReturns `None` if proved, or `Some(identity)` if the search exceeded limits."),
    ("IdentityProver", "prove_identity_with_visited($self, identity, additional_size, count_limit)",
     "Same as [`Self::prove_identity`] but also returns visited identities."),
    ("IdentityProver", "get_assumed($self)", "Returns current assumptions as a cloned list (Python helper)."),
    ("IdentityProver", "par_apply_rules($self, identity, additional_size)",
     "Applies one round of parallel rule rewriting bounded by `additional_size`."),
    ("IdentityProver", "export_proof($self, identity, additional_size, count_limit)",
     "Exports a proof DAG when `identity` is derivable under the given limits."),
    ("IdentityProver", "dump_postcard($self, filepath)", "Stores a prover as postcard serialization."),
    ("IdentityProver", "from_postcard(filepath)", "Loads a prover from postcard serialization."),
]

METHOD_IDS = [f"{c}.{line.split('(')[0]}" for c, line, _ in METHODS]

# Getter docstrings that the classes state.
GETTER_DOCS = {
    ("Gate", "name"): "Gate name.",
    ("Gate", "params"): "Symbolic parameter list.",
    ("Gate", "matrix"): "Dense unitary matrix.",
    ("Gate", "nqargs"): "Number of qubit arguments required by this gate.",
    ("Gate", "params_f"): "Numeric parameters evaluated with support for `pi` expressions.",
    ("Instr", "gate"): "Underlying gate.",
    ("Instr", "qargs"): "Qubit arguments as dense integer indices.",
    ("IdentityCirc", "inner"): "Underlying circuit representation.",
    ("Proof", "raw"): "Returns raw proof entries.",
    ("Argument", "regid"): "Register name (the `q` of `q[0]`).",
    ("Argument", "index"): "Position within the register (the `0` of `q[0]`).",
    ("Instruction", "gate"): "Gate applied by this instruction.",
    ("Instruction", "qargs"): "Quantum register arguments, as a list of `Argument`.",
    ("Instruction", "cargs"): "Classical register arguments, as a list of `Argument`.",
    ("Circ", "instrs"): "Instructions as a list of `Instr`, in application order.",
    ("Circ", "perm"): "Trailing qubit permutation as a tuple of ints.",
    ("ECCs", "nqubits"): "Number of qubits the classes were searched on.",
}

# Methods whose description is stated by its first line only.
FIRST_LINE_ONLY = {("StateVec", "normalize")}

SLOT_NAMES = ["__call__", "__getitem__", "__setitem__", "__imul__", "__len__", "__add__"]


def parse_signature(line):
    name, rest = line.split("(", 1)
    params = [p.strip() for p in rest.rstrip(")").split(",") if p.strip()]
    static = not params or params[0] != "$self"
    if not static:
        params = params[1:]
    return name, params, static


# ---- sample objects: for each class two distinct objects of equal value (or None), and a smaller value ----

@pytest.fixture(scope="module")
def world():
    h, cx = T.Gate.from_name("h"), T.Gate.from_name("cx")
    ev = T.Evaluator(2)
    raw, _ = T.RawECCs.generate(ev, [h, cx], 3)
    eccs = raw.simplify()
    prover = T.IdentityProver.build_from_eccs(eccs)
    hh = T.Circ([h(0), h(0)])
    ident = hh.rotate_representative()
    empty_ident = T.IdentityCirc(T.Circ([]))
    return dict(h=h, cx=cx, ev=ev, raw=raw, eccs=eccs, prover=prover, hh=hh, ident=ident,
                empty_ident=empty_ident)


def samples(w, name):
    """(a, b, smaller): a and b distinct objects; b equal in value to a when the class can make such a copy
    (else None); smaller a value ordered before a (only for classes with all six comparisons)."""
    h = w["h"]
    return {
        "Argument": lambda: (T.Argument("q", 1), T.Argument("q", 1), None),
        "Instruction": lambda: (T.Instruction(h, [("q", 0)]), T.Instruction(h, [("q", 0)], []), None),
        "Gate": lambda: (T.Gate.from_name("h"), h.adjoint(), None),
        "Instr": lambda: (h(0), h(0), None),
        "StateVec": lambda: (lambda s: (s, s.clone(), None))(T.StateVec([1.0, 0.0], [0.0, 0.0])),
        "ECC": lambda: (w["eccs"].to_list()[0], w["eccs"].to_list()[0], None),
        "ECCs": lambda: (w["eccs"], w["raw"].simplify(), None),
        "RawECCs": lambda: (w["raw"], T.RawECCs(w["ev"]), None),
        "Evaluator": lambda: (w["ev"], None, None),
        "Circ": lambda: (w["hh"], T.Circ([h(0), h(0)]), T.Circ([h(0)])),
        "IdentityCirc": lambda: (w["ident"], T.IdentityCirc.from_python(w["ident"].pythonize()), w["empty_ident"]),
        "IdentityProver": lambda: (w["prover"], T.IdentityProver.build_from_eccs(w["eccs"]), None),
        "Proof": lambda: (T.Proof([(w["ident"], None)]), T.Proof([(w["ident"], None)]), T.Proof([])),
    }[name]()


# ---- class traits ----

def test_table_covers_the_registered_classes():
    assert list(CLASSES) == T.__all__
    assert {c for c, _, _ in METHODS} | {"Argument", "Instruction", "Proof"} == set(T.__all__)


def test_module_docstring():
    lines = T.__doc__.split("\n")
    assert lines[0] == "Python extension module entrypoint." and lines[1] == ""
    assert T.__doc__.endswith("`python/tolvane/__init__.py`.")


@pytest.mark.parametrize("name", list(CLASSES))
def test_constructor_and_class_docstring(name):
    row, cls = CLASSES[name], getattr(T, name)
    assert cls.__module__ == "tolvane" and cls.__qualname__ == name
    assert cls.__doc__ == row["doc"]
    if row["ctor"] is None:
        assert cls.__text_signature__ is None
        with pytest.raises(TypeError) as info:
            cls()
        assert str(info.value) == f"cannot create 'tolvane.{name}' instances"
    else:
        ctor_name, params, _ = parse_signature(row["ctor"])
        assert ctor_name == name
        assert cls.__text_signature__ == "(" + ", ".join(params) + ")"
    with pytest.raises(TypeError, match=f"type 'tolvane.{name}' is not an acceptable base type"):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", list(CLASSES))
def test_text_forms(name, world):
    row, cls = CLASSES[name], getattr(T, name)
    a = samples(world, name)[0]
    assert ("__str__" in cls.__dict__) == row["str"]
    assert ("__repr__" in cls.__dict__) == row["repr"]
    default = f"<tolvane.{name} object at 0x"
    assert repr(a).startswith(default) != row["repr"]
    if not row["str"]:
        assert str(a) == repr(a)


@pytest.mark.parametrize("name", list(CLASSES))
def test_hashing(name, world):
    kind, cls = CLASSES[name]["hash"], getattr(T, name)
    a, b, _ = samples(world, name)
    if kind == "unhashable":
        assert cls.__hash__ is None
        with pytest.raises(TypeError) as info:
            hash(a)
        assert str(info.value) == f"unhashable type: 'tolvane.{name}'"
    elif kind == "identity":
        assert cls.__hash__ is object.__hash__
        assert hash(a) == object.__hash__(a) and hash(a) != hash(b)
    else:
        assert cls.__dict__["__hash__"] is not None and cls.__hash__ is not object.__hash__
        assert hash(a) == hash(b) and hash(a) != object.__hash__(a)


@pytest.mark.parametrize("name", list(CLASSES))
def test_comparisons(name, world):
    kind, cls = CLASSES[name]["cmp"], getattr(T, name)
    a, b, smaller = samples(world, name)
    # Another class: every operator answers NotImplemented, so == falls back to identity and ordering fails.
    assert not (a == 5) and a != 5
    with pytest.raises(TypeError, match="not supported between instances"):
        a < 5  # noqa: B015
    if kind == "identity":
        assert cls.__eq__ is object.__eq__ and cls.__lt__ is object.__lt__
        assert a == a and (b is None or (a != b and not a == b))
        with pytest.raises(TypeError, match="not supported between instances"):
            a < a  # noqa: B015
        return
    for op in ("__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(a, op)(5) is NotImplemented
    other = b if b is not None else a
    assert a == other and not a != other
    if kind == "eq":
        for op in ("__lt__", "__le__", "__gt__", "__ge__"):
            assert getattr(a, op)(other) is NotImplemented
        for op in ("<", "<=", ">", ">="):
            with pytest.raises(TypeError, match="not supported between instances"):
                eval(f"a {op} other")
    else:
        assert a <= other and a >= other and not a < other and not a > other
        assert smaller < a and smaller <= a and a > smaller and a >= smaller and smaller != a
        assert not (a < smaller) and not (smaller > a)


@pytest.mark.parametrize("name", list(CLASSES))
def test_special_slots(name):
    cls = getattr(T, name)
    assert {s for s in SLOT_NAMES if s in cls.__dict__} == CLASSES[name]["slots"]
    # Item assignment comes with item deletion (refused at run time), __add__ with its reflection.
    assert ("__delitem__" in cls.__dict__) == ("__setitem__" in cls.__dict__)
    assert ("__radd__" in cls.__dict__) == ("__add__" in cls.__dict__)


def test_item_access_and_iteration(world):
    # A state offers mapping subscripts only: neither iterable nor sized.
    s = T.StateVec([1.0, 0.0], [0.0, 0.0])
    with pytest.raises(TypeError):
        iter(s)
    with pytest.raises(TypeError):
        len(s)
    # Circuits index modulo their length; iterating visits every instruction once.
    for x in (world["hh"], world["ident"], T.Circ([world["h"](0), world["cx"](1, 0)])):
        circ = x.inner if isinstance(x, T.IdentityCirc) else x
        items = [str(i) for i in x]
        assert items == [str(x[i]) for i in range(len(x))] == [str(i) for i in circ.instrs]
        assert str(x[len(x)]) == items[0] and str(x[-1]) == items[-1]


@pytest.mark.parametrize("name", list(CLASSES))
def test_attributes(name, world):
    attrs, cls = CLASSES[name]["attrs"], getattr(T, name)
    getsets = {k for k, v in cls.__dict__.items() if type(v).__name__ == "getset_descriptor" and k != "__dict__"}
    assert getsets == set(attrs)
    a = samples(world, name)[0]
    for attr, mode in attrs.items():
        assert cls.__dict__[attr].__doc__ == GETTER_DOCS[(name, attr)]
        value = getattr(a, attr)
        if not isinstance(value, (str, int, bytes, tuple)):
            assert getattr(a, attr) is not value  # built anew on every read
        if mode == "ro":
            with pytest.raises(AttributeError, match="is not writable"):
                setattr(a, attr, value)
            with pytest.raises(AttributeError):
                delattr(a, attr)
        else:
            setattr(a, attr, value)
            assert getattr(a, attr) == value
            with pytest.raises(AttributeError) as info:
                delattr(a, attr)
            assert str(info.value) == "can't delete attribute"
    # Only IdentityCirc carries an instance __dict__ for free attributes, described in the words CPython 3.11
    # uses for a Python class's (later interpreters shortened theirs; ours stays the same on every interpreter).
    assert ("__dict__" in cls.__dict__) == (name == "IdentityCirc")
    if name == "IdentityCirc":
        assert cls.__dict__["__dict__"].__doc__ == "dictionary for instance variables (if defined)"
    else:
        with pytest.raises(AttributeError):
            a.free_attribute = 1


def test_no_getter_lacks_a_docstring():
    # Walks the module itself, not the table above, so a class or attribute added later is covered too, and so is
    # the instance __dict__ of IdentityCirc: the interpreter adds no descriptor of its own to these classes.
    classes = [v for v in vars(T).values() if isinstance(v, type) and v.__module__ == "tolvane"]
    assert len(classes) == len(T.__all__)
    getters = [(cls.__name__, k, v) for cls in classes for k, v in vars(cls).items()
               if isinstance(v, (types.GetSetDescriptorType, types.MemberDescriptorType))]
    assert ("IdentityCirc", "__dict__") in {(c, k) for c, k, _ in getters}
    assert {(c, k) for c, k, _ in getters} >= set(GETTER_DOCS)
    assert [f"{c}.{k}" for c, k, v in getters if not (v.__doc__ or "").strip()] == []


# ---- methods: docstrings and call shapes ----

@pytest.mark.parametrize("cls_name", list(CLASSES))
def test_every_method_is_tabled(cls_name):
    cls = getattr(T, cls_name)
    public = {k for k, v in cls.__dict__.items()
              if not k.startswith("_") and type(v).__name__ != "getset_descriptor"}
    assert public == {parse_signature(line)[0] for c, line, _ in METHODS if c == cls_name}


@pytest.mark.parametrize("cls_name,line,description", METHODS, ids=METHOD_IDS)
def test_method_docstring_and_signature(cls_name, line, description):
    cls = getattr(T, cls_name)
    name, params, static = parse_signature(line)
    raw = cls.__dict__[name]
    assert (type(raw) is staticmethod) == static
    method = getattr(cls, name)
    shown = (["$self"] if not static else []) + params
    assert method.__text_signature__ == "(" + ", ".join(shown) + ")"
    if (cls_name, name) in FIRST_LINE_ONLY:
        assert method.__doc__.split("\n")[0] == description
    else:
        assert method.__doc__ == description


def _missing_text(full, names):
    quoted = [f"'{n}'" for n in names]
    if len(quoted) == 1:
        listed = quoted[0]
    elif len(quoted) == 2:
        listed = f"{quoted[0]} and {quoted[1]}"
    else:
        listed = ", ".join(quoted[:-1]) + ", and " + quoted[-1]
    noun = "argument" if len(names) == 1 else "arguments"
    return f"{full} missing {len(names)} required positional {noun}: {listed}"


def _call_error(fn, *args, **kwargs):
    with pytest.raises(TypeError) as info:
        fn(*args, **kwargs)
    assert type(info.value) is TypeError
    return str(info.value)


@pytest.mark.parametrize("cls_name,line,description", METHODS, ids=METHOD_IDS)
def test_method_call_shape_errors(cls_name, line, description, world):
    name, params, static = parse_signature(line)
    target = getattr(getattr(T, cls_name), name) if static else getattr(samples(world, cls_name)[0], name)
    full = f"{cls_name}.{name}()"
    n = len(params)
    if n == 0:
        assert "takes no arguments (1 given)" in _call_error(target, 1)
        assert "takes no keyword arguments" in _call_error(target, bogus=1)
        return
    was = "was" if n + 1 == 1 else "were"
    assert _call_error(target, *([None] * (n + 1))) == f"{full} takes {n} positional arguments but {n + 1} {was} given"
    assert _call_error(target, bogus=1) == f"{full} got an unexpected keyword argument 'bogus'"
    assert _call_error(target, None, **{params[0]: None}) == f"{full} got multiple values for argument '{params[0]}'"
    assert _call_error(target) == _missing_text(full, params)
    # A keyword for the first parameter fills it: what is missing is the rest.
    if n > 1:
        assert _call_error(target, **{params[0]: None}) == _missing_text(full, params[1:])


@pytest.mark.parametrize("name", [n for n, row in CLASSES.items() if row["ctor"]])
def test_constructor_call_shape_errors(name):
    cls = getattr(T, name)
    _, params, _ = parse_signature(CLASSES[name]["ctor"])
    required = [p for p in params if "=" not in p]
    names = [p.split("=")[0] for p in params]
    full = f"{name}.__new__()"
    given = len(names) + 1
    if len(required) == len(names):
        expect = f"{full} takes {len(names)} positional arguments but {given} were given"
    else:
        expect = f"{full} takes from {len(required)} to {len(names)} positional arguments but {given} were given"
    assert _call_error(cls, *([None] * given)) == expect
    assert _call_error(cls, bogus=1) == f"{full} got an unexpected keyword argument 'bogus'"
    assert _call_error(cls, None, **{names[0]: None}) == f"{full} got multiple values for argument '{names[0]}'"
    assert _call_error(cls) == _missing_text(full, required)


def test_gate_call_is_the_only_variadic_call(world):
    h = world["h"]
    assert _call_error(h, 0, q=1) == "Gate.__call__() got an unexpected keyword argument 'q'"
    assert _call_error(h, 0, 1.5) == (
        "argument 'args': failed to convert the value to 'Union[Sequence[int], Sequence[Argument]]'")


# ---- arguments of the module's classes: exact class, conversion error naming the parameter ----

def test_class_arguments_name_the_parameter_and_the_class(world):
    w = world
    h, ev, raw, ident, eccs, prover = w["h"], w["ev"], w["raw"], w["ident"], w["eccs"], w["prover"]
    cases = [
        (lambda: T.Instr(5, [0]), "gate", "int", "Gate"),
        (lambda: T.Instruction(h(0), [("q", 0)]), "gate", "Instr", "Gate"),
        (lambda: h(0).disjoint(h), "other", "Gate", "Instr"),
        (lambda: ev.evaluate([h]), "instrs", "Gate", "Instr"),
        (lambda: T.RawECCs(eccs), "evaluator", "ECCs", "Evaluator"),
        (lambda: T.RawECCs.search(ev, [h(0)], "3"), "max_size", None, None),
        (lambda: T.RawECCs.generate(ev, [h(0)], 1), "gates", "Instr", "Gate"),
        (lambda: raw.find_equivalents(raw, [h(0)]), "evaluator", "RawECCs", "Evaluator"),
        (lambda: raw.compute_next_key(ev, 0, h), "instr", "Gate", "Instr"),
        (lambda: raw.switch_evaluator(None), "new_evaluator", "NoneType", "Evaluator"),
        (lambda: raw.check_identity_subset(eccs, ev), "ecc1", "ECCs", "RawECCs"),
        (lambda: w["hh"].permut(h), "perm", None, None),
        (lambda: T.IdentityCirc(ident), "circuit", "IdentityCirc", "Circ"),
        (lambda: T.IdentityProver.build_from_eccs(eccs.to_list()[0]), "eccs", "ECC", "ECCs"),
        (lambda: prover.prove_identity(w["hh"], 1, 1), "identity", "Circ", "IdentityCirc"),
        (lambda: prover.export_proof(ident, "1", 1), "additional_size", None, None),
        (lambda: T.Proof([(w["hh"], None)]), "data", "Circ", "IdentityCirc"),
    ]
    for call, param, got, want in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert type(info.value) is TypeError
        text = str(info.value)
        assert text.startswith(f"argument '{param}': "), text
        if want is not None:
            assert text == f"argument '{param}': '{got}' object cannot be converted to '{want}'"


class _Raising:
    """An int-like argument whose conversion raises `exc`."""

    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc


class _TypeErrorSubclass(TypeError):
    pass


def test_only_an_exact_type_error_is_reworded(world):
    instr = world["h"](0)
    root = ValueError("root")
    plain = TypeError("plain")
    plain.__cause__ = root
    with pytest.raises(TypeError) as info:
        instr.pass_mask(_Raising(plain))
    assert type(info.value) is TypeError and info.value is not plain
    assert str(info.value) == "argument 'mask': plain"
    assert info.value.__cause__ is root
    for exc in (_TypeErrorSubclass("sub"), ValueError("value"), KeyError("key")):
        with pytest.raises(type(exc)) as info:
            instr.pass_mask(_Raising(exc))
        assert info.value is exc


def test_refused_assignments_name_the_attribute_and_change_nothing(world):
    h = world["h"]
    arg = T.Argument("q", 3)
    ins = T.Instruction(h, [("q", 0)], [("c", 1)])
    cases = [
        (arg, "regid", 5, "'int' object cannot be converted to 'PyString'"),
        (arg, "index", "3", "'str' object cannot be interpreted as an integer"),
        (ins, "gate", "h", "'str' object cannot be converted to 'Gate'"),
        (ins, "qargs", "ab", "Can't extract `str` to `Vec`"),
        (ins, "cargs", [("c", 2)], "'tuple' object cannot be converted to 'Argument'"),
    ]
    for obj, attr, bad, message in cases:
        before = str(obj)
        with pytest.raises(TypeError) as info:
            setattr(obj, attr, bad)
        assert str(info.value) == f"argument '{attr}': {message}"
        assert str(obj) == before
    with pytest.raises(OverflowError):
        arg.index = -1
    assert arg.index == 3


def test_slot_arguments_name_the_parameter():
    s = T.StateVec([1.0, 0.0], [0.0, 0.0])
    with pytest.raises(TypeError) as info:
        s["0"]
    assert str(info.value) == "argument 'index': 'str' object cannot be interpreted as an integer"
    with pytest.raises(TypeError) as info:
        s[0] = "x"
    assert str(info.value) == "argument 'value': must be real number, not str"
    with pytest.raises(OverflowError):  # not a TypeError: raised unchanged
        s[-1]
    with pytest.raises(TypeError) as info:
        T.Circ([T.Gate.from_name("h")(0)])[1.5]
    assert str(info.value) == "argument 'idx': 'float' object cannot be interpreted as an integer"


def test_narrow_integers_report_every_overflow_alike(world):
    h = world["h"]
    for bad in (256, -1, 2**64, 2**70, -2**70):
        with pytest.raises(OverflowError) as info:
            h(0).pass_mask(bad)
        assert str(info.value) == "out of range integral type conversion attempted", bad
    with pytest.raises(OverflowError) as info:
        T.StateVec.random(2**40)
    assert str(info.value) == "out of range integral type conversion attempted"


# ---- borrow errors: only reachable when a conversion hook re-enters the object being worked on ----

class _Hook:
    """An int-like argument whose conversion runs `action` first."""

    def __init__(self, action, value=0):
        self.action, self.value = action, value

    def __index__(self):
        self.action()
        return self.value


def test_state_borrow_errors():
    s = T.StateVec([1.0, 0.0], [0.0, 0.0])
    with pytest.raises(RuntimeError) as info:
        s[_Hook(s.normalize)]  # a write during a read
    assert str(info.value) == "Already borrowed"
    with pytest.raises(RuntimeError) as info:
        s[_Hook(s.len)] = 1j  # a read during a write
    assert str(info.value) == "Already mutably borrowed"
    with pytest.raises(RuntimeError) as info:
        s[_Hook(lambda: s == s.clone())] = 1j
    assert str(info.value) == "Already mutably borrowed"

    def imul():
        nonlocal s
        s *= T.Gate.from_name("x")(0)

    with pytest.raises(BaseException) as info:
        s[_Hook(imul)]  # the in-place operator reports its borrow conflict as a panic
    assert type(info.value).__name__ == "PanicException" and str(info.value).startswith("Already borrowed")
    # Every failed call released its borrow: the state is usable and unchanged.
    s[1] = 0.5j
    assert s[0] == 1 and s[1] == 0.5j and s.len() == 2


def test_prover_borrow_errors(world):
    prover, ident = T.IdentityProver.build_from_eccs(world["eccs"]), world["ident"]
    with pytest.raises(RuntimeError) as info:
        prover.add_identity(ident, _Hook(prover.get_assumed), 1)
    assert str(info.value) == "Already mutably borrowed"
    with pytest.raises(RuntimeError) as info:
        prover.prove_identity(ident, _Hook(lambda: prover.add_identity(ident, 0, 0)), 1)
    assert str(info.value) == "Already borrowed"
    # The failed calls released their borrows and changed nothing.
    assumed = prover.get_assumed()
    assert prover.add_identity(ident, 0, 1) is False  # already proved by the build
    assert prover.get_assumed() == assumed


# ---- the panic exception, raised by methods of many classes ----

def test_panics_across_classes(world, capfd):
    import numpy as np

    h, cx = world["h"], world["cx"]
    cases = [
        (lambda: T.Gate("bad", [], np.eye(3, dtype=complex)), "Matrix must have a number of rows that is a power of two"),
        (lambda: h(), "Number of arguments not match for gate h"),
        (lambda: T.Instr(cx, [0]), "Number of qubit arguments does not match gate arity"),
        (lambda: T.StateVec([1.0] * 3, [0.0] * 3), "Length must be a power of 2"),
        (lambda: T.StateVec([1.0, 0.0], [0.0, 0.0])[2], "index out of bounds: the len is 2 but the index is 2"),
        (lambda: T.Circ([])[0], "attempt to calculate the remainder with a divisor of zero"),
        (lambda: T.Circ([h(1)], [0]), "Permutation length must be greater than the max qubit index."),
        (lambda: world["ident"].qargs_forward(2), "index out of bounds: the len is 2 but the index is 2"),
    ]
    typ = None
    for call, message in cases:
        try:
            try:
                call()
            except Exception as e:  # noqa: BLE001 - the panic exception must pass through this handler
                pytest.fail(f"caught as Exception: {type(e).__name__}: {e}")
        except BaseException as e:  # noqa: BLE001
            panic = e
        else:
            pytest.fail(f"no panic for {message}")
        typ = typ or type(panic)
        assert type(panic) is typ  # one type for the process
        assert panic.args == (message,) and str(panic) == message
    assert typ.__name__ == typ.__qualname__ == "PanicException" and typ.__module__ == "pyo3_runtime"
    assert typ.__bases__ == (BaseException,)
    assert "BaseException" in typ.__doc__ and "panic" in typ.__doc__
    assert not any(v is typ for v in vars(T).values())
    err = capfd.readouterr().err
    assert all(message in err for _, message in cases)


# ---- stable hashes: the 64-bit value read as signed (SipHash-1-3, zero keys, computed here independently) ----

def le(n, width):
    return n.to_bytes(width, "little")


def test_siphash_reference():
    # SipHash-1-3 with zero keys of the empty input (reference value of the 1-3 variant).
    assert siphash13(b"") == 0xD1FBA762150C532C


def test_own_hashes_follow_the_stable_feed(world):
    h, cx = world["h"], world["cx"]
    # Gate ids are not public: find each gate's id from its hash among the small ids.
    ids = {py_hash(siphash13(le(i, 2))): i for i in range(256)}
    gid = {g: ids[hash(world[g])] for g in ("h", "cx")}

    def arg_feed(regid, index):
        return regid.encode() + b"\xff" + le(index, 8)

    def instr_feed(gate, q0, q1=0xFF):
        return le(gid[gate], 2) + le(2, 8) + bytes([q0, q1])

    signs = set()
    for index in range(40):  # both signs of the 64-bit value occur
        a = T.Argument("q", index)
        expect = siphash13(arg_feed("q", index))
        assert hash(a) == py_hash(expect)
        signs.add(expect >> 63)
    assert signs == {0, 1}
    a = T.Argument("reg\u00e9", 2**64 - 1)
    assert hash(a) == py_hash(siphash13(arg_feed("reg\u00e9", 2**64 - 1)))
    ins = T.Instruction(cx, [("q", 0), ("q", 1)], [("c", 0)])
    feed = le(gid["cx"], 2) + le(2, 8) + arg_feed("q", 0) + arg_feed("q", 1) + le(1, 8) + arg_feed("c", 0)
    assert hash(ins) == py_hash(siphash13(feed))
    assert hash(h(1)) == py_hash(siphash13(instr_feed("h", 1)))
    assert hash(cx(1, 0)) == py_hash(siphash13(instr_feed("cx", 1, 0)))
    circ = T.Circ([h(0), cx(0, 1), h(0)], [1, 0])
    feed = le(3, 8) + instr_feed("h", 0) + instr_feed("cx", 0, 1) + instr_feed("h", 0) + le(perm_word(circ.perm), 4)
    assert hash(circ) == py_hash(siphash13(feed))
    ident = world["ident"]
    assert hash(ident) == py_hash(ident.hash_value()) == hash(ident.inner)
    assert ident.pythonize()["perm"]["raw"] == perm_word(ident.inner.perm)


ROAD_WITHOUT_NUMPY = """
import sys
import tolvane as T
assert "numpy" not in sys.modules or sys.modules["numpy"] is None, "numpy imported by tolvane"
h, cx = T.Gate.from_name("h"), T.Gate.from_name("cx")
raw, counters = T.RawECCs.generate(T.Evaluator(2), [h, cx], 2)
eccs = raw.simplify()
prover = T.IdentityProver.build_from_eccs(eccs)
ident = T.Circ([h(0), h(0)]).rotate_representative()
assert ident in prover.get_assumed()
assert str(T.Proof([(ident, None)])) == "0: Identity { h(0) h(0) (0) } <- ASSUME\\n"
assert str(T.StateVec([1.0, 0.0], [0.0, 0.0])) == "[1.0000, 0.0000]"
for needs_numpy in (lambda: h.matrix, lambda: T.Gate("g", [], [[1j]])):
    try:
        needs_numpy()
    except BaseException as e:
        assert type(e).__name__ == "PanicException", type(e)
    else:
        raise AssertionError("a matrix crossed without numpy")
assert "numpy" not in sys.modules or sys.modules["numpy"] is None
print("ok")
"""


def test_import_with_numpy_blocked():
    out = run_python("import sys; sys.modules['numpy'] = None\n" + ROAD_WITHOUT_NUMPY)
    assert out.splitlines()[-1] == "ok"


def test_import_in_an_interpreter_without_numpy():
    # Another CPython of the same ABI that has no NumPy at all (if the machine has one on PATH).
    tag = sys.implementation.cache_tag
    for candidate in ("python3", "python3.11", "python"):
        path = shutil.which(candidate)
        if not path or os.path.realpath(path) == os.path.realpath(sys.executable):
            continue
        probe = subprocess.run(
            [path, "-c", "import sys, importlib.util; "
                         "print(sys.implementation.cache_tag, importlib.util.find_spec('numpy') is None)"],
            capture_output=True, text=True, timeout=30)
        if probe.returncode == 0 and probe.stdout.split() == [tag, "True"]:
            break
    else:
        pytest.skip("no NumPy-free interpreter of the same ABI on PATH")
    out = run_python(ROAD_WITHOUT_NUMPY, python=path)
    assert out.splitlines()[-1] == "ok"
