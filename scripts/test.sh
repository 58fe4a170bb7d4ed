#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# Tests of the 3D view need a real X server; the rest ignore it. They share it in parallel, so it
# must not reset when one of them leaves while another connects (-noreset).
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
