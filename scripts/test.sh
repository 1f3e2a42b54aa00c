#!/usr/bin/env bash
# Builds the release and sanitized presets, runs the C++ tests under both and pytest against the fresh module.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/setup.sh
py=${TOLVANE_PYTHON:-/usr/bin/python3}

bash scripts/build.sh release
ctest --preset release -j "$(nproc)"

bash scripts/build.sh asan
ctest --preset asan -j "$(nproc)"

TOLVANE_BUILD_DIR="$PWD/build/release/python" "$py" -m pytest -q tests/python
echo "all tests took $(( $(date +%s) - start )) s"
