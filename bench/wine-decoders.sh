#!/usr/bin/env bash
# Times 64-bit Windows builds of quarnex under Wine on one archive, to compare decoders
# (the ISA-L build of `make windows` against the zlib one of `make windows-zlib`):
#   bench/wine-decoders.sh ARCHIVE.bfs [ROUNDS] [EXE...]
# Each round unpacks the archive once with every .exe, in turn, into a fresh folder next to
# the archive (removed, and the disk synced, before the clock starts); Wine's own start-up
# is timed the same way, as each .exe run with no argument (it prints its usage line and
# ends). Prints, per .exe, the median of the rounds for the unpack and for the start-up,
# and their difference: the time the unpacking itself took. QUARNEX_WORKERS, when set,
# reaches the program.
set -euo pipefail
archive=$(realpath "$1")
rounds=${2:-5}
shift $(( $# > 1 ? 2 : 1 ))
here=$(cd "$(dirname "$0")/.." && pwd)
exes=("$@")
((${#exes[@]})) || exes=("$here/build/windows-x64/src/quarnex.exe" "$here/build/windows-x64-zlib/src/quarnex.exe")
export WINEDEBUG=-all
wineboot -i >/dev/null 2>&1 || true
out=$(dirname "$archive")/wine-decoders-out

seconds() {  # command...: prints the wall-clock seconds it took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
unpack() { (cd "$out" && wine "$1" "$archive"); }

declare -A runs starts
for ((round = 1; round <= rounds; round++)); do
  for exe in "${exes[@]}"; do
    rm -rf "$out" && mkdir "$out" && sync
    runs[$exe]+="$(seconds unpack "$exe") "
    starts[$exe]+="$(seconds wine "$exe") "
  done
done
rm -rf "$out"
printf '%-60s %9s %9s %9s\n' "program (median of $rounds)" "unpack s" "start s" "net s"
for exe in "${exes[@]}"; do
  run=$(tr ' ' '\n' <<<"${runs[$exe]}" | grep . | median)
  start=$(tr ' ' '\n' <<<"${starts[$exe]}" | grep . | median)
  printf '%-60s %9.3f %9.3f %9.3f\n' "$exe" "$run" "$start" "$(awk -v a="$run" -v b="$start" 'BEGIN { print a - b }')"
done
