#!/usr/bin/env bash
# The main job: installs what is missing, builds the native preset and runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh native
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target des_demo
build/native/bin/des_demo
