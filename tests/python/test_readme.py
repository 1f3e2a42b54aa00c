"""The README's example runs as written and prints what its comments say."""
import os
import re
import subprocess
import sys

import pytest

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def test_readme_example_prints_what_it_promises(tmp_path):
    pytest.importorskip("numpy")  # the example prints a gate's matrix
    text = open(README, encoding="utf-8").read()
    code = re.search(r"```python\n(.*?)```", text, re.S).group(1)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True,
                         check=True).stdout
    # Every comment that states a printed value must appear in the output.
    promised = [m.group(1).strip() for m in re.finditer(r"print\([^#\n]*\)\s*#\s*(.+)", code)]
    promised = [p for p in promised if p.startswith(("Circuit", "("))]
    assert promised, "the example states no printed values"
    for line in promised:
        assert line in out, line
    assert (tmp_path / "eccs.postcard").exists() and (tmp_path / "eccs.json").exists()
