#!/usr/bin/env bash
# The README's way of spreading a list of pairs over several machines, run on this one:
# GNU parallel with --sshlogin : (the local computer) runs epilune-batch on one shard of the
# list each, and jq merges the shards' reports into one.
# Arguments: the folder of epilune-batch, the folder of the test data.
set -euo pipefail
bin=$(cd "$1" && pwd)
data=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH"
export HOME="$work"  # parallel keeps its notes under ~/.parallel
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Three small pairs, one of them a stereo file of its own, in a list with a comment.
for n in 1 2; do
  convert "$data/aloe/aloeL.jpg" -resize 40% "p${n}_left.jpg"
  convert "$data/aloe/aloeR.jpg" -resize 40% "p${n}_right.jpg"
done
convert p1_right.jpg p1_left.jpg +append p3.jpg && mv p3.jpg p3_cross.jps
printf '# pairs of the night\np1_left.jpg p1_right.jpg\np2_left.jpg\tp2_right.jpg\np3_cross.jps\n' > pairs.txt
printf 'control_point_count=60\n' > few.ini

# As README.md gives it: the list without comments in shards, one job per shard.
grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' pairs.txt > all.txt
split -n l/2 -d --additional-suffix=.txt all.txt shard_
[ -f shard_00.txt ] && [ -f shard_01.txt ] || fail "split made no shards"
status=0
parallel --sshlogin : --workdir . \
  epilune-batch --pairs {} --settings few.ini --report {.}.json --quiet ::: shard_*.txt || status=$?
[ "$status" = 0 ] || fail "parallel ended with status $status"
jq -s '{program: .[0].program, pairs: [.[].pairs[]]}' shard_*.json > report.json

[ "$(jq '.pairs | length' report.json)" = 3 ] || fail "the merged report does not hold three pairs"
[ "$(jq '[.pairs[] | select(.ok)] | length' report.json)" = 3 ] || fail "not every pair was rectified"
[ "$(jq -r '.pairs[0].left' report.json)" = "$work/p1_left.jpg" ] || fail "the pairs are not in the order of the list"
[ "$(jq -r '.pairs[2].one_file' report.json)" = true ] || fail "the stereo file is not a pair of one file"
for f in p1_right_rectified.jpg p2_right_rectified.jpg p3_cross_rectified.jpg; do
  [ -s "$f" ] || fail "$f was not written"
done
echo "three pairs over two shards, one report"
