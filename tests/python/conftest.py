"""Makes the freshly built module importable ahead of any installed copy."""
import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
_build = os.environ.get("TOLVANE_BUILD_DIR") or os.path.join(_here, "..", "..", "build", "release", "python")
sys.path.insert(0, os.path.abspath(_build))
