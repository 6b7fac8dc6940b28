#!/bin/sh
# Builds the benchmarks in Release, runs them, and prints one table: for
# each song and phase the time, the bytes per second, the ratios to the two
# floors of the same song, and what the phase wrote; then the targets, and
# the peak memory of whole runs of the real zelt2 program on each song.
#
#   bench/run.sh [--quick] [extra zelt2_bench flags]
#
# --quick builds the large and adversarial songs with tracks of a quarter of
# the size and measures for less time. A large real song is measured beside
# the generated ones when there is one: big36_from_mrf_test.rcp in the folder
# of real songs that ZELT2_REAL_SONGS names (default: examples/), or the song
# that REAL_SONG names (kept as the older name of this choice). It is read in
# place, never copied into the repository.
# BUILD_DIR (default build-bench) and JOBS (default 4) steer the build.
# REPS (default 3) repetitions of every benchmark run interleaved in random
# order, so that a slower spell of a shared machine falls on all of them
# alike; the table shows the median of each.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
jobs=${JOBS:-4}
real=${REAL_SONG:-${ZELT2_REAL_SONGS:-$root/examples}/big36_from_mrf_test.rcp}
quick=""
if [ "${1:-}" = "--quick" ]; then
  quick="--quick"
  shift
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELT2_BENCH=ON -DZELT2_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target zelt2 zelt2_bench zelt2_bench_songs -j"$jobs" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/zelt2-run-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

realflag=""
if [ -r "$real" ]; then realflag="--real=$real"; fi

reps=${REPS:-3}
# The benchmarks in the order they are made, for the table.
"$build/bench/zelt2_bench" $quick $realflag --benchmark_list_tests=true "$@" >"$work/names.txt"
"$build/bench/zelt2_bench" $quick $realflag --benchmark_format=json \
  --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$work/bench.json" --benchmark_out_format=json "$@" >/dev/null 2>"$work/bench.err" || {
  cat "$work/bench.err" >&2
  exit 1
}

# Whole runs of the real program: peak memory (maximum resident set) of the
# default run and of a run with every phase, on a fresh copy of each song.
# The resident set also holds the program's code pages that a run happens to
# touch, and it scatters by some 100 KiB from run to run on its own: each
# run is made three times and the smallest figure kept.
mkdir "$work/songs"
"$build/bench/zelt2_bench_songs" "$work/songs" $quick >/dev/null
if [ -r "$real" ]; then cp "$real" "$work/songs/big36_real.rcp"; fi
zelt2="$build/zelt2"
: >"$work/memory.txt"
peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
elapsed() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1"; }
# The command line takes "/" for an option, as "-" is: the runs name their
# files relative to the working directory.
cd "$work"
for song in songs/*.rcp; do
  name=$(basename "$song" .rcp)
  [ "$name" = zeronest ] && continue
  tracks=$(od -An -tu1 -j486 -N1 "$song" | tr -d ' ')
  [ "$tracks" = 36 ] || tracks=18
  expand=""
  [ "$tracks" = 18 ] && expand="-36"
  kb1=""
  kb2=""
  for round in 1 2 3; do
    cp "$song" a.rcp
    /usr/bin/time -v "$zelt2" a.rcp >/dev/null 2>"$work/time1.txt" || true
    cp "$song" b.rcp
    # A reserve too long for its 16-bit length is refused with an error;
    # such a song runs again without part file and install.
    if ! /usr/bin/time -v "$zelt2" b.rcp,b.prt,b.txt "-S$tracks" -P1 -C -88 -X $expand \
      >/dev/null 2>"$work/time2.txt"; then
      cp "$song" b.rcp
      /usr/bin/time -v "$zelt2" b.rcp,,b.txt -P1 -C -88 -X $expand >/dev/null 2>"$work/time2.txt" || true
    fi
    k1=$(peak "$work/time1.txt")
    k2=$(peak "$work/time2.txt")
    if [ -z "$kb1" ] || [ "$k1" -lt "$kb1" ]; then kb1=$k1; s1=$(elapsed "$work/time1.txt"); fi
    if [ -z "$kb2" ] || [ "$k2" -lt "$kb2" ]; then kb2=$k2; s2=$(elapsed "$work/time2.txt"); fi
  done
  echo "$name $(wc -c <"$song") $kb1 $kb2 $s1 $s2" >>"$work/memory.txt"
done

# A song whose walk takes no time inside five nested repeats of 255: the
# counting must end it in reasonable time (limit: 60 s).
probe_start=$(date +%s)
if timeout 60 "$zelt2" songs/zeronest.rcp >/dev/null 2>&1; then probe="ends"; else probe="did not end (exit $?)"; fi
probe_time=$(( $(date +%s) - probe_start ))
echo "zeronest: $probe after ${probe_time} s" >"$work/probe.txt"

python3 - "$work/bench.json" "$work/memory.txt" "$work/probe.txt" "$work/names.txt" <<'EOF'
import json, sys

bench = json.load(open(sys.argv[1]))
rows = {}
order = []
times = {}
for b in bench["benchmarks"]:
    if b.get("run_type") == "aggregate":
        continue
    phase, song = b["name"].split("/")[:2]
    if song not in order:
        order.append(song)
    ms = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
    times.setdefault((song, phase), []).append(ms)
    rows[(song, phase)] = dict(ms=ms, error=b.get("error_message"), **{
        k: b.get(k, 0) for k in ("bytes_per_second", "written_per_byte", "bytes_per_write",
                                 "read_per_byte", "song_bytes", "slots")})
# The interleaved runs come in random order: the table keeps the order in
# which the benchmarks are made.
made = [tuple(line.strip().split("/")[:2]) for line in open(sys.argv[4]) if "/" in line]
rank = {(song, phase): i for i, (phase, song) in enumerate(made)}
order.sort(key=lambda song: min((rank.get((song, p), len(rank)) for (s, p) in rows if s == song)))
rows = dict(sorted(rows.items(), key=lambda kv: rank.get(kv[0], len(rank))))
# The median of the repetitions, and the throughput at that time.
for key, ms in times.items():
    ms.sort()
    median = ms[len(ms) // 2] if len(ms) % 2 else (ms[len(ms) // 2 - 1] + ms[len(ms) // 2]) / 2
    r = rows[key]
    if r["ms"] > 0:
        r["bytes_per_second"] *= r["ms"] / median
    r["ms"] = median

def fmt_ms(ms):
    return f"{ms:.3f}" if ms < 10 else f"{ms:.1f}"

print("| song | phase | ms | MB/s | x read | x 16 streams | read/byte | written/byte | bytes/write |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
for song in order:
    floor1 = rows.get((song, "floor_read"))
    floor16 = rows.get((song, "floor_stream16"))
    for (s, phase), r in rows.items():
        if s != song:
            continue
        if r["error"]:
            print(f"| {song} | {phase} | refused: {r['error'].split(': ', 1)[-1]} | | | | | | |")
            continue
        x1 = r["ms"] / floor1["ms"] if floor1 else 0
        x16 = r["ms"] / floor16["ms"] if floor16 else 0
        mbs = r["bytes_per_second"] / 1e6
        wpb = f"{r['written_per_byte']:.2f}" if r["written_per_byte"] else ""
        bpw = f"{r['bytes_per_write']:.0f}" if r["bytes_per_write"] else ""
        print(f"| {song} | {phase} | {fmt_ms(r['ms'])} | {mbs:.1f} | {x1:.1f} | {x16:.2f} | "
              f"{r['read_per_byte']:.1f} | {wpb} | {bpw} |")

print()
print("Targets")
def get(song, phase):
    r = rows.get((song, phase))
    return r["ms"] if r and not r["error"] else None
large = get("large", "count")
f16 = get("large", "floor_stream16")
if large and f16:
    verdict = "met" if large <= 2 * f16 else "MISSED"
    print(f"- counting the large song: {large:.1f} ms = {large / f16:.2f} x the 16 stream reads "
          f"(target at most 2): {verdict}")
size_large = rows[("large", "count")]["song_bytes"] if ("large", "count") in rows else 0
for phase in ("count", "run_default"):
    base = get("large", phase)
    if not base:
        continue
    for song in ("lookahead", "shortrepeat", "deepnest", "jumpchain"):
        t = get(song, phase)
        if t is None:
            continue
        size = rows[(song, phase)]["song_bytes"]
        # The large song scaled to this song's size.
        same = base * size / size_large
        ratio = t / same
        verdict = "met" if ratio <= 10 else "MISSED"
        print(f"- {phase} {song} ({size / 1e3:.0f} KB): {t:.1f} ms = {ratio:.1f} x the large song "
              f"of the same size (target at most 10): {verdict}")
for song in order:
    for phase in ("install", "cutoff", "sc88", "xg", "rewrite_xg", "expand", "run_all"):
        r = rows.get((song, phase))
        if r and not r["error"] and song in ("large", "big36_real"):
            print(f"- {phase} on {song}: writes {r['written_per_byte']:.2f} bytes per song byte, "
                  f"{r['bytes_per_write']:.0f} bytes per write")

print()
print("Whole runs of zelt2: peak memory (maximum resident set)")
print()
print("| song | bytes | default run KiB | every phase KiB | default run time | every phase time |")
print("|---|---:|---:|---:|---:|---:|")
mem = {}
for line in open(sys.argv[2]):
    parts = line.split()
    if len(parts) < 4:
        continue
    name, size, kb1, kb2 = parts[:4]
    t1, t2 = (parts[4:6] + ["", ""])[:2]
    mem[name] = (int(kb1), int(kb2))
    print(f"| {name} | {size} | {kb1} | {kb2} | {t1} | {t2} |")
if "tiny" in mem and "large" in mem:
    for i, what in enumerate(("default run", "every phase")):
        d = mem["large"][i] - mem["tiny"][i]
        verdict = "met" if abs(d) <= 256 else "MISSED"
        print(f"- peak memory, {what}: large - tiny = {d} KiB (target within 256): {verdict}")
print()
print("Probe: " + open(sys.argv[3]).read().strip())
EOF
