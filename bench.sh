#!/usr/bin/env bash
# Builds in Release, makes the benchmark pair if missing (under the build folder), runs every
# benchmark and prints one line per stage:
#   stage NAME ours_ms X reference_ms Y ratio R     (medians; ratio = ours / reference)
#   peak_rss_mb NAME X
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target make_bench_pair bench_pair bench_match bench_rectify bench_memory >/dev/null
export EPILUNE_BENCH_DATA="$PWD/build/bench-data"
mkdir -p "$EPILUNE_BENCH_DATA"
if [ ! -f "$EPILUNE_BENCH_DATA/right16.png" ]; then
  echo "making the 24-megapixel benchmark pair..." >&2
  build/bin/make_bench_pair sample/left.jpg "$EPILUNE_BENCH_DATA"
fi
for program in bench_pair bench_match bench_rectify; do
  json=$(mktemp)
  build/bin/$program --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_format=json > "$json" 2>/dev/null
  python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
med = {}
for r in runs:
    if r.get("aggregate_name") == "median":
        stage, who = r["run_name"].split("/")[:2]
        med.setdefault(stage, {})[who] = r["real_time"]
for stage, t in med.items():
    if "ours" in t and "reference" in t:
        print(f"stage {stage} ours_ms {t['ours']:.1f} reference_ms {t['reference']:.1f} ratio {t['ours'] / t['reference']:.2f}")
PY
  rm -f "$json"
done
build/bin/bench_memory | grep '^peak_rss_mb\|^need_mb'
