"""The README's examples run as written and print what their comments say."""
import os
import re

import pytest

from unitary_helpers import run_python

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
BLOCKS = re.findall(r"```python\n(.*?)```", open(README, encoding="utf-8").read(), re.S)


def test_readme_example_prints_what_it_promises(tmp_path):
    pytest.importorskip("numpy")  # the example prints a gate's matrix
    code = BLOCKS[0]
    out = run_python(code, cwd=tmp_path)
    # Every comment that states a printed value must appear in the output.
    promised = [m.group(1).strip() for m in re.finditer(r"print\([^#\n]*\)\s*#\s*(.+)", code)]
    promised = [p for p in promised if p.startswith(("Circuit", "("))]
    assert promised, "the example states no printed values"
    for line in promised:
        assert line in out, line
    assert (tmp_path / "eccs.postcard").exists() and (tmp_path / "eccs.json").exists()


def test_readme_runtime_gate_recipe_runs_and_names_the_adjoint(tmp_path):
    # The two-process road itself is tested in test_eccs.py; here the README's text must stay runnable.
    pytest.importorskip("numpy")
    (code,) = [b for b in BLOCKS[1:] if "from_postcard" in b]
    run_python(code + '\nassert "sx†" in str(eccs), str(eccs)\n', cwd=tmp_path)
