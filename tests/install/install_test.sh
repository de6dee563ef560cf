#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses what was installed, as a user of the package
# would: the links in bin, the batch program on the installed sample pair, the window started
# from the installed tree, and the desktop entry, icon and help collections in their places.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
fail() { echo "FAILED: $*" >&2; exit 1; }
for f in bin/epilune bin/epilune-batch lib/epilune/epilune lib/epilune/epilune-batch \
         lib/epilune/sample/rig_left.jpg lib/epilune/sample/rig_right.jpg \
         lib/epilune/epilune_en_index.qhc lib/epilune/epilune_jp_index.qhc \
         share/applications/epilune.desktop share/icons/hicolor/256x256/apps/epilune.png \
         share/mime/packages/epilune-mime.xml share/doc/epilune/copyright share/doc/epilune/changelog.gz; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
grep -q '^License: Apache-2.0$' "$prefix/share/doc/epilune/copyright" ||
  fail "the copyright file does not give the sample photos' licence"
zcat "$prefix/share/doc/epilune/changelog.gz" | head -1 | grep -q '^epilune (' ||
  fail "the changelog is not a Debian changelog"
grep -q '^Exec=epilune %F$' "$prefix/share/applications/epilune.desktop" ||
  fail "the desktop entry does not start epilune with the files chosen"
grep -q '^MimeType=.*image/x-mpo;' "$prefix/share/applications/epilune.desktop" ||
  fail "the desktop entry does not offer to open MPO files"

out="$(mktemp -d)"
trap 'rm -rf "$prefix" "$out"' EXIT
# The sample rig's lenses bend its rows: it rectifies soundly with the lens corrected.
printf 'rectification_model=2\n' > "$out/lens.ini"
(cd / && "$prefix/bin/epilune-batch" --quiet --out "$out" --settings "$out/lens.ini" \
   "$prefix/lib/epilune/sample/rig_left.jpg" "$prefix/lib/epilune/sample/rig_right.jpg") \
  || fail "the installed batch program did not rectify the installed sample pair"
[ -s "$out/rig_right_rectified.jpg" ] || fail "no rectified image written"

# The window from the installed tree: it starts, finds its samples beside itself and stays up.
home="$(mktemp -d)"
trap 'rm -rf "$prefix" "$out" "$home"' EXIT
(cd / && HOME="$home" "$prefix/bin/epilune" --verbose > "$out/window.log" 2>&1) &
pid=$!
# Up once it has printed its start-up lines (with --verbose) and its window is on the display; a window that
# ends first, or is not there within a minute, fails.
up() {
  grep -q "Maximum Number of Threads" "$out/window.log" && xwininfo -root -tree 2> /dev/null | grep -q "Epilune"
}
for _ in $(seq 600); do
  up && break
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.1
done
up || { cat "$out/window.log" >&2; fail "the installed window never showed"; }
kill -0 "$pid" 2> /dev/null || { cat "$out/window.log" >&2; fail "the installed window did not stay up"; }
kill "$pid"
wait "$pid" 2> /dev/null || true
grep -q "Number of Available Processors" "$out/window.log" || fail "the installed window printed no start-up lines"
echo "installed tree works"
