#!/usr/bin/env bash
# The bindings at the library's speed: listing every entry and reading every entry whole,
# through C++ (the yardstick), the Python package and the C# binding under Mono, on one core
# (taskset -c 0), on three archives (bench/bindings/corpus.cpp): small (6,000 files), large
# (2 x 96 MiB), many (100,000 entries). Each program times its own work (opening the
# archive included, the interpreter's or the runtime's start-up left out) and prints a
# checksum of what it took, which must be the same for all three. Rounds alternate C++,
# Python, C#; the medians are compared with C++'s: the target is 1.30 at most.
#   bench/bindings/run.sh            (make bench runs it after the extraction rows)
#   BENCH_ROUNDS=N                   rounds (default 7)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rounds=${BENCH_ROUNDS:-7}
bin=$root/build/release
work=$root/bench/work/bindings
library=$bin/src/libquarnex.so.0
mkdir -p "$work/cs" "$work/lib"
[ -f "$work/many.bfs" ] || "$bin/bench/quarnex_bench_bindings_corpus" "$work"
ln -sf "$library" "$work/lib/libquarnex.so.0"
mcs -nologo -langversion:7 -target:library -out:"$work/cs/Quarnex.dll" "$root/bindings/csharp/Quarnex.cs"
cp "$root/bindings/csharp/Quarnex.dll.config" "$work/cs/"
mcs -nologo -langversion:7 -r:"$work/cs/Quarnex.dll" -out:"$work/cs/Bindings.exe" "$here/Bindings.cs"

one_core() { taskset -c 0 "$@"; }
run() {  # side mode archive -> "ms checksum"
  case $1 in
    cpp) one_core "$bin/bench/quarnex_bench_bindings_cpp" "$2" "$3" ;;
    python) PYTHONPATH=$root/bindings/python QUARNEX_LIBRARY=$library one_core python3 \
              "$here/bindings.py" "$2" "$3" ;;
    csharp) LD_LIBRARY_PATH=$work/lib one_core mono "$work/cs/Bindings.exe" "$2" "$3" ;;
  esac
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %-5s %10s %10s %10s %8s %8s\n' corpus work "C++ ms" "Python ms" "C# ms" Python/C++ C#/C++
verdicts=""
for corpus in small large many; do
  for mode in list read; do
    declare -A times=([cpp]="" [python]="" [csharp]="")
    declare -A sums=()
    for side in cpp python csharp; do run "$side" "$mode" "$work/$corpus.bfs" >/dev/null; done  # warm-up
    for ((round = 0; round < rounds; round++)); do
      for side in cpp python csharp; do
        read -r ms sum < <(run "$side" "$mode" "$work/$corpus.bfs")
        times[$side]+="$ms"$'\n'
        sums[$side]=$sum
      done
    done
    if [ "${sums[cpp]}" != "${sums[python]}" ] || [ "${sums[cpp]}" != "${sums[csharp]}" ]; then
      echo "$corpus $mode: the checksums differ: C++ ${sums[cpp]}, Python ${sums[python]}, C# ${sums[csharp]}" >&2
      exit 1
    fi
    cpp=$(printf '%s' "${times[cpp]}" | median)
    python=$(printf '%s' "${times[python]}" | median)
    csharp=$(printf '%s' "${times[csharp]}" | median)
    py_ratio=$(awk -v a="$python" -v b="$cpp" 'BEGIN { printf "%.2f", a / b }')
    cs_ratio=$(awk -v a="$csharp" -v b="$cpp" 'BEGIN { printf "%.2f", a / b }')
    printf '%-8s %-5s %10s %10s %10s %8s %8s\n' "$corpus" "$mode" "$cpp" "$python" "$csharp" \
      "$py_ratio" "$cs_ratio"
    for pair in "Python:$py_ratio" "C#:$cs_ratio"; do
      ratio=${pair#*:}
      met=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.30) ? "met" : "MISSED" }')
      verdicts+="  $corpus $mode: ${pair%%:*} / C++ $ratio (<= 1.30) $met"$'\n'
    done
    unset times sums
  done
done
echo "targets, one core:"
printf '%s' "$verdicts"
