#!/usr/bin/env bash
# Builds the programs, prepares the per-user program folder with the shipped
# data (existing files are never overwritten) and starts Kestrin in it.
#   KESTRIN_HOME  the program folder (default ~/.local/share/Kestrin)
#   JOBS          parallel build jobs (default: every processor), as for
#                 scripts/test.sh
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
cd "$src"
bash scripts/install-deps.sh
cmake --preset default >/dev/null

# The collection programs and the restart helper are built with Kestrin
# once their sources are in the tree.
targets=(Kestrin)
[ -f editor/main.cpp ] && targets+=(Plenar_E)
[ -f viewer/main.cpp ] && targets+=(Plenar_V)
[ -f app/restart/main.cpp ] && targets+=(ReStart.sub)
# KESTRIN_JOBS, the name this script took before, still works.
cmake --build build -j"${JOBS:-${KESTRIN_JOBS:-$(nproc)}}" --target "${targets[@]}"

home="${KESTRIN_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/Kestrin}"
mkdir -p "$home"
if [ -d resources/program ]; then
  cp -rn resources/program/. "$home/"
fi
cd "$home"
exec "$src/build/Kestrin" "$@"
