# The set-up both differential scripts share, sourced by them with root,
# targets (the programs and makers to build) and label (of the scratch
# folder) set: checks BEFORE, builds AFTER_DIR ($1) when it is not given,
# and gathers the songs in $songs: real/ (examples/ and the real songs of
# ZELT2_REAL_SONGS, when set), bench/ (the benchmark songs, quick sizes) and
# random/ (300 generated songs of mixed sizes). Sets before, after, makers,
# work (removed on exit) and songs.

if [ -z "${BEFORE:-}" ]; then
  echo "BEFORE names the build folder of the programs to compare with" >&2
  exit 2
fi
before=$(cd "$BEFORE" && pwd)
if [ -n "${1:-}" ]; then
  after=$(cd "$1" && pwd)
else
  after=${BUILD_DIR:-$root/build-diff}
  cmake -S "$root" -B "$after" -DCMAKE_BUILD_TYPE=Release -DZELT2_BENCH=ON -DZELT2_TESTS=OFF >/dev/null
  # shellcheck disable=SC2086 # the targets are split on purpose
  cmake --build "$after" --target $targets -j"${JOBS:-6}" >/dev/null
fi
makers=${MAKERS:-$after/bench}

work=$(mktemp -d "${TMPDIR:-/tmp}/zelt2-$label-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
songs="$work/songs"
mkdir -p "$songs/real" "$songs/bench" "$songs/random"
cp "$root"/examples/*.rcp "$songs/real/"
if [ -n "${ZELT2_REAL_SONGS:-}" ]; then
  for f in "$ZELT2_REAL_SONGS"/*; do
    [ -f "$f" ] && cp "$f" "$songs/real/"
  done
fi
"$makers/zelt2_bench_songs" "$songs/bench" --quick >/dev/null
"$makers/zelt2_bench_collection" "$songs/random" 300 >/dev/null
