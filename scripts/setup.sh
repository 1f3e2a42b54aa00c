#!/usr/bin/env bash
# Installs the Debian packages that the build and the test script use; does nothing when they are all present.
set -euo pipefail
pkgs=(g++ cmake ninja-build ccache git python3-dev python3-numpy python3-pytest libtbb-dev tao-pegtl-dev
      libfmt-dev libboost-dev libgtest-dev libbenchmark-dev clang-format)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
