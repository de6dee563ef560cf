#!/usr/bin/env bash
# Builds in Release, makes the benchmark pair if missing (under the build folder), runs every
# benchmark and prints one line per stage:
#   stage NAME ours_ms X reference_ms Y ratio R     (medians; ratio = ours / reference)
#   peak_rss_mb NAME X
# The repetitions of ours and of the reference run in random order, so that the load of a
# shared machine falls on both alike.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target make_bench_pair bench_pair bench_match bench_rectify bench_estimate bench_prior bench_memory bench_window plain_pipeline epilune-batch >/dev/null
export EPILUNE_BENCH_DATA="$PWD/build/bench-data"
mkdir -p "$EPILUNE_BENCH_DATA"
if [ ! -f "$EPILUNE_BENCH_DATA/right16.png" ] || [ ! -f "$EPILUNE_BENCH_DATA/pipe_right.jpg" ] ||
  [ ! -f "$EPILUNE_BENCH_DATA/pipe50_right.jpg" ]; then
  echo "making the 24-megapixel benchmark pairs..." >&2
  build/bin/make_bench_pair sample/left.jpg "$EPILUNE_BENCH_DATA" tests/data/aloe/aloeL.jpg tests/data/aloe/aloeR.jpg
fi
medians=$(mktemp)
for program in bench_pair bench_match bench_rectify bench_estimate bench_prior; do
  json=$(mktemp)
  build/bin/$program --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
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
done | tee "$medians"

# The whole pipeline: the batch program on a real 24-megapixel stereo pair (100 tags, t = 17;
# its disparities reach 700 px, so the horizontal range is wider than in the matching stage).
#   pipeline        against the sum of the reference stages of this run
#   pipeline_cold   against a whole process of plain OpenCV doing the same job (plain_pipeline full)
#   pipeline_floor  the same against plain OpenCV doing only load, warp and write
#   pipeline_cpu    the CPU time (user and system, every thread) of the whole process against
#                   that of plain_pipeline full
#   pipeline_both   the batch program with "Both images" (both photos turned, both written)
#                   against plain OpenCV turning and writing both (plain_pipeline both); the
#                   line after it compares that run with our right-image-only run
#   pipeline_cold_50mp  pipeline_cold on the same pair enlarged to 50 megapixels, with the peak
#                   memory of both programs
# Every run is a fresh process; ours and the two references take turns.
settings=$(mktemp --suffix=.ini)
printf 'control_point_count=100\ntemplate_half_size=17\nsearch_range_x=720\nsearch_range_y=64\npyramid_search=true\nmatch_gray=false\n' > "$settings"
outdir=$(mktemp -d)
python3 - "$medians" "$settings" "$outdir" <<'PY'
import subprocess, sys, time, os
medians, settings, outdir = sys.argv[1:4]
ref = {}
for line in open(medians):
    f = line.split()
    ref[f[1]] = float(f[5])
reference = sum(ref.get(k, 0.0) for k in ("load", "pyramid", "match_pyramid_color", "warp", "save_png16"))
data = os.environ["EPILUNE_BENCH_DATA"]
left, right = data + "/pipe_left.jpg", data + "/pipe_right.jpg"

def timed(command, **kw):
    """Wall time in ms, CPU time (user and system, all threads) in ms and peak resident memory
    in MB of one process."""
    start = time.monotonic()
    child = subprocess.Popen(command, **kw)
    _, _, usage = os.wait4(child.pid, 0)
    child.returncode = 0
    return (time.monotonic() - start) * 1000, (usage.ru_utime + usage.ru_stime) * 1000, usage.ru_maxrss / 1024

both_settings = settings + ".both.ini"
with open(settings) as src, open(both_settings, "w") as dst:
    dst.write(src.read() + "rectification_model=1\n")
ours, full, floor, ours_cpu, full_cpu, ours_both, plain_both = [], [], [], [], [], [], []
ours50, full50 = [], []
peak = peak50 = plain_peak50 = 0.0
left50, right50 = data + "/pipe50_left.jpg", data + "/pipe50_right.jpg"
for _ in range(int(os.environ.get("PIPELINE_RUNS", "3"))):
    for f in os.listdir(outdir):
        os.remove(os.path.join(outdir, f))
    ms, cpu, rss = timed(["build/bin/epilune-batch", left, right, "--settings", settings, "--out", outdir,
                          "--format", "png", "--quiet"], env=dict(os.environ, XDG_CONFIG_HOME=outdir))
    ours.append(ms)
    ours_cpu.append(cpu)
    peak = max(peak, rss)
    if not any(f.endswith(".png") for f in os.listdir(outdir)):
        print("pipeline: the batch program wrote nothing", file=sys.stderr)
    ms, cpu, _ = timed(["build/bin/plain_pipeline", "full", left, right, outdir + "/plain_full.png"])
    full.append(ms)
    full_cpu.append(cpu)
    floor.append(timed(["build/bin/plain_pipeline", "floor", left, right, outdir + "/plain_floor.png"])[0])
    ours_both.append(timed(["build/bin/epilune-batch", left, right, "--settings", both_settings, "--out", outdir,
                            "--format", "png", "--quiet"], env=dict(os.environ, XDG_CONFIG_HOME=outdir))[0])
    plain_both.append(timed(["build/bin/plain_pipeline", "both", left, right, outdir + "/plain_both.png"])[0])
    ms, _, rss = timed(["build/bin/epilune-batch", left50, right50, "--settings", settings, "--out", outdir,
                        "--format", "png", "--quiet"], env=dict(os.environ, XDG_CONFIG_HOME=outdir))
    ours50.append(ms)
    peak50 = max(peak50, rss)
    ms, _, rss = timed(["build/bin/plain_pipeline", "full", left50, right50, outdir + "/plain_full50.png"])
    full50.append(ms)
    plain_peak50 = max(plain_peak50, rss)
median = lambda v: sorted(v)[len(v) // 2]
o = median(ours)
if reference > 0:
    print(f"stage pipeline ours_ms {o:.1f} reference_ms {reference:.1f} ratio {o / reference:.2f}")
print(f"stage pipeline_cold ours_ms {o:.1f} reference_ms {median(full):.1f} ratio {o / median(full):.2f}")
print(f"stage pipeline_floor ours_ms {o:.1f} reference_ms {median(floor):.1f} ratio {o / median(floor):.2f}")
# What a user running many pairs at once pays: the CPU time of the whole process, all threads.
oc = median(ours_cpu)
print(f"stage pipeline_cpu ours_ms {oc:.1f} reference_ms {median(full_cpu):.1f} ratio {oc / median(full_cpu):.2f}")
print(f"peak_rss_mb pipeline {peak:.1f}")
ob = median(ours_both)
print(f"stage pipeline_both ours_ms {ob:.1f} reference_ms {median(plain_both):.1f} ratio {ob / median(plain_both):.2f}")
print(f"stage pipeline_both_against_right_only ours_ms {ob:.1f} reference_ms {o:.1f} ratio {ob / o:.2f}")
o50 = median(ours50)
print(f"stage pipeline_cold_50mp ours_ms {o50:.1f} reference_ms {median(full50):.1f} ratio {o50 / median(full50):.2f}")
print(f"peak_rss_mb pipeline_50mp {peak50:.1f} reference {plain_peak50:.1f} ratio {peak50 / plain_peak50:.2f}")
os.remove(both_settings)
PY
rm -rf "$medians" "$settings" "$outdir"
build/bin/bench_memory | grep '^peak_rss_mb\|^need_mb'
# The window: the pair on the screen against decoding it, and its memory once rectified.
window_home=$(mktemp -d)
XDG_CONFIG_HOME="$window_home" xvfb-run -a -s "-screen 0 1600x1200x24" build/bin/bench_window "${REPETITIONS:-5}" 2>/dev/null |
  grep '^stage\|^peak_rss_mb' || echo "show_pair: the window benchmark failed" >&2
rm -rf "$window_home"
