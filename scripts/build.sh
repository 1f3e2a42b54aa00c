#!/usr/bin/env bash
# Configures and builds one preset (release by default) into build/<preset>; further arguments go to the
# configure step (e.g. -DPython3_NumPy_INCLUDE_DIR=...).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
py=${TOLVANE_PYTHON:-/usr/bin/python3}
# Paths below the source tree are hashed relative to it, so another clone of the tree hits the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake --preset "$preset" -DPython3_EXECUTABLE="$py" "${@:2}" > /dev/null
cmake --build --preset "$preset" -j "$(nproc)"
