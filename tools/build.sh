#!/usr/bin/env bash
# Installs what is missing, then builds the program and its tests into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
node tools/copy-vendor.mjs
cmake -S native -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build
