"""Small helpers shared by the gate and state tests: exact panic capture and reproducible random unitaries."""
import numpy as np
import pytest


def panic_message(fn, *args):
    """Runs fn(*args), which must panic; returns the panic message."""
    with pytest.raises(BaseException) as info:
        fn(*args)
    assert type(info.value).__name__ == "PanicException"
    assert not isinstance(info.value, Exception)
    return info.value.args[0]


def random_unitary(n, seed):
    """A Haar-random n x n unitary from a fixed seed."""
    rng = np.random.default_rng(seed)
    z = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / np.abs(np.diag(r)))
