#!/usr/bin/env bash
# Extraction benchmark. Times quarnex against the physical limit (cp -r of the same tree)
# and against general archive tools (bsdtar, 7-Zip, unzip) on zips of the same files,
# alternating the tools round by round after a warm-up, each into a fresh directory, and
# prints medians, minima, ratios, peak memory and each target with its margin; the ratios
# are drawn as a bar chart (bench/results/ratios.svg). On the deflated archives it also
# times inflating every entry into memory alone (quarnex_bench_decode: the "decode only"
# rows, and the same through the library's reading calls on one thread: "read"), and, where Wine and the Windows x64 builds are at hand, the .exe built with ISA-L
# and the one built with zlib under Wine, each against Wine's own start-up.
#
#   bench/run.sh                      corpus (a) system headers and docs, (b) 4 x 128 MiB,
#                                     7 rounds, plus a 2 GiB archive for peak memory
#   BENCH_SCALE=smoke bench/run.sh    small corpora, 2 rounds (keeps the benchmark working)
#   BENCH_ROUNDS=N                    rounds per tool
#   BENCH_VERBOSE=1                   also print every timing
#   BENCH_BASELINE=<commit>           the build compared against for one core (default: the
#                                     last single-threaded release, built from git once)
#   BENCH_BEFORE=<commit>             also time that commit's release builds, built from git once
#                                     (bench/work/before-<commit>): each row of this tree's
#                                     binaries gets a twin "before <row>" in the same rounds, and
#                                     each table a section "against <commit>" (neither the Wine
#                                     rows nor bench/bindings/run.sh)
#   BENCH_BEFORE_LIMIT=X              the ratio this / before judged "within" (default 1.03)
#   BENCH_JOBS=N                      build jobs for those builds (default: every processor)
#   BENCH_WINE=0                      no Wine rows
#   BENCH_WINE_ROUNDS=N               rounds of the Wine rows (default: as many as the others,
#                                     but 3 on corpus (a), where a run under Wine takes 45 s)
#   BENCH_WINE_EXE=, BENCH_WINE_ZLIB_EXE=
#                                     other Windows x64 .exe builds for the Wine rows
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
scale=${BENCH_SCALE:-full}
if [ "$scale" = smoke ]; then rounds=${BENCH_ROUNDS:-2}; else rounds=${BENCH_ROUNDS:-7}; fi
work=${BENCH_WORK:-$here/work/$scale}
bin=$root/build/release
quarnex=$bin/src/quarnex
quarnex_zlib=$root/build/release-zlib/src/quarnex
results=${BENCH_RESULTS:-$here/results}
baseline_rev=${BENCH_BASELINE:-583dabd}
baseline_dir=$here/work/baseline-$baseline_rev
baseline=$baseline_dir/build/src/quarnex
# The build a change is held to, row by row (BENCH_BEFORE): configured as build/release and
# build/release-zlib are, by hand, since an older commit's presets may differ.
before_rev=${BENCH_BEFORE:-}
# Asked to compare, the run is worth nothing without the commit: stop before the corpora. A
# name (a branch, HEAD~2) becomes its commit, so a build is never reused for another one.
if [ -n "$before_rev" ] && ! before_rev=$(git -C "$root" rev-parse -q --short --verify "$before_rev^{commit}"); then
  echo "BENCH_BEFORE=${BENCH_BEFORE}: no such commit in $root" >&2
  exit 1
fi
before_limit=${BENCH_BEFORE_LIMIT:-1.03}
before_dir=$here/work/before-$before_rev
before_quarnex=$before_dir/build/src/quarnex
before_zlib=$before_dir/build-zlib/src/quarnex
before_decode=$before_dir/build/bench/quarnex_bench_decode
before_list=$before_dir/build/examples/list
pack=$bin/bench/quarnex_bench_pack
generate=$bin/bench/quarnex_bench_generate
views=$bin/bench/quarnex_bench_views
list=$bin/examples/list
decode=$bin/bench/quarnex_bench_decode
# The Windows x64 builds run under Wine: the one `make windows` makes (ISA-L once its build
# has it) and one with the zlib decoder (`make bench-windows` makes both).
wine_exe=${BENCH_WINE_EXE:-$root/build/windows-x64/src/quarnex.exe}
wine_exe_zlib=${BENCH_WINE_ZLIB_EXE:-$root/build/windows-x64-zlib/src/quarnex.exe}
out=$work/out
# The tables' first column: wide enough for "before " and the longest label.
width=26
[ -z "$before_rev" ] || width=33

mkdir -p "$work" "$results"

# --- corpora -------------------------------------------------------------------------------
prepare_corpus_a() {
  local dir=$work/corpus-a
  [ -f "$dir/.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  if [ "$scale" = smoke ]; then
    cp -r /usr/include/linux "$dir/include"
  else
    cp -r /usr/include "$dir/include"
    cp -r /usr/share/doc "$dir/doc"
  fi
  # Links and empty folders are not archive material: every tool gets the same plain files.
  find "$dir" -type l -delete
  find "$dir" -type d -empty -delete
  touch "$dir/.done"
}

prepare_corpus_b() {
  local dir=$work/corpus-b
  [ -f "$dir/.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  if [ "$scale" = smoke ]; then "$generate" "$dir/big" 4; else "$generate" "$dir/big" 128; fi
  touch "$dir/.done"
}

prepare_archives() {  # corpus letter
  local c=$1 corpus=$work/corpus-$1
  for method in stored zlib; do
    [ -f "$work/$c-$method.bfs" ] || "$pack" "$corpus" "$work/$c-$method.bfs" "$method" 6 >/dev/null
  done
  [ -f "$work/$c-stored.zip" ] || (cd "$corpus" && zip -q -r -0 "$work/$c-stored.zip" . -x .done)
  [ -f "$work/$c-zlib.zip" ] || (cd "$corpus" && zip -q -r -6 "$work/$c-zlib.zip" . -x .done)
}

# A build from this repository's history, made once: the commit's tree (git archive) into
# DIR/src, configured with the options given into DIR/BUILD and the targets built there.
# Done when DONE exists: the one product that matters, or a mark made once the build has
# succeeded. A commit this clone does not have leaves DONE missing, and the rows out.
prepare_build() {  # commit, dir, build folder, done, what it is for, options, target...
  local rev=$1 dir=$2 build=$2/$3 done=$4 purpose=$5 options=$6
  shift 6
  [ -e "$done" ] && return
  if [ ! -f "$dir/src/.tree" ]; then
    rm -rf "$dir" && mkdir -p "$dir/src"
    if ! git -C "$root" archive "$rev" | tar -x -C "$dir/src"; then
      echo "(no commit $rev here: no $purpose rows)"
      return
    fi
    touch "$dir/src/.tree"
  fi
  # shellcheck disable=SC2086  # the options, word by word
  cmake -S "$dir/src" -B "$build" $options >/dev/null
  cmake --build "$build" --target "$@" -j "${BENCH_JOBS:-$(nproc)}" >/dev/null
  [ -e "$done" ] || touch "$done"
}

# The landed single-threaded build, from this repository's history, for the one-core row.
prepare_baseline() {
  prepare_build "$baseline_rev" "$baseline_dir" build "$baseline" baseline \
    "-DCMAKE_BUILD_TYPE=Release -DQUARNEX_TESTS=OFF" quarnex
}

# The before builds, what the twin rows run: the program, the decode-only runner and the
# listing example, and the program with the zlib decoder.
prepare_before() {
  [ -n "$before_rev" ] || return 0
  local release="-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DQUARNEX_TESTS=OFF"
  prepare_build "$before_rev" "$before_dir" build "$before_dir/build/.built" before "$release" \
    quarnex quarnex_bench_decode quarnex_list
  [ -e "$before_dir/build/.built" ] || return 0
  prepare_build "$before_rev" "$before_dir" build-zlib "$before_dir/build-zlib/.built" before \
    "$release -DQUARNEX_INFLATER=zlib" quarnex
}

# --- timing --------------------------------------------------------------------------------
declare -A times memory commands
labels=()

tool() {  # label command...
  labels+=("$1")
  commands[$1]="${*:2}"
}

# A row of this tree's own binaries. With BENCH_BEFORE it has a twin, "before LABEL": the same
# command on the before builds, timed beside it in every round.
declare -A twin_note
twins=()
own() {  # label command...
  tool "$@"
  [ -n "$before_rev" ] || return 0
  local command=${commands[$1]} pair ours theirs
  for pair in "$quarnex:$before_quarnex" "$quarnex_zlib:$before_zlib" "$decode:$before_decode"; do
    ours=${pair%%:*}
    theirs=${pair#*:}
    [[ $command == *"'$ours'"* ]] || continue
    if [ ! -x "$theirs" ]; then
      twins+=("$1")
      twin_note[$1]="no $theirs"
      return
    fi
    command=${command//"'$ours'"/"'$theirs'"}
  done
  twins+=("$1")
  tool "before $1" "$command"
}

# The warm-up round. With twins it also sees that each before run ends as this tree's run
# does: an option the before build lacks would otherwise time its usage message. A twin that
# ends otherwise is left out of the rounds, and said so in the section against it.
warm_up() {
  local label status
  declare -A ends
  for label in "${labels[@]}"; do
    if [ -z "$before_rev" ]; then
      run_once "$label" >/dev/null
      continue
    fi
    fresh_out
    status=0
    (cd "$out" && eval "${commands[$label]}") >/dev/null 2>&1 || status=$?
    ends[$label]=$status
  done
  [ -n "$before_rev" ] || return 0
  local kept=()
  for label in "${labels[@]}"; do
    if [[ $label == "before "* ]] && [ "${ends[$label]}" != "${ends[${label#before }]}" ]; then
      twin_note[${label#before }]="exits ${ends[$label]} on $before_rev, ${ends[${label#before }]} here"
    else
      kept+=("$label")
    fi
  done
  labels=("${kept[@]}")
}

fresh_out() {
  rm -rf "$out"
  mkdir -p "$out"
  sync
}

run_once() {  # label -> milliseconds
  fresh_out
  local start end
  start=$(date +%s%N)
  (cd "$out" && eval "${commands[$1]}") >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { tr ' ' '\n' | awk 'NF' | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

measure_corpus() {  # corpus letter
  local c=$1 corpus=$work/corpus-$1
  labels=()
  twins=()
  twin_note=()
  times=()
  memory=()
  tool "cp -r" "cp -r '$corpus'/. ."
  own "quarnex stored" "'$quarnex' '$work/$c-stored.bfs'"
  own "quarnex stored 1 core" "taskset -c 0 '$quarnex' '$work/$c-stored.bfs'"
  if [ -x "$baseline" ]; then
    tool "landed stored" "'$baseline' '$work/$c-stored.bfs'"
    tool "landed stored 1 core" "taskset -c 0 '$baseline' '$work/$c-stored.bfs'"
  fi
  tool "bsdtar stored zip" "bsdtar -xf '$work/$c-stored.zip'"
  tool "7-Zip stored zip" "7zz x -y -bso0 -bsp0 '$work/$c-stored.zip'"
  tool "unzip stored zip" "unzip -q -o '$work/$c-stored.zip'"
  own "quarnex zlib" "'$quarnex' '$work/$c-zlib.bfs'"
  own "quarnex zlib 1 core" "taskset -c 0 '$quarnex' '$work/$c-zlib.bfs'"
  if [ -x "$baseline" ]; then
    tool "landed zlib" "'$baseline' '$work/$c-zlib.bfs'"
    tool "landed zlib 1 core" "taskset -c 0 '$baseline' '$work/$c-zlib.bfs'"
  fi
  own "quarnex-zlib-build zlib" "'$quarnex_zlib' '$work/$c-zlib.bfs'"
  # Inflating every entry into memory on as many threads as the program's workers, no file
  # written: with the stored run above (making and writing the same files), the two parts
  # of a deflated extraction measured apart.
  own "decode only" "'$decode' '$work/$c-zlib.bfs'"
  own "decode only 1 core" "taskset -c 0 '$decode' '$work/$c-zlib.bfs'"
  # A tool writer's way to the same bytes: every entry into memory through the library's
  # reading calls, in pieces (EntryStream into one 64 KiB buffer) and whole (readAll into
  # one EntryContent), on one thread, against the engine's test run on one worker.
  own "decode only 1 thread" "QUARNEX_WORKERS=1 '$decode' '$work/$c-zlib.bfs'"
  own "read whole 1 thread" "'$decode' --read '$work/$c-zlib.bfs'"
  own "read stream 1 thread" "'$decode' --stream '$work/$c-zlib.bfs'"
  # What each digest of -t --json costs a test: the same run with it computed.
  own "decode crc32 1 thread" "QUARNEX_WORKERS=1 '$decode' --crc32 '$work/$c-zlib.bfs'"
  own "decode sha256 1 thread" "QUARNEX_WORKERS=1 '$decode' --sha256 '$work/$c-zlib.bfs'"
  # Comparing an unpacked tree (the corpus the archive was packed from: every file the
  # same, so each is read whole) against testing the same archive, warm cache.
  own "test zlib" "'$quarnex' -q -t '$work/$c-zlib.bfs'"
  own "compare zlib" "'$quarnex' -q -d -C '$corpus' '$work/$c-zlib.bfs'"
  own "test zlib 1 core" "taskset -c 0 '$quarnex' -q -t '$work/$c-zlib.bfs'"
  own "compare zlib 1 core" "taskset -c 0 '$quarnex' -q -d -C '$corpus' '$work/$c-zlib.bfs'"
  # What comparing cannot go below: reading every file of the tree once.
  tool "read the files 1 core" "taskset -c 0 sh -c \"find '$corpus' -type f ! -name .done -exec cat {} + >/dev/null\""
  tool "bsdtar zlib zip" "bsdtar -xf '$work/$c-zlib.zip'"
  tool "7-Zip zlib zip" "7zz x -y -bso0 -bsp0 '$work/$c-zlib.zip'"
  tool "unzip zlib zip" "unzip -q -o '$work/$c-zlib.zip'"

  warm_up
  # A row and its twin take turns at going first: a run finds the machine as the one before
  # it left it (the page cache writing back its files), and that is not to fall on one side.
  local turned=("${labels[@]}") i order
  for ((i = 0; i + 1 < ${#turned[@]}; i++)); do
    if [ "${turned[i + 1]}" = "before ${turned[i]}" ]; then
      turned[i]=${labels[i + 1]}
      turned[i + 1]=${labels[i]}
    fi
  done
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2)); then order=("${turned[@]}"); else order=("${labels[@]}"); fi
    for label in "${order[@]}"; do times[$label]+="$(run_once "$label") "; done
  done
  for label in "${labels[@]}"; do
    fresh_out
    memory[$label]=$(cd "$out" && /usr/bin/time -f %M bash -c "${commands[$label]}" 2>&1 >/dev/null | tail -n 1 || true)
  done

  if [ -n "${BENCH_VERBOSE:-}" ]; then
    for label in "${labels[@]}"; do echo "  $label: ${times[$label]}"; done
  fi
  local files bytes
  files=$(find "$corpus" -type f ! -name .done | wc -l)
  bytes=$(du -sb --exclude=.done "$corpus" | cut -f1)
  printf '\nCorpus (%s): %d files, %d MB; medians of %d rounds\n' "$c" "$files" $((bytes / 1000000)) "$rounds"
  printf "%-${width}s %10s %8s %8s %10s %10s\n" tool "median ms" "min ms" "vs cp" "vs bsdtar" "peak MiB"
  local cp_ms bsdtar_ms ms
  cp_ms=$(echo "${times[cp -r]}" | median)
  for label in "${labels[@]}"; do
    ms=$(echo "${times[$label]}" | median)
    local fastest
    fastest=$(echo "${times[$label]}" | tr ' ' '\n' | awk 'NF' | sort -n | head -n 1)
    local method
    method=$(echo "$label" | grep -oE 'stored|zlib' | tail -n 1 || true)
    bsdtar_ms=$(echo "${times[bsdtar $method zip]:-}" | median)
    awk -v l="$label" -v ms="$ms" -v min="$fastest" -v cp="$cp_ms" -v bt="${bsdtar_ms:-0}" -v kb="${memory[$label]}" -v w="$width" \
      'BEGIN {printf "%-" w "s %10.0f %8.0f %8.2f %10s %10.1f\n", l, ms, min, ms / cp, (bt > 0 && l != "cp -r") ? sprintf("%.2f", ms / bt) : "-", kb / 1024}'
  done
  for label in "${labels[@]}"; do
    printf '%s\t%s\t%s\n' "$c" "$label" "$(echo "${times[$label]}" | median)" >>"$results/medians.tsv"
  done
  if [ -n "$before_rev" ]; then
    against_header "corpus ($c): medians, ms"
    for label in "${twins[@]}"; do
      if [ -n "${twin_note[$label]:-}" ]; then
        against_none "$label" "${twin_note[$label]}"
      else
        against "$label" "$(med "$label")" "$(med "before $label")"
      fi
    done
  fi
  targets_for_corpus "$c"
  measure_wine "$c"
}

med() { echo "${times[$1]}" | median; }

# The section against the before build: each twinned figure beside its twin's, the ratio
# this / before and whether it stays within BENCH_BEFORE_LIMIT.
against_header() {  # what is compared
  echo "against $before_rev, $1 (this / before, within <= $before_limit):" | tee -a "$results/targets.txt"
}
against() {  # name, this figure, the before figure
  awk -v name="$1" -v this="$2" -v before="$3" -v limit="$before_limit" 'BEGIN {
    if (before <= 0) { printf "  %-40s %10.1f %10.1f      -  not compared: no before figure\n", name, this, before; exit }
    r = sprintf("%.3f", this / before)
    printf "  %-40s %10.1f %10.1f  %6.3f  %s\n", name, this, before, r, (r + 0 <= limit) ? "within" : "ABOVE" }' |
    tee -a "$results/targets.txt"
}
against_none() {  # name, why
  printf '  %-40s not compared: %s\n' "$1" "$2" | tee -a "$results/targets.txt"
}

# One target: name, measured ratio, limit; the margin is how far under the limit it stays.
target() {
  awk -v name="$1" -v value="$2" -v limit="$3" 'BEGIN {
    margin = (limit - value) / limit * 100
    printf "  %-52s %6.2f (<= %.2f)  %s, margin %+.0f%%\n", name, value, limit,
      value <= limit ? "met" : "MISSED", margin }' | tee -a "$results/targets.txt"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", a / b}'; }
# A figure printed beside the targets without being one.
figure() {
  awk -v name="$1" -v value="$2" -v note="$3" 'BEGIN {printf "  %-52s %6.2f  (%s)\n", name, value, note}' |
    tee -a "$results/targets.txt"
}

targets_for_corpus() {
  local c=$1 stored_limit
  if [ "$c" = a ]; then stored_limit=0.55; else stored_limit=0.90; fi
  echo "targets, corpus ($c):" | tee -a "$results/targets.txt"
  target "deflated: quarnex / bsdtar" "$(ratio "$(med "quarnex zlib")" "$(med "bsdtar zlib zip")")" 0.30
  target "deflated: quarnex / bsdtar, at most" "$(ratio "$(med "quarnex zlib")" "$(med "bsdtar zlib zip")")" 0.35
  # The deflated run against its parts measured apart: inflating alone (decode only), and
  # making and writing the same files (the stored run). Both were measured on all cores,
  # so each is its work shared over the cores already; their sum is the time of doing the
  # one after the other on all cores, the limit of running them side by side without
  # losing time to either. On (b) four large entries keep the cores inflating, and
  # writing should hide behind it; on (a) the sum is the limit.
  local zlib_ms decode_ms stored_ms split_ms one_core_ms cores
  zlib_ms=$(med "quarnex zlib")
  decode_ms=$(med "decode only")
  stored_ms=$(med "quarnex stored")
  split_ms=$(awk -v d="$decode_ms" -v s="$stored_ms" 'BEGIN {print d + s}')
  cores=$(nproc)
  one_core_ms=$(awk -v d="$(med "decode only 1 core")" -v s="$(med "quarnex stored 1 core")" -v n="$cores" \
    'BEGIN {printf "%.1f", (d + s) / n}')
  if [ "$c" = b ]; then
    target "deflated: quarnex / decode only" "$(ratio "$zlib_ms" "$decode_ms")" 1.10
    figure "deflated: quarnex / (decode only + stored run)" "$(ratio "$zlib_ms" "$split_ms")" \
      "$decode_ms + $stored_ms ms; no target"
  else
    target "deflated: quarnex / (decode only + stored run)" "$(ratio "$zlib_ms" "$split_ms")" 1.10
    figure "deflated: quarnex / decode only" "$(ratio "$zlib_ms" "$decode_ms")" \
      "$decode_ms ms; no target"
  fi
  figure "deflated: quarnex / (one-core sum / $cores cores)" "$(ratio "$zlib_ms" "$one_core_ms")" \
    "$one_core_ms ms if both parts scaled perfectly; no target"
  target "read stream / decode only, one thread" \
    "$(ratio "$(med "read stream 1 thread")" "$(med "decode only 1 thread")")" 1.10
  figure "read whole / decode only, one thread" \
    "$(ratio "$(med "read whole 1 thread")" "$(med "decode only 1 thread")")" \
    "every entry held whole: memory written and mapped; no target"
  figure "test with CRC-32 / test, one thread" \
    "$(ratio "$(med "decode crc32 1 thread")" "$(med "decode only 1 thread")")" \
    "above 1.05: off unless asked (--crc32); no target"
  figure "test with SHA-256 / test, one thread" \
    "$(ratio "$(med "decode sha256 1 thread")" "$(med "decode only 1 thread")")" \
    "above 1.05: off unless asked (--sha256); no target"
  target "compare / test, all cores" "$(ratio "$(med "compare zlib")" "$(med "test zlib")")" 1.30
  figure "compare / test, one core" \
    "$(ratio "$(med "compare zlib 1 core")" "$(med "test zlib 1 core")")" \
    "each file's open and read on the one core too; no target"
  figure "(compare - test) / reading the files, one core" \
    "$(awk -v d="$(med "compare zlib 1 core")" -v t="$(med "test zlib 1 core")" -v r="$(med "read the files 1 core")" \
      'BEGIN {printf "%.4f", (d - t) / r}')" "what comparing adds to a test, against cat of every file; no target"
  target "deflated: quarnex / 7-Zip (ahead: < 1)" "$(ratio "$(med "quarnex zlib")" "$(med "7-Zip zlib zip")")" 1.00
  target "deflated, zlib build: quarnex / bsdtar" \
    "$(ratio "$(med "quarnex-zlib-build zlib")" "$(med "bsdtar zlib zip")")" 0.60
  target "stored: quarnex / cp -r" "$(ratio "$(med "quarnex stored")" "$(med "cp -r")")" "$stored_limit"
  if [ -x "$baseline" ]; then
    target "one core, stored: quarnex / landed build" \
      "$(ratio "$(med "quarnex stored 1 core")" "$(med "landed stored 1 core")")" 1.05
    target "one core, deflated: quarnex / landed build" \
      "$(ratio "$(med "quarnex zlib 1 core")" "$(med "landed zlib 1 core")")" 1.05
  fi
  local peak=0 label
  for label in "quarnex stored" "quarnex zlib" "quarnex-zlib-build zlib"; do
    peak=$(awk -v a="$peak" -v b="${memory[$label]}" 'BEGIN {print (b / 1024 > a) ? b / 1024 : a}')
  done
  target "peak memory, MiB" "$peak" 32
}

# --- Wine --------------------------------------------------------------------------------
# Which decoder a Windows .exe inflates with: ISA-L is linked in as an archive, so its
# isal_inflate is named in the program's symbols exactly when the program calls it (zlib is
# in every build).
exe_decoder() {  # .exe
  if grep -qa isal_inflate "$1"; then echo isal; else echo zlib; fi
}

# The Windows x64 builds under Wine on a corpus's deflated archive, in rounds of their own
# after the native ones (a Wine server left busy would slow the native tools): Wine started
# on the .exe with no argument (it prints its usage and exits), the zlib build and the
# ISA-L build, each with its time beyond that start-up.
measure_wine() {  # corpus letter
  local c=$1
  if [ "${BENCH_WINE:-1}" = 0 ]; then echo "(BENCH_WINE=0: no Wine rows)"; return; fi
  [ -z "$before_rev" ] || echo "(the Wine rows are not compared against $before_rev)"
  if ! command -v wine >/dev/null; then
    echo "(no wine: no Wine rows; \`make windows-tools\` installs it)"
    return
  fi
  local isal_exe="" zlib_exe=""
  if [ -x "$wine_exe_zlib" ]; then
    if [ "$(exe_decoder "$wine_exe_zlib")" = zlib ]; then
      zlib_exe=$wine_exe_zlib
    else
      echo "($wine_exe_zlib inflates with ISA-L, not zlib: not the zlib-build row)"
    fi
  fi
  if [ -x "$wine_exe" ]; then
    if [ "$(exe_decoder "$wine_exe")" = isal ]; then
      isal_exe=$wine_exe
    elif [ -z "$zlib_exe" ]; then
      zlib_exe=$wine_exe
    fi
  fi
  [ -n "$zlib_exe" ] || echo "(no zlib-built Windows x64 .exe at $wine_exe_zlib: no Wine zlib-build row; \`make bench-windows\` builds it)"
  if [ -z "$isal_exe" ]; then
    if [ -x "$wine_exe" ]; then
      echo "($wine_exe is built with zlib, not ISA-L: no Wine ISA-L row)"
    else
      echo "(no Windows x64 .exe at $wine_exe: no Wine ISA-L row; \`make bench-windows\` builds it)"
    fi
  fi
  if [ -z "$zlib_exe" ] && [ -z "$isal_exe" ]; then return; fi

  export WINEDEBUG=-all
  # A server that outlives each run by 20 s, so that every run finds it and Wine's own
  # services up (a cold start takes seconds); it leaves on its own once the rounds are over.
  # A server still running (one that leaves with its last program) is waited for first.
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  wineserver -p20 >/dev/null 2>&1 || true
  wineboot -i >/dev/null 2>&1 || true
  labels=()
  # With no argument the program prints its usage and exits with 1: anything else is Wine
  # failing to start it.
  tool "wine start-up" "wine '${zlib_exe:-$isal_exe}' || test \$? = 1"
  [ -z "$zlib_exe" ] || tool "wine quarnex zlib-build" "wine '$zlib_exe' '$work/$c-zlib.bfs'"
  [ -z "$isal_exe" ] || tool "wine quarnex ISA-L" "wine '$isal_exe' '$work/$c-zlib.bfs'"
  local label round wine_rounds=$rounds
  if [ "$c" = a ] && [ "$rounds" -gt 3 ]; then wine_rounds=3; fi
  wine_rounds=${BENCH_WINE_ROUNDS:-$wine_rounds}
  for label in "${labels[@]}"; do run_once "$label" >/dev/null; done  # warm-up
  for ((round = 0; round < wine_rounds; round++)); do
    for label in "${labels[@]}"; do times[$label]+="$(run_once "$label") "; done
  done
  if [ -n "${BENCH_VERBOSE:-}" ]; then
    for label in "${labels[@]}"; do echo "  $label: ${times[$label]}"; done
  fi

  local startup_ms ms fastest
  startup_ms=$(med "wine start-up")
  printf 'Under Wine (%s), corpus (%s), deflated; medians of %d rounds
' \
    "$(wine --version 2>/dev/null || echo wine)" "$c" "$wine_rounds"
  printf '%-26s %10s %8s %19s
' tool "median ms" "min ms" "beyond start-up ms"
  for label in "${labels[@]}"; do
    ms=$(med "$label")
    fastest=$(echo "${times[$label]}" | tr ' ' '\n' | awk 'NF' | sort -n | head -n 1)
    awk -v l="$label" -v ms="$ms" -v min="$fastest" -v s="$startup_ms" \
      'BEGIN {printf "%-26s %10.0f %8.0f %19s\n", l, ms, min, l == "wine start-up" ? "-" : sprintf("%.0f", ms - s)}'
    printf '%s\t%s\t%s\n' "$c" "$label" "$ms" >>"$results/medians.tsv"
  done
  if [ -n "$zlib_exe" ] && [ -n "$isal_exe" ]; then
    local value
    value=$(awk -v i="$(med "wine quarnex ISA-L")" -v z="$(med "wine quarnex zlib-build")" -v s="$startup_ms" \
      'BEGIN {printf "%.4f", (z - s > 0) ? (i - s) / (z - s) : 99}')
    if [ "$c" = b ]; then
      echo "targets under Wine, corpus ($c):" | tee -a "$results/targets.txt"
      target "Wine, deflated: ISA-L / zlib .exe beyond start-up" "$value" 0.55
    else
      echo "under Wine, corpus ($c) (many files: noisy, judged on (b)):" | tee -a "$results/targets.txt"
      figure "Wine, deflated: ISA-L / zlib .exe beyond start-up" "$value" "no target"
    fi
  fi
  # Not into the next corpus's rounds: wait for the server to leave.
  timeout 60 wineserver -w >/dev/null 2>&1 || true
}

measure_large_archive() {
  local big=$work/corpus-2g
  if [ ! -f "$work/2g-stored.bfs" ]; then
    rm -rf "$big" && mkdir -p "$big/big"
    for i in 1 2 3 4; do
      for f in "$work"/corpus-b/big/*; do ln -f "$f" "$big/big/$i-$(basename "$f")"; done
    done
    "$pack" "$big" "$work/2g-stored.bfs" stored >/dev/null
  fi
  fresh_out
  local kb
  kb=$(cd "$out" && /usr/bin/time -f %M "$quarnex" "$work/2g-stored.bfs" 2>&1 >/dev/null | tail -n 1)
  printf '\n2 GiB archive (%d bytes): quarnex peak memory %.1f MiB\n' \
    "$(stat -c %s "$work/2g-stored.bfs")" "$(awk -v kb="$kb" 'BEGIN {print kb / 1024}')"
  target "peak memory on the 2 GiB archive, MiB" "$(awk -v kb="$kb" 'BEGIN {print kb / 1024}')" 32
  if [ -n "$before_rev" ]; then
    fresh_out
    local before_kb
    before_kb=$(cd "$out" && /usr/bin/time -f %M "$before_quarnex" "$work/2g-stored.bfs" 2>&1 >/dev/null | tail -n 1)
    against_header "the 2 GiB archive: peak memory, MiB, one run each"
    against "quarnex stored" "$(awk -v kb="$kb" 'BEGIN {print kb / 1024}')" \
      "$(awk -v kb="$before_kb" 'BEGIN {print kb / 1024}')"
  fi
  rm -rf "$out"
}

# --- the views' memory ---------------------------------------------------------------------
# Peak memory of a run, -l, -t, -l --json and the library's entries() (examples/list) on
# archives whose tables are large beside their size: 10k, 100k and 1M tiny entries, and
# 300,000 records over 64 directory names and 1,536 file names of paths of about 4 KB.
# Targets: each view at most the archive's bytes (its tables, nearly all of it) + 32 MiB,
# and at most twice the run's peak.
peak_kb() {  # command... (run in $out, output dropped) -> KiB
  (cd "$out" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
}

# A view's peaks on one archive: the run, -l, -t, -l --json and entries(), in KiB.
view_peaks() {  # program, listing example, archive
  local run
  fresh_out
  run=$(peak_kb "$1" "$3")
  fresh_out
  echo "$run $(peak_kb "$1" -l "$3") $(peak_kb "$1" -t "$3") $(peak_kb "$1" -l --json "$3") $(peak_kb "$2" "$3")"
}

measure_views() {
  local archives=("tiny-10k:tiny 10000" "tiny-100k:tiny 100000" "tiny-1m:tiny 1000000"
    "shared-300k:shared 300000 64 1536")
  [ "$scale" = smoke ] && archives=("tiny-10k:tiny 10000" "shared-3k:shared 3000 4 768")
  local name_width=12 compared=()
  [ -z "$before_rev" ] || name_width=19
  printf '\nThe views: peak memory, MiB\n'
  printf "%-${name_width}s %10s %8s %8s %8s %10s %10s\n" archive "size MiB" run "-l" "-t" "-l --json" "entries()"
  local item name args file
  for item in "${archives[@]}"; do
    name=${item%%:*}
    args=${item#*:}
    file=$work/views-$name.bfs
    # shellcheck disable=SC2086  # the generator's arguments, word by word
    [ -f "$file" ] || "$views" "$file" $args
    local run list_kb test_kb json_kb entries_kb size_kb
    read -r run list_kb test_kb json_kb entries_kb <<<"$(view_peaks "$quarnex" "$list" "$file")"
    size_kb=$(($(stat -c %s "$file") / 1024))
    view_row "$name_width" "$name" "$size_kb" "$run" "$list_kb" "$test_kb" "$json_kb" "$entries_kb"
    if [ -n "$before_rev" ]; then
      local peaks view i=0
      read -r -a peaks <<<"$(view_peaks "$before_quarnex" "$before_list" "$file")"
      view_row "$name_width" "before $name" "$size_kb" "${peaks[@]}"
      for view in "$run:run" "$list_kb:-l" "$test_kb:-t" "$json_kb:-l --json" "$entries_kb:entries()"; do
        compared+=("$name ${view#*:}:${view%%:*}:${peaks[i]}")
        i=$((i + 1))
      done
    fi
    local most
    most=$(printf '%s\n' "$list_kb" "$test_kb" "$json_kb" "$entries_kb" | sort -n | tail -n 1)
    target "views on $name: peak - archive, MiB" "$(awk -v m="$most" -v s="$size_kb" 'BEGIN {print (m - s) / 1024}')" 32
    target "views on $name: peak / run's peak" "$(ratio "$most" "$run")" 2.00
  done
  if [ -n "$before_rev" ]; then
    against_header "the views: peak memory, MiB, one run each"
    local entry kb
    for entry in "${compared[@]}"; do
      kb=${entry#*:}
      against "${entry%%:*}" "$(awk -v kb="${kb%%:*}" 'BEGIN {print kb / 1024}')" \
        "$(awk -v kb="${kb#*:}" 'BEGIN {print kb / 1024}')"
    done
  fi
  rm -rf "$out"
}

# One row of the views' table (printed and kept in medians.tsv): width, name, the archive's
# size and the five peaks, in KiB.
view_row() {
  awk -v w="$1" -v n="$2" -v s="$3" -v r="$4" -v l="$5" -v t="$6" -v j="$7" -v e="$8" \
    'BEGIN {printf "%-" w "s %10.1f %8.1f %8.1f %8.1f %10.1f %10.1f\n", n, s / 1024, r / 1024, l / 1024, t / 1024, j / 1024, e / 1024}'
  printf 'views\t%s\t%s %s %s %s %s %s\n' "${@:2}" >>"$results/medians.tsv"
}

# --- run -----------------------------------------------------------------------------------
prepare_corpus_a
prepare_corpus_b
prepare_archives a
prepare_archives b
prepare_baseline
prepare_before
rm -f "$results/medians.tsv" "$results/targets.txt"
echo "quarnex benchmark ($scale): $(nproc) cores, $(uname -r), $(df -T "$work" | awk 'NR==2 {print $2}') at $work"
if [ -n "$before_rev" ]; then
  echo "against $before_rev ($before_dir): each row of this tree's binaries beside \"before <row>\";" \
    "the Wine rows and bench/bindings/run.sh are not compared"
fi
for corpus in ${BENCH_CORPORA:-a b}; do measure_corpus "$corpus"; done
[ "$scale" = smoke ] || [ -n "${BENCH_CORPORA:-}" ] || measure_large_archive
[ "${BENCH_VIEWS:-1}" = 0 ] || measure_views
rm -rf "$out"
"$here/chart.sh" "$results"
