#!/usr/bin/env bash
# Installs what the build needs, builds the release programs and runs the game program;
# every argument is passed on to it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/scripts/setup-deps.sh"
export CCACHE_BASEDIR="$here"
cmake --preset release -S "$here" >/dev/null
cmake --build "$here/build/release" -j "$(nproc)" --target vivivide ruv-import derezaz_1 derezaz_vuradirar >/dev/null
exec "$here/build/release/bin/vivivide" "$@"
