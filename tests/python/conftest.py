"""Makes the freshly built module importable ahead of any installed copy."""
import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
_build = os.environ.get("TOLVANE_BUILD_DIR") or os.path.join(_here, "..", "..", "build", "release", "python")
sys.path.insert(0, os.path.abspath(_build))

import pytest

try:
    import numpy  # noqa: F401
    _HAVE_NUMPY = True
except ImportError:
    _HAVE_NUMPY = False


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Without NumPy, a test that fails only because NumPy cannot be imported is reported as skipped: it needs
    NumPy. That is the test's own import, or the module's panic when a matrix crosses ("NumPy is not available:
    ..."). Every other failure stays a failure."""
    outcome = yield
    report = outcome.get_result()
    if _HAVE_NUMPY or call.excinfo is None or not report.failed:
        return
    exc = call.excinfo.value
    missing = isinstance(exc, ModuleNotFoundError) and exc.name == "numpy"
    missing = missing or (type(exc).__name__ == "PanicException" and str(exc).startswith("NumPy is not available:"))
    if missing:
        report.outcome = "skipped"
        report.longrepr = (str(item.path), item.location[1] or 0, "needs NumPy, which this interpreter lacks")
