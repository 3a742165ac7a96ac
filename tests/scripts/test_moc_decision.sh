#!/usr/bin/env bash
# Which targets need moc, decided again at each build (cmake/MocDecision.cmake):
# the stamp the configure depends on is written only when a decision
# changes. With a build folder given ($1), its configure depends on that
# stamp and on no source of a Qt target.
set -u
repo="$(cd "$(dirname "$0")/../.." && pwd)"
dir=$(mktemp -d -t kc-moctest.XXXXXX)
trap 'rm -rf "$dir"' EXIT
failed=0
fail() { echo "FAIL [$1]: $2"; failed=1; }

printf 'class A : public QObject {\n    Q_OBJECT\n};\n' >"$dir/a.h"
printf 'int b() { return 1; }\n' >"$dir/b.cpp"
printf 'int c() { return 1; }\n' >"$dir/c.cpp"
cat >"$dir/list.cmake" <<LIST
list(APPEND KESTRIN_MOC_TARGETS ta)
set(KESTRIN_MOC_FILES_ta "$dir/a.cpp;$dir/a.h")
list(APPEND KESTRIN_MOC_TARGETS tb)
set(KESTRIN_MOC_FILES_tb "$dir/b.cpp")
list(APPEND KESTRIN_MOC_TARGETS tc)
set(KESTRIN_MOC_FILES_tc "$dir/c.cpp")
LIST
decide() { cmake -DKESTRIN_MOC_LIST="$dir/list.cmake" -DKESTRIN_MOC_STAMP="$dir/stamp" -P "$repo/cmake/MocDecision.cmake"; }
# The stamp's contents and whether the last decision wrote it.
check() { # name, expected targets (one line each), written or kept
  local name=$1 want=$2 how=$3
  [ "$(cat "$dir/stamp" 2>/dev/null)" = "$want" ] || fail "$name" "the stamp holds '$(tr '\n' ' ' <"$dir/stamp")'"
  if [ "$how" = kept ] && [ "$dir/stamp" -nt "$dir/mark" ]; then fail "$name" "the stamp was written"; fi
  if [ "$how" = written ] && ! [ "$dir/stamp" -nt "$dir/mark" ]; then fail "$name" "the stamp was not written"; fi
}
# A mark older than anything written after it (mtimes may share a second).
mark() { touch -d '-1 minute' "$dir/mark" && touch -d '-2 minutes' "$dir/stamp" 2>/dev/null; :; }

decide
check "the first decision" ta written
# Edits that change no decision leave the stamp as it was.
mark
printf 'int b() { return 2; }\n' >"$dir/b.cpp"
printf 'class A : public QObject {\n    Q_OBJECT\n    int x;\n};\n' >"$dir/a.h"
decide
check "an edit that changes no decision" ta kept
# A class that gains Q_OBJECT (Q_GADGET here), and one that loses it.
mark
printf 'struct B {\n    Q_GADGET\n};\n' >"$dir/b.cpp"
decide
check "a source gains Q_GADGET" "$(printf 'ta\ntb')" written
mark
printf 'class A {};\n' >"$dir/a.h"
decide
check "a header loses its Q_OBJECT" tb written

build=${1:-}
if [ -n "$build" ] && [ -f "$build/build.ninja" ]; then
  inputs=$(ninja -C "$build" -t query build.ninja 2>/dev/null | sed -n '/input:/,/outputs:/p')
  grep -q 'kestrin-moc-decision.stamp$' <<<"$inputs" ||
    fail "the configure's inputs" "no moc decision stamp among them"
  for src in app/ListDlg.cpp app/ListDlg.h platform/ui/HeldKeys.cpp; do
    ! grep -qF "$repo/$src" <<<"$inputs" || fail "the configure's inputs" "$src is among them"
  done
  # The configure decides as the build's check does: the check keeps the
  # stamp the configure wrote (else each build would configure again).
  cp "$build/kestrin-moc-decision.stamp" "$dir/build.stamp"
  cmake -DKESTRIN_MOC_LIST="$build/kestrin-moc-files.cmake" -DKESTRIN_MOC_STAMP="$dir/build.stamp" \
    -P "$repo/cmake/MocDecision.cmake"
  cmp -s "$build/kestrin-moc-decision.stamp" "$dir/build.stamp" ||
    fail "the configure's decisions" "the build's check makes them $(tr '\n' ' ' <"$dir/build.stamp")"
fi

if [ "$failed" = 0 ]; then echo "moc decision: all cases passed"; fi
exit "$failed"
