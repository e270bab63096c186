#!/usr/bin/env bash
# Draws the medians of a benchmark run (RESULTS/medians.tsv: corpus, tool, ms) as bars of
# ratios: stored rows against cp -r, deflated rows against bsdtar; writes RESULTS/ratios.svg.
#   bench/chart.sh [RESULTS]          (default bench/results)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
results=${1:-$here/results}
command -v gnuplot >/dev/null || { echo "(no gnuplot: no chart)"; exit 0; }

# unzip and the Wine rows are left out: at 4 to 15 times it would flatten every other bar (the
# tables have them). So are the before build's twins (BENCH_BEFORE), which have their own
# section in the tables.
awk -F '\t' '
  { ms[$1, $2] = $3; if (!(($2) in seen)) { seen[$2] = 1; order[++n] = $2 } }
  END {
    for (i = 1; i <= n; i++) {
      t = order[i]; ref = (t ~ /stored|cp -r/) ? "cp -r" : "bsdtar zlib zip"
      if (t == "cp -r" || t == "bsdtar zlib zip" || t ~ /^unzip/ || t ~ /^wine/ || t ~ /^before /) continue
      printf "\"%s\"\t%s\t%s\n", t, (ms["a", ref] > 0 && ms["a", t] > 0) ? ms["a", t] / ms["a", ref] : "NaN",
        (ms["b", ref] > 0 && ms["b", t] > 0) ? ms["b", t] / ms["b", ref] : "NaN"
    }
  }' "$results/medians.tsv" >"$results/ratios.tsv"

rows=$(wc -l <"$results/ratios.tsv")
gnuplot <<GNUPLOT
set terminal svg size 900,$((140 + rows * 44)) font "sans,12" background "white"
set output "$results/ratios.svg"
set title "Time as a ratio, lower is faster: stored rows against cp -r, deflated against bsdtar (medians)"
set style fill solid 0.85 border -1
set datafile separator "\t"
set yrange [$((rows * 3)):-1]
set xrange [0:*]
set ytics nomirror scale 0
set xtics nomirror
set grid xtics
set key bottom right
set arrow from first 1, graph 0 to first 1, graph 1 nohead dashtype 2 lc rgb "#555555"
file = "$results/ratios.tsv"
plot file using (\$2 / 2):(\$0 * 3):(\$2 / 2):(0.45) with boxxyerror lc rgb "#3a78b5" \
       title "corpus (a): many files", \
     file using (\$3 / 2):(\$0 * 3 + 1):(\$3 / 2):(0.45) with boxxyerror lc rgb "#e0892f" \
       title "corpus (b): large files", \
     file using (\$2):(\$0 * 3):(sprintf(" %.2f", \$2)) with labels left font ",10" notitle, \
     file using (\$3):(\$0 * 3 + 1):(sprintf(" %.2f", \$3)) with labels left font ",10" notitle, \
     file using (0):(\$0 * 3 + 0.5):ytic(1) with dots lc rgb "white" notitle
GNUPLOT
echo "chart: $results/ratios.svg"
