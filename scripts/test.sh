#!/usr/bin/env bash
# Builds the release and sanitized presets, runs the C++ tests under both and pytest against the fresh module;
# with a CPython 3.13 installed (pyenv), also builds the module for it and runs the tests that need no NumPy.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
py=${TOLVANE_PYTHON:-/usr/bin/python3}

# One style for every C++ file (.clang-format).
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror

# A CPython 3.13 with its headers: pyenv's 3.13.0 if named, else the newest 3.13 under pyenv's versions.
find_python313() {
    local prefix candidates=()
    if command -v pyenv > /dev/null 2>&1 && prefix=$(pyenv prefix 3.13.0 2> /dev/null); then
        candidates+=("$prefix/bin/python3.13")
    fi
    while IFS= read -r prefix; do
        candidates+=("$prefix/bin/python3.13")
    done < <(ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.13* 2> /dev/null | sort -rV)
    for exe in "${candidates[@]}"; do
        if [ -x "$exe" ] && "$exe" -c 'import os, sys, sysconfig
sys.exit(sys.version_info[:2] != (3, 13) or not os.path.exists(os.path.join(sysconfig.get_path("include"), "Python.h")))' \
            2> /dev/null; then
            echo "$exe"
            return
        fi
    done
}

bash scripts/build.sh release
ctest --preset release -j "$(nproc)"

# The module for CPython 3.13 (built with this interpreter's NumPy headers: 3.13 has no NumPy here), plus the
# free-threaded compile check. Its tests run under this interpreter's pytest, made importable alone (its pure
# Python packages, not the rest of the system's site-packages); tests that need NumPy skip themselves there.
py313=$(find_python313)
if [ -n "$py313" ]; then
    echo "CPython 3.13: $py313"
    TOLVANE_PYTHON="$py313" bash scripts/build.sh py313 \
        -DPython3_NumPy_INCLUDE_DIR="$("$py" -c 'import numpy; print(numpy.get_include())')"
    pytest_path="$PWD/build/py313/pytest-path"
    mkdir -p "$pytest_path"
    for pkg in pytest _pytest pluggy iniconfig attr py; do
        dir=$("$py" -c "import os, $pkg; f = $pkg.__file__; assert f.endswith('__init__.py'), f; print(os.path.dirname(f))")
        ln -sfn "$dir" "$pytest_path/$pkg"
    done
    PYTHONPATH="$pytest_path" TOLVANE_BUILD_DIR="$PWD/build/py313/python" "$py313" -m pytest -q -p no:cacheprovider \
        -W "ignore::DeprecationWarning:_pytest.assertion.rewrite" tests/python
    PYTHONPATH="$PWD/build/py313/python" "$py313" examples/typical_road.py build/py313/road > build/py313/road.log
    echo "CPython 3.13, the typical road (whole output in build/py313/road.log):"
    sed -n '/^Summary/,/^$/p' build/py313/road.log
else
    echo "No CPython 3.13 found (pyenv 3.13.0 or ~/.pyenv/versions/3.13*): the module was not built for it."
fi

bash scripts/build.sh asan
ctest --preset asan -j "$(nproc)"

TOLVANE_BUILD_DIR="$PWD/build/release/python" "$py" -m pytest -q tests/python

# The same Python tests against the sanitized module. The interpreter is not sanitized, so the runtime is
# preloaded (with libstdc++, whose exception entry points the runtime must find first); leaks of the
# interpreter itself are not ours to report.
asan_rt="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
LD_PRELOAD="$asan_rt" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 \
    TOLVANE_BUILD_DIR="$PWD/build/asan/python" "$py" -m pytest -q -p no:cacheprovider tests/python
