#!/usr/bin/env bash
# Recording while drawing: a 1080p30 screen recording (8 Mbit/s, microphone "sine") made on two
# cores while a pen stroke runs in the annotation window over the whole screen, and the same
# recording without the annotation window, both of the counter scene of bench/recording
# (zarkon-bench-scene at 60 Hz); prints the distinct source frames per second of each file.
#
#   bench/paint/recording.sh [--build DIR] [--seconds S] [--out DIR]
#
# The recorder and the canvas run in one process (zarkon-bench-paint --record) under
# `taskset -c 0,1`, as in the application; the scene, the pointer input that draws, and inside the
# private environment the X server and PulseAudio get the other cores. Runs itself inside
# tools/with-test-env.sh (1920x1080; ZARKON_TEST_COMPOSITOR=1 for the composited desktop), and
# holds /tmp/zarkon-realtime.lock while it records.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build" seconds=20 out=""
args=("$@")
while (($#)); do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift ;;
    --seconds) seconds=$2; shift ;;
    --out) out=$2; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "recording.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z "${ZR_PAINT_BENCH_IN_ENV:-}" ]]; then
  exec 9>/tmp/zarkon-realtime.lock
  flock 9
  ZR_PAINT_BENCH_IN_ENV=1 exec "$repo/tools/with-test-env.sh" "$0" "${args[@]}"
fi
paint_bin="$build/bin/zarkon-bench-paint"
scene_bin="$build/bin/zarkon-bench-scene"
analyze="$repo/bench/recording/analyze.py"
for b in "$paint_bin" "$scene_bin"; do
  [[ -x "$b" ]] || { echo "recording.sh: $b is missing; build with: cmake --build $build" >&2; exit 1; }
done
[[ -n "$out" ]] || out=$(mktemp -d /tmp/zarkon-paint-recording.XXXXXX)
mkdir -p "$out"
cores=$(nproc)
other="2-$((cores - 1))"
for server in Xvfb pulseaudio picom openbox; do
  for pid in $(pgrep -P "$PPID" -x "$server"); do taskset -a -p -c "$other" "$pid" >/dev/null; done
done
echo "display $DISPLAY, $cores cores, recorder on 0,1, the rest on $other, $( [[ -n "${ZARKON_TEST_COMPOSITOR:-}" ]] && echo compositor || echo "no compositor (shaped)")"

run_case() { # NAME PAINT(1/0)
  local name=$1 paint=$2 log="$out/$1.scene"
  : >"$log"
  taskset -c "$other" "$scene_bin" --rate 60 --log "$log" 2>>"$out/scene.stderr" &
  local scene=$!
  for _ in $(seq 100); do [[ -s "$log" ]] && break; sleep 0.05; done
  sleep 0.5
  local extra=()
  ((paint)) || extra=(--no-paint)
  taskset -c 0,1 /usr/bin/time -v -o "$out/$name.time" "$paint_bin" --record "$seconds" --out "$out/$name.dir" \
    "${extra[@]}" >"$out/$name.stdout" 2>"$out/$name.stderr" &
  local recorder=$!
  local driver=""
  if ((paint)); then
    # The stroke starts once the recording runs (the window shows 1.2 s after the launch).
    taskset -c "$other" "$paint_bin" --drive "$((seconds - 1))" --delay 3 >"$out/$name.drive" 2>&1 &
    driver=$!
  fi
  wait "$recorder"
  [[ -n "$driver" ]] && wait "$driver"
  kill -TERM "$scene" 2>/dev/null; wait "$scene" 2>/dev/null
  local file
  file=$(tail -1 "$out/$name.stdout")
  if [[ ! -f "$file" ]]; then echo "$name: no file"; tail -5 "$out/$name.stderr"; return 1; fi
  mv "$file" "$out/$name.mp4"
  python3 "$analyze" scene "$out/$name.mp4" --scene-log "$log" --time-v "$out/$name.time" >"$out/$name.figures"
  echo "== $name $( ((paint)) && cat "$out/$name.drive")"
  grep -E "^(unreadable_frames|distinct_per_s|longest_hold_ms|cpu_per_recorded_s|peak_mb):" "$out/$name.figures"
}
run_case drawing 1
run_case plain 0
echo "files and figures: $out"
