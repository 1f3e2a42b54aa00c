"""Helpers shared by the Python tests: NumPy (or a stand-in that skips), exact panic checks, a fresh interpreter,
the reference stable hash, and reproducible random unitaries."""
import contextlib
import os
import subprocess
import sys

import pytest

try:
    import numpy as np
except ImportError:  # an interpreter without NumPy still runs every test that does not need it

    class _NoNumpy:
        """Stands in for NumPy: the first use skips the test that needs it (or the module, at import)."""

        def __getattr__(self, name):
            if name.startswith("_"):  # introspection (pytest's collection among it) is not a use
                raise AttributeError(name)
            pytest.skip("needs NumPy, which this interpreter lacks", allow_module_level=True)

    np = _NoNumpy()


# ---- panics ----

def is_panic(exc):
    """Whether exc is the module's panic exception: a BaseException, not an Exception."""
    return type(exc).__name__ == "PanicException" and not isinstance(exc, Exception)


@contextlib.contextmanager
def _raised_panic():
    """Expects the body to panic; yields pytest's record of it. A skip (the body needed NumPy, which is missing)
    passes through."""
    with pytest.raises(BaseException) as info:
        yield info
    if isinstance(info.value, pytest.skip.Exception):
        raise info.value
    assert is_panic(info.value), repr(info.value)


def panic_message(fn, *args):
    """Runs fn(*args), which must panic; returns the panic message."""
    with _raised_panic() as info:
        fn(*args)
    return info.value.args[0]


@contextlib.contextmanager
def panics(message):
    """Expects the body to panic with exactly this message."""
    with _raised_panic() as info:
        yield
    assert str(info.value) == message


# ---- a fresh interpreter ----

def python_process(code, python=sys.executable, cwd=None, **env):
    """Runs `code` in a fresh interpreter that imports the module under test (plus the environment variables
    given); returns the finished process, its output captured as text."""
    import tolvane
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tolvane.__file__), **env)
    return subprocess.run([python, "-c", code], cwd=cwd, env=env, capture_output=True, text=True, timeout=120)


def run_python(code, python=sys.executable, cwd=None, **env):
    """As python_process, for code that must succeed: returns its standard output."""
    out = python_process(code, python, cwd, **env)
    assert out.returncode == 0, out.stderr
    return out.stdout


# ---- the stable hash: SipHash-1-3 with zero keys, computed independently ----

_M = (1 << 64) - 1


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & _M


def siphash13(data):
    """SipHash-1-3 of `data` with both keys zero, as an unsigned 64-bit value."""
    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def rnd():
        v[0] = (v[0] + v[1]) & _M; v[1] = _rotl(v[1], 13) ^ v[0]; v[0] = _rotl(v[0], 32)  # noqa: E702
        v[2] = (v[2] + v[3]) & _M; v[3] = _rotl(v[3], 16) ^ v[2]  # noqa: E702
        v[0] = (v[0] + v[3]) & _M; v[3] = _rotl(v[3], 21) ^ v[0]  # noqa: E702
        v[2] = (v[2] + v[1]) & _M; v[1] = _rotl(v[1], 17) ^ v[2]; v[2] = _rotl(v[2], 32)  # noqa: E702

    end = len(data) - len(data) % 8
    for i in range(0, end, 8):
        m = int.from_bytes(data[i:i + 8], "little")
        v[3] ^= m
        rnd()
        v[0] ^= m
    m = ((len(data) & 0xFF) << 56) | int.from_bytes(data[end:], "little")
    v[3] ^= m
    rnd()
    v[0] ^= m
    v[2] ^= 0xFF
    rnd()
    rnd()
    rnd()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def py_hash(u64):
    """Python's hash() of an object whose stable hash is `u64`: the value read as signed, -1 becoming -2."""
    s = u64 - (1 << 64) if u64 >= 1 << 63 else u64
    return -2 if s == -1 else s


def bytes_hash(data):
    """CPython's own hash of a bytes object with hash seed 0, which is SipHash-1-3 with zero keys: a second,
    independent reference for the stable hashes."""
    return int(run_python(f"print(hash({bytes(data)!r}))", PYTHONHASHSEED="0"))


# ---- random unitaries ----

def random_unitary(n, seed):
    """A Haar-random n x n unitary from a fixed seed."""
    rng = np.random.default_rng(seed)
    z = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / np.abs(np.diag(r)))
