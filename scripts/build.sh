#!/usr/bin/env bash
# Configures and builds one preset (release by default) into build/<preset>.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
py=${TOLVANE_PYTHON:-/usr/bin/python3}
cmake --preset "$preset" -DPython3_EXECUTABLE="$py" > /dev/null
cmake --build --preset "$preset" -j "$(nproc)"
