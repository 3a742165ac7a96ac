#!/usr/bin/env bash
# Builds the programs, prepares the per-user program folder with the shipped
# data (existing files are never overwritten) and starts Kestrin in it.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
cd "$src"
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j"$(nproc)" --target Kestrin Plenar_E Plenar_V ReStart.sub

home="${KESTRIN_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/Kestrin}"
mkdir -p "$home"
if [ -d resources/program ]; then
  cp -rn resources/program/. "$home/"
fi
cd "$home"
exec "$src/build/Kestrin" "$@"
