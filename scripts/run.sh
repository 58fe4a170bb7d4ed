#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tovak with the given arguments (such as a project file).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/build.sh"
exec "$here/build/bin/Tovak" "$@"
