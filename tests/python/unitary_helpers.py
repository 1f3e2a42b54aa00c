"""Small helpers shared by the gate and state tests: exact panic capture and reproducible random unitaries."""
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


def panic_message(fn, *args):
    """Runs fn(*args), which must panic; returns the panic message."""
    with pytest.raises(BaseException) as info:
        fn(*args)
    if isinstance(info.value, pytest.skip.Exception):  # the call needed NumPy, which is missing
        raise info.value
    assert type(info.value).__name__ == "PanicException"
    assert not isinstance(info.value, Exception)
    return info.value.args[0]


def panics(message):
    """Expects the panic exception (a BaseException, not an Exception) with exactly this message."""
    class _Ctx:
        def __enter__(self):
            return self

        def __exit__(self, typ, val, tb):
            assert typ is not None, "no panic"
            if issubclass(typ, pytest.skip.Exception):  # the body needed NumPy, which is missing
                return False
            assert not issubclass(typ, Exception), typ
            assert typ.__name__ == "PanicException"
            assert str(val) == message
            return True
    return _Ctx()


def random_unitary(n, seed):
    """A Haar-random n x n unitary from a fixed seed."""
    rng = np.random.default_rng(seed)
    z = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / np.abs(np.diag(r)))
