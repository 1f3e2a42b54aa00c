#!/usr/bin/env bash
# The main job: installs, builds and runs the typical road on a small gate set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
py=${TOLVANE_PYTHON:-/usr/bin/python3}
PYTHONPATH="$PWD/build/release/python" "$py" examples/typical_road.py "$@"
