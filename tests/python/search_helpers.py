"""Independent numpy model of circuits, for checking what the module claims, and the circuits the tests build:
by gate name, drawn at random, and the packed permutation word."""
import itertools

from unitary_helpers import np

import tolvane

_GATE_MATRICES = {}


def gate(name):
    return tolvane.Gate.from_name(name)


def ins(name, *qubits):
    return tolvane.Instr(gate(name), list(qubits))


def ops_circ(ops, perm=None):
    """The Circ of `ops`, a list of (gate name, qubits)."""
    return tolvane.Circ([ins(name, *qs) for name, qs in ops], perm)


def qubit0_identity(*names):
    """The IdentityCirc of the named one-qubit gates, each on qubit 0."""
    return tolvane.IdentityCirc(ops_circ([(name, [0]) for name in names]))


def random_ops(rng, n, length, two, one):
    """`length` random (gate name, qubits) on n qubits from a random.Random: a gate of `two` on two distinct
    qubits with chance 0.4 (when n > 1), else a gate of `one`."""
    ops = []
    for _ in range(length):
        if n > 1 and rng.random() < 0.4:
            a, b = rng.sample(range(n), 2)
            ops.append((rng.choice(two), [a, b]))
        else:
            ops.append((rng.choice(one), [rng.randrange(n)]))
    return ops


def perm_word(entries):
    """The packed permutation word: entry i in bits 3i .. 3i+2, the length in bits 24 .. 27."""
    return sum(e << (3 * i) for i, e in enumerate(entries)) | len(entries) << 24


def gate_matrix(g):
    key = str(g)
    if key not in _GATE_MATRICES:
        _GATE_MATRICES[key] = np.array(g.matrix, dtype=complex)
    return _GATE_MATRICES[key]


def embed(m, qs, n):
    """The 2^n operator of matrix m acting on qubits qs: bit q of a basis index is qubit q, the first listed
    qubit is the most significant bit of m's row index."""
    k = len(qs)
    dim = 1 << n
    u = np.zeros((dim, dim), dtype=complex)
    mask = sum(1 << q for q in qs)
    for j in range(dim):
        col = sum(((j >> q) & 1) << (k - 1 - pos) for pos, q in enumerate(qs))
        for row in range(1 << k):
            i = j & ~mask
            for pos, q in enumerate(qs):
                if (row >> (k - 1 - pos)) & 1:
                    i |= 1 << q
            u[i, j] += m[row, col]
    return u


def product(factors, n):
    """The 2^n operator of (matrix, qubits) factors applied in order."""
    u = np.eye(1 << n, dtype=complex)
    for m, qs in factors:
        u = embed(m, qs, n) @ u
    return u


def circuit_unitary(instrs, n):
    return product([(gate_matrix(x.gate), [q for q in x.qargs if q != 255]) for x in instrs], n)


def perm_matrix(perm, n=None):
    """The relabelling that sends qubit k to qubit perm[k], on n qubits (default len(perm)); qubits at or
    above len(perm) stay."""
    if n is None:
        n = len(perm)
    full = list(perm) + list(range(len(perm), n))
    dim = 1 << n
    p = np.zeros((dim, dim))
    for i in range(dim):
        j = 0
        for k in range(n):
            if (i >> k) & 1:
                j |= 1 << full[k]
        p[j, i] = 1
    return p


def circ_unitary(circ, n=None):
    """The unitary of a Circ on n qubits (default: its permutation's length): the instructions, then the trailing
    relabelling."""
    if n is None:
        n = len(circ.perm)
    return perm_matrix(circ.perm, n) @ circuit_unitary(circ.instrs, n)


def is_phase_identity(u):
    """Whether u is the identity times a phase."""
    phase = u[0, 0]
    return abs(abs(phase) - 1) < 1e-9 and np.allclose(u, phase * np.eye(len(u)), atol=1e-9)


def equal_up_to_phase(a, b, tol=1e-6):
    idx = np.unravel_index(np.argmax(np.abs(a)), a.shape)
    if abs(b[idx]) < tol:
        return False
    phase = b[idx] / a[idx]
    if abs(abs(phase) - 1) > tol:
        return False
    return np.allclose(a * phase, b, atol=tol)


_PERMS = {}


def all_perm_matrices(n):
    if n not in _PERMS:
        _PERMS[n] = [perm_matrix(p) for p in itertools.permutations(range(n))]
    return _PERMS[n]


def equivalent_up_to_relabelling(a, b, n):
    perms = all_perm_matrices(n)
    return any(equal_up_to_phase(p @ a @ q, b) for p in perms for q in perms)


def phase_key(u):
    """A hashable form of u up to global phase: divided by the phase of its first clearly non-zero
    entry, rounded. Entries of these gate sets are either exactly zero or far from it."""
    flat = u.ravel()
    first = flat[np.argmax(np.abs(flat) > 1e-3)]
    v = np.round(flat * (abs(first) / first), 6)
    return tuple(complex(x.real + 0.0, x.imag + 0.0) for x in v)


def relabelling_keys(u, n):
    """phase_key of every input/output relabelling of u."""
    perms = all_perm_matrices(n)
    return {phase_key(p @ u @ q) for p in perms for q in perms}


def coarse_signature(u):
    """Invariant under input/output relabelling and global phase: the sorted entry magnitudes."""
    return tuple(sorted(np.round(np.abs(u).ravel(), 4)))
