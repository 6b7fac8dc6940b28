#!/bin/sh
# Whole runs of zelt2 as a user meets them: each command runs as a process
# N times (zelt2_process_bench: fork, exec, wait4), page cache warm, and the
# table gives the median CPU time (user + system) and wall time, with the
# targets and their verdicts.
#
#   bench/process_bench.sh [--quick]
#
# Commands: the default analysis of the real big36 song (-T, and with the
# console map), start-up on a 2 KB real song, every rewriting phase on a
# fresh copy of big36 (copied before each run, outside the timing), and the
# default run on the other real songs and on the generated benchmark songs
# (adversarial ones included). --quick leaves the generated songs out.
#
# ZELT2 names the program measured (default: the Release build of this
# tree in BUILD_DIR, default build-bench). BEFORE names a second zelt2 (an
# older build): both then run in the same rounds, taking turns, so that a
# slow spell of a shared machine falls on both, and the table shows both.
# RUNS (default 30) timed runs per command and program, RUNS_SONGS (default
# 10) for the generated songs, spread over ROUNDS (default 3) rounds.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
jobs=${JOBS:-4}
# ZELT2_REAL_SONGS names the folder of the real songs (REAL_SONGS, its older
# name, still works); it must hold big36_from_mrf_test.rcp and
# sc-d88c922_test.rcp.
realdir=${ZELT2_REAL_SONGS:-${REAL_SONGS:-$root/examples}}
big="$realdir/big36_from_mrf_test.rcp"
small="$realdir/sc-d88c922_test.rcp"
quick=""
if [ "${1:-}" = "--quick" ]; then quick=1; fi
runs=${RUNS:-30}
runs_songs=${RUNS_SONGS:-10}
rounds=${ROUNDS:-3}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELT2_BENCH=ON -DZELT2_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target zelt2 zelt2_process_bench zelt2_bench_songs zelt2_empty_process \
  -j"$jobs" >/dev/null
harness="$build/bench/zelt2_process_bench"
after=$(readlink -f "${ZELT2:-$build/zelt2}")
before=""
if [ -n "${BEFORE:-}" ]; then before=$(readlink -f "$BEFORE"); fi

for song in "$big" "$small"; do
  if [ ! -r "$song" ]; then
    echo "missing $song (ZELT2_REAL_SONGS names the folder of the real songs)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zelt2-process-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/songs"
# Both programs are timed as copies made the same way: a file just written
# by the linker starts measurably slower than a copy of it (how its pages
# sit in the page cache), which would favour whichever was built earlier.
mkdir "$work/programs"
cp "$after" "$work/programs/after"
after="$work/programs/after"
if [ -n "$before" ]; then
  cp "$before" "$work/programs/before"
  before="$work/programs/before"
fi
cp "$big" "$work/songs/BIG.RCP"
cp "$small" "$work/songs/SMALL.RCP"
for song in "$realdir"/*.rcp; do
  case $song in "$big" | "$small") continue ;; esac
  cp "$song" "$work/songs/$(basename "$song" .rcp).rcp"
done
if [ -z "$quick" ]; then
  mkdir "$work/gen"
  "$build/bench/zelt2_bench_songs" "$work/gen" >/dev/null
  for song in "$work"/gen/*.rcp; do
    # zeronest is the probe of bench/run.sh, not a song to time.
    case $(basename "$song") in zeronest.rcp) continue ;; esac
    cp "$song" "$work/songs/gen_$(basename "$song")"
  done
fi

# One command a line: label, runs, fresh copy (SOURCE:COPY or -), arguments.
# The runs take place in $work/songs; the songs are named relative to it.
{
  echo "default_T $runs - BIG,BIG.PRT,BIG.TXT -T"
  echo "default_map $runs - BIG,BIG.PRT,BIG.TXT"
  echo "startup_2k $runs - SMALL,SMALL.PRT,SMALL.TXT -T"
  echo "every_phase $runs BIG.RCP:F.RCP F,F.PRT,F.TXT -S -P1 -C -88 -X"
  echo "every_phase_noP $runs BIG.RCP:F.RCP F,F.PRT,F.TXT -S -C -88 -X"
  # The same outputs without the rewrites: what the every-phase run writes
  # besides the song.
  echo "analysis_P1 $runs BIG.RCP:F.RCP F,F.PRT,F.TXT -P1"
  for song in "$work"/songs/*.rcp; do
    name=$(basename "$song" .rcp)
    case $name in BIG | SMALL | F) continue ;; esac
    n=$runs
    case $name in gen_*) n=$runs_songs ;; esac
    echo "song_$name $n - $name.rcp,$name.prt,$name.txt"
  done
} >"$work/commands.txt"

# Every command, every round, each program in turn.
cd "$work/songs"
: >"$work/results.txt"
round=1
while [ "$round" -le "$rounds" ]; do
  while read -r label n fresh args; do
    per=$(((n + rounds - 1) / rounds))
    for program in $before $after; do
      which=after
      [ "$program" = "$after" ] || which=before
      freshflag=""
      [ "$fresh" = "-" ] || freshflag="--fresh=$fresh"
      # shellcheck disable=SC2086 # the arguments are split on purpose
      "$harness" --raw --runs="$per" --warmup=2 $freshflag --label="$label" -- "$program" $args |
        sed "s/^/$which /" >>"$work/results.txt"
    done
  done <"$work/commands.txt"
  round=$((round + 1))
done

# The floor: a program that does nothing, linked as zelt2 is.
"$harness" --raw --runs="$runs" --warmup=2 --label=floor_empty -- "$build/bench/zelt2_empty_process" |
  sed "s/^/floor /" >>"$work/results.txt"

strace_counts=""
if command -v strace >/dev/null 2>&1; then
  cp BIG.RCP F.RCP
  # -y names the file behind each descriptor: the flush of the new song and
  # that of its folder, which makes the rename durable, are told apart.
  strace -f -y -e trace=fsync,fdatasync,rename,renameat,renameat2 -o "$work/strace.txt" \
    "$after" F,F.PRT,F.TXT -S -P1 -C -88 -X >/dev/null 2>&1 || true
  strace_counts="$work/strace.txt"
fi

python3 - "$work/results.txt" "$(wc -c <BIG.RCP)" "${strace_counts:-none}" "$before" <<'EOF'
import sys

results, song_bytes, strace_file, before = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
samples = {}   # (which, label) -> [(cpu, wall)]
summary = {}   # (which, label) -> dict of the last summary line
order = []
floor = []
for line in open(results):
    parts = line.split()
    which = parts[0]
    if which == "floor":
        if parts[1] == "sample":
            floor.append(float(parts[2]))
        continue
    if parts[1] == "sample":
        pending = samples.setdefault((which, "?"), [])
        pending.append((float(parts[2]), float(parts[3])))
        continue
    fields = dict(p.split("=", 1) for p in parts[1:])
    label = fields["label"]
    if label not in order:
        order.append(label)
    got = samples.pop((which, "?"), [])
    samples.setdefault((which, label), []).extend(got)
    summary[(which, label)] = fields

def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2

def cpu(which, label):
    return median([c for c, _ in samples[(which, label)]])

def wall(which, label):
    return median([w for _, w in samples[(which, label)]])

whiches = ["before", "after"] if before else ["after"]
head = "| command | runs |"
rule = "|---|---:|"
for w in whiches:
    head += f" {w} CPU ms | {w} wall ms |"
    rule += "---:|---:|"
if before:
    head += " after / before |"
    rule += "---:|"
print(head)
print(rule)
names = {
    "default_T": "`zelt2 BIG,BIG.PRT,BIG.TXT -T` (big36)",
    "default_map": "`zelt2 BIG,BIG.PRT,BIG.TXT` (big36, console map)",
    "startup_2k": "`zelt2 SMALL,SMALL.PRT,SMALL.TXT -T` (2 KB song)",
    "every_phase": "`zelt2 F,F.PRT,F.TXT -S -P1 -C -88 -X` (fresh big36)",
    "every_phase_noP": "`zelt2 F,F.PRT,F.TXT -S -C -88 -X` (fresh big36)",
    "analysis_P1": "`zelt2 F,F.PRT,F.TXT -P1` (fresh big36, no rewrite)",
}
for label in order:
    n = len(samples[(whiches[-1], label)])
    row = f"| {names.get(label, label.replace('song_', ''))} | {n} |"
    for w in whiches:
        row += f" {cpu(w, label):.2f} | {wall(w, label):.2f} |"
    if before:
        row += f" {cpu('after', label) / cpu('before', label):.2f} |"
    print(row)

print()
print(f"Floor: a program that does nothing, linked as zelt2 is: {median(floor):.2f} ms CPU "
      f"({len(floor)} runs)")
print()
print("Targets (the reference converter's figures are those measured for the targets on this "
      "machine: 16 ms for big36, 1.2 ms start-up, 28 ms for the rewrite)")
def verdict(ok):
    return "met" if ok else "MISSED"
t = cpu("after", "default_T")
print(f"- default analysis of big36 (-T): {t:.2f} ms CPU, target at most 8: {verdict(t <= 8)}")
m = cpu("after", "default_map")
print(f"- with the console map: {m:.2f} ms = {m / t:.2f} x the -T run, target at most 1.10: "
      f"{verdict(m <= 1.10 * t)}")
s = cpu("after", "startup_2k")
print(f"- start-up on the 2 KB song: {s:.2f} ms CPU, target at most 1.2: {verdict(s <= 1.2)}")
e = cpu("after", "every_phase")
print(f"- every rewriting phase on fresh big36: {e:.2f} ms CPU, target at most 28: "
      f"{verdict(e <= 28)}")
written = int(summary[("after", "every_phase")]["wchar"]) - int(summary[("after", "analysis_P1")]["wchar"])
print(f"- song bytes written by the rewrites: {written} = {written / song_bytes:.2f} per song byte "
      f"(wchar of the run less that of the same run without rewrites), target 1: "
      f"{verdict(written / song_bytes <= 1.05)}")
if strace_file != "none":
    import os, re
    file_syncs = folder_syncs = renames = 0
    for line in open(strace_file):
        m = re.search(r"\b(fsync|fdatasync|rename|renameat|renameat2)\((\d+<([^>]*)>)?", line)
        if not m or "= -1" in line:
            continue
        if m.group(1).startswith("rename"):
            renames += 1
        elif m.group(3) and os.path.isdir(m.group(3)):
            folder_syncs += 1
        else:
            file_syncs += 1
    print(f"- durable flushes of the new song in the every-phase run: {file_syncs}, renames: "
          f"{renames} (and {folder_syncs} flush of its folder, which makes the rename durable), "
          f"target 1 and 1: {verdict(file_syncs <= 1 and renames <= 1)}")
if before:
    worse = [l for l in order if cpu("after", l) > 1.05 * cpu("before", l)]
    print(f"- no command slower than before (by more than 5 %): "
          f"{verdict(not worse)}{' (' + ', '.join(worse) + ')' if worse else ''}")
if before:
    # The targets of the round measured against a fixed build (BEFORE): ratios
    # of CPU medians taken in the same rounds, which a busy or quiet machine
    # moves much less than it moves absolute times.
    def ratio(label):
        return cpu("after", label) / cpu("before", label)
    print()
    print("Targets against the build named by BEFORE (CPU medians of the same rounds)")
    rt = ratio("default_T")
    print(f"- default analysis of big36 (-T): {rt:.2f} x, target at most 0.70: {verdict(rt <= 0.70)}")
    rm = ratio("default_map")
    print(f"- with the console map: {rm:.2f} x, target within 10 % of the -T ratio "
          f"(at most {1.10 * rt:.2f}): {verdict(rm <= 1.10 * rt)}")
    re_ = ratio("every_phase")
    print(f"- every rewriting phase on fresh big36: {re_:.2f} x, target at most 0.85: "
          f"{verdict(re_ <= 0.85)}")
    rs = ratio("startup_2k")
    print(f"- start-up on the 2 KB song: {rs:.2f} x, target at most 0.85: {verdict(rs <= 0.85)}")
    slower = [l for l in order if cpu("after", l) > cpu("before", l)]
    print(f"- commands slower than BEFORE by their medians: "
          f"{', '.join(slower) if slower else 'none'}")
    peaks = [(l, int(summary[("after", l)]["maxrss_kb"]), int(summary[("before", l)]["maxrss_kb"]))
             for l in order]
    higher = [l for l, a, b in peaks if a > b]
    print(f"- peak resident memory above BEFORE's: {', '.join(higher) if higher else 'none'} "
          f"(big36 -T: {peaks[order.index('default_T')][1]} KiB against "
          f"{peaks[order.index('default_T')][2]})")
print()
f = summary[("after", "default_T")]
print(f"big36 -T, one run: {f['minflt']} page faults, {f['maxrss_kb']} KiB peak, "
      f"{f['rchar']} bytes read in {f['syscr']} calls, {f['wchar']} written in {f['syscw']} calls")
EOF
