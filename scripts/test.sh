#!/usr/bin/env bash
# Builds the release and sanitized presets, runs the C++ tests under both and pytest against the fresh module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
py=${TOLVANE_PYTHON:-/usr/bin/python3}

# One style for every C++ file (.clang-format).
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror

bash scripts/build.sh release
ctest --preset release -j "$(nproc)"

bash scripts/build.sh asan
ctest --preset asan -j "$(nproc)"

TOLVANE_BUILD_DIR="$PWD/build/release/python" "$py" -m pytest -q tests/python

# The same Python tests against the sanitized module. The interpreter is not sanitized, so the runtime is
# preloaded (with libstdc++, whose exception entry points the runtime must find first); leaks of the
# interpreter itself are not ours to report.
asan_rt="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
LD_PRELOAD="$asan_rt" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 \
    TOLVANE_BUILD_DIR="$PWD/build/asan/python" "$py" -m pytest -q -p no:cacheprovider tests/python
