#!/usr/bin/env bash
# Records the benchmark scene and the sync program with ffmpeg and with
# `zarkon record`, one after the other with the same settings, and prints the
# figures of both and their ratios (zarkon / ffmpeg) from this one run.
#
#   bench/recording/run.sh [--quick] [--here] [--build DIR] [--out DIR]
#                          [--cases "30p-2cores 30p-all 60p-2cores 60p-all sync latency slow-mic"] [--no-zarkon] [--no-ffmpeg]
#                          [--match-threads]
#
#   --quick   8-second recordings and a 15-second sync case (a few minutes in all);
#             otherwise 30 s recordings and a 65 s sync case (offset after 60 s).
#   --here    use the current DISPLAY and PulseAudio; otherwise runs itself inside
#             tools/with-test-env.sh (private Xvfb 1920x1080, PulseAudio with "sine" and "nullsink").
#   --build   build directory with bin/zarkon and the bench programs (default build/bench).
#   --out     where the recordings and figures go (default a fresh /tmp/zarkon-bench.XXXXXX).
#   --match-threads  in the scene cases, also run ffmpeg with as many x264 threads as Zarkon's
#             log names (column "ffmpeg_tN"); ffmpeg's default is x264's own choice.
#
# Environment: ZR_BENCH_PRESETS="veryfast superfast" — the x264 presets ffmpeg is run with when
# Zarkon's log names none (when it does, ffmpeg uses Zarkon's preset);
# ZR_BENCH_MIC (default "sine") is the microphone of the scene cases.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
quick=0 in_env=0 build="$repo/build/bench" out="" use_zarkon=1 use_ffmpeg=1 match_threads=0
cases="30p-2cores 30p-all 60p-2cores 60p-all sync latency slow-mic"
args=("$@")
while (($#)); do
  case "$1" in
    --quick) quick=1 ;;
    --here) in_env=1 ;;
    --build) build=$(cd "$2" && pwd); shift ;;
    --out) out=$2; shift ;;
    --cases) cases=$2; shift ;;
    --no-zarkon) use_zarkon=0 ;;
    --no-ffmpeg) use_ffmpeg=0 ;;
    --match-threads) match_threads=1 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if ((!in_env)) && [[ -z "${ZR_BENCH_IN_ENV:-}" ]]; then
  ZR_BENCH_IN_ENV=1 exec "$repo/tools/with-test-env.sh" "$0" "${args[@]}"
fi

scene_bin="$build/bin/zarkon-bench-scene"
sync_bin="$build/bin/zarkon-bench-sync"
psnr_bin="$build/bin/zarkon-bench-psnr"
zarkon_bin="$build/bin/zarkon"
analyze="$here/analyze.py"
for b in "$scene_bin" "$sync_bin"; do
  [[ -x "$b" ]] || { echo "run.sh: $b is missing; build with: cmake --build $build" >&2; exit 1; }
done
if ((use_zarkon)) && [[ ! -x "$zarkon_bin" ]]; then
  echo "run.sh: $zarkon_bin is missing: measuring ffmpeg only" >&2
  use_zarkon=0
fi
[[ -n "$out" ]] || out=$(mktemp -d /tmp/zarkon-bench.XXXXXX)
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ((quick)); then rec_s=8 sync_s=15 slow_s=8; else rec_s=30 sync_s=65 slow_s=20; fi
mic=${ZR_BENCH_MIC:-sine}
cores=$(nproc)
last=$((cores - 1))
now_ns() { date +%s%N; }
# Busy CPU seconds so far of the cores in a taskset list ("0,1", "2-14"), from /proc/stat;
# the recorder's own CPU time taken off this says how much else ran on its cores.
cores_busy() {
  python3 - "$1" <<'PY'
import os, sys
cores = set()
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    cores.update(range(int(a), int(b or a) + 1))
busy = 0
for line in open("/proc/stat"):
    f = line.split()
    if f[0].startswith("cpu") and f[0][3:].isdigit() and int(f[0][3:]) in cores:
        v = list(map(int, f[1:]))
        busy += sum(v) - v[3] - v[4]  # all but idle and iowait
print(busy / os.sysconf("SC_CLK_TCK"))
PY
}
note() { echo "[$(date -u +%H:%M:%S)] $*" >&2; }

# The recorder of the 2-core case gets cores 0,1; the scene and, inside the private
# test environment, the X server and PulseAudio get the others, so that neither the
# drawing nor the server's copying of the grabs takes the recorder's cores.
other_cores=""
if ((cores > 2)); then other_cores="2-$last"; fi
if [[ -n "${ZR_BENCH_IN_ENV:-}" && -n "$other_cores" ]]; then
  # The environment's PulseAudio is started by a helper script, so it is found by its pid file.
  for pid in $(pgrep -P "$PPID" -x Xvfb) $(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null); do
    taskset -a -p -c "$other_cores" "$pid" >/dev/null && note "pinned $(cat /proc/"$pid"/comm) ($pid) to cores $other_cores"
  done
fi

{
  echo "date: $(date -u +%FT%TZ)"
  echo "machine: $cores cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
  echo "display: $DISPLAY $(xdpyinfo 2>/dev/null | grep -m1 dimensions | awk '{print $2}')"
  echo "ffmpeg: $(ffmpeg -version | head -1)"
  echo "zarkon: $( ((use_zarkon)) && git -C "$repo" log -1 --format='%h %s' || echo none)"
  echo "quick: $quick, recordings ${rec_s}s, sync ${sync_s}s, microphone $mic"
} | tee "$out/environment.txt"

scene_pid=""
start_scene() { # RATE LOG [taskset cores]
  local rate=$1 log=$2 pin=${3:-}
  : >"$log"
  if [[ -n "$pin" ]]; then taskset -c "$pin" "$scene_bin" --rate "$rate" --log "$log" 2>>"$out/scene.stderr" &
  else "$scene_bin" --rate "$rate" --log "$log" 2>>"$out/scene.stderr" &
  fi
  scene_pid=$!
  for _ in $(seq 100); do [[ -s "$log" ]] && break; sleep 0.05; done
  sleep 0.5
}
stop_scene() {
  [[ -n "$scene_pid" ]] && kill -TERM "$scene_pid" 2>/dev/null && wait "$scene_pid" 2>/dev/null
  scene_pid=""
}

# Writes each line that comes through FIFO to FILE as "<CLOCK_REALTIME ns> <line>" the moment it
# arrives; READY appears once it is waiting, so that no early line is stamped late.
stamp_lines() { # FIFO FILE READY
  python3 -c '
import os, sys, time
fifo, path, ready = sys.argv[1:]
with open(path, "wb") as f:
    open(ready, "w").close()
    fd = os.open(fifo, os.O_RDONLY)
    pending = b""
    while chunk := os.read(fd, 65536):
        stamp = str(time.time_ns()).encode()
        *lines, pending = (pending + chunk).split(b"\n")
        for line in lines:
            f.write(stamp + b" " + line + b"\n")
        f.flush()
    if pending:
        f.write(str(time.time_ns()).encode() + b" " + pending + b"\n")' "$1" "$2" "$3"
}

# record NAME RECORDER SECONDS FPS MIC PIN PRESET
# Runs one recorder under /usr/bin/time -v, stops it with SIGINT after SECONDS, and
# leaves NAME.mp4, NAME.time (time -v), NAME.launch_ns, NAME.stop_s, NAME.log in $out.
record() {
  local name=$1 recorder=$2 seconds=$3 fps=$4 mic=$5 pin=$6 preset=$7
  local prefix=() cmd=() base="$out/$name"
  [[ -n "$pin" ]] && prefix=(taskset -c "$pin")
  rm -f "$base.mp4" "$base.log"
  if [[ $recorder == ffmpeg ]]; then
    cmd=(ffmpeg -nostdin -hide_banner -loglevel warning -y
         -f x11grab -framerate "$fps" -video_size 1920x1080 -i "$DISPLAY"
         -f pulse -sample_rate 48000 -channels 2 -i "$mic"
         -c:v libx264 -preset "$preset" ${ffmpeg_threads:+-threads:v "$ffmpeg_threads"}
         -pix_fmt yuv420p -b:v 8000k -g "$fps" -c:a aac "$base.mp4")
  else
    mkdir -p "$base.dir"
    cmd=("$zarkon_bin" record --verbose --fps "$fps" --bitrate 8000 --sample-rate 48000 --mic "$mic" --output "$base.dir")
  fi
  echo "${prefix[*]} ${cmd[*]}" >"$base.command"
  note "$name: ${prefix[*]} ${cmd[*]}"
  cores_busy "${pin:-0-$last}" >"$base.busy_before"
  cut -d' ' -f1-3 /proc/loadavg >"$base.load"
  now_ns >"$base.launch_ns"
  rm -f "$base.fifo" "$base.ready" && mkfifo "$base.fifo"
  stamp_lines "$base.fifo" "$base.log" "$base.ready" &
  local stamp_pid=$!
  for _ in $(seq 200); do [[ -e "$base.ready" ]] && break; sleep 0.02; done
  /usr/bin/time -v -o "$base.time" "${prefix[@]}" "${cmd[@]}" >"$base.stdout" 2>"$base.fifo" &
  local time_pid=$!
  sleep "$seconds"
  local rec_pid
  rec_pid=$(pgrep -P "$time_pid" | head -1)
  local t0
  t0=$(now_ns)
  [[ -n "$rec_pid" ]] && kill -INT "$rec_pid"
  wait "$time_pid"
  local rc=$?
  local t1
  t1=$(now_ns)
  python3 -c "print(round(($t1 - $t0) / 1e9, 3))" >"$base.stop_s"
  cores_busy "${pin:-0-$last}" >"$base.busy_after"
  wait "$stamp_pid"
  rm -f "$base.fifo" "$base.ready"
  if [[ $recorder == zarkon ]]; then
    local file
    file=$(tail -1 "$base.stdout")
    if [[ -f "$file" ]]; then mv "$file" "$base.mp4"; fi
  fi
  if [[ ! -s "$base.mp4" ]]; then
    note "$name: no file (exit $rc); last log lines:"; tail -5 "$base.log" >&2
    return 1
  fi
  note "$name: exit $rc, stop took $(cat "$base.stop_s") s"
}

# The x264 settings the recorder used: Zarkon's log line, else the preset ffmpeg was given.
encoder_of() { # NAME
  local base="$out/$1"
  if [[ $1 == *.zarkon ]]; then
    grep -m1 -o -E 'preset=[a-z]+ threads=[0-9]+' "$base.log" 2>/dev/null || echo "not logged"
  else
    local threads
    threads=$(grep -o -E -- '-threads:v [0-9]+' "$base.command" | cut -d' ' -f2)
    grep -o -E -- '-preset [a-z]+' "$base.command" | sed "s/-preset /preset=/;s/\$/ threads=${threads:-auto}/"
  fi
}

# The x264 preset Zarkon names in its log, if it names one.
zarkon_preset() {
  grep -o -i -E 'preset[=: ]+"?[a-z]+' "$1" 2>/dev/null | head -1 | sed -E 's/.*[=: ]"?//'
}

# Arrival times of Zarkon's log lines (--verbose) that say the recording was asked to start
# and that the first video frame went to the encoder.
started_ns() {
  grep -m1 -E "^[0-9]+ ${ZR_BENCH_START_PATTERN:-startRecord }" "$1" 2>/dev/null | cut -d' ' -f1
}
first_encoded_ns() {
  grep -m1 -E "^[0-9]+ ${ZR_BENCH_FIRST_FRAME_PATTERN:-encodeSampleBuffer video}" "$1" 2>/dev/null | cut -d' ' -f1
}

analyze_scene() { # NAME SCENE_LOG [SCENE_RATE]
  local base="$out/$1" extra=()
  [[ -n "${3:-}" && -x "$psnr_bin" ]] && extra=(--psnr "$psnr_bin" "$3")
  local s
  s=$(started_ns "$base.log")
  [[ -n "$s" ]] && extra+=(--started-ns "$s")
  s=$(first_encoded_ns "$base.log")
  [[ -n "$s" ]] && extra+=(--first-encoded-ns "$s")
  python3 "$analyze" scene "$base.mp4" --scene-log "$2" --launch-ns "$(cat "$base.launch_ns")" "${extra[@]}" \
    --time-v "$base.time" --stop-s "$(cat "$base.stop_s")" --busy "$base.busy_before" "$base.busy_after" \
    --load "$(cat "$base.load")" --encoder "$(encoder_of "$1")" --json "$base.json" >"$base.figures"
}

# frame_case CASE FPS SCENE_RATE RECORDER_PIN SCENE_PIN
frame_case() {
  local case=$1 fps=$2 rate=$3 pin=$4 scene_pin=$5 presets=()
  if ((use_zarkon)); then
    start_scene "$rate" "$out/$case.zarkon.scene" "$scene_pin"
    record "$case.zarkon" zarkon "$rec_s" "$fps" "$mic" "$pin" "" && analyze_scene "$case.zarkon" "$out/$case.zarkon.scene" "$rate"
    stop_scene
    local p
    p=$(zarkon_preset "$out/$case.zarkon.log")
    [[ -n "$p" ]] && presets=("$p") && note "$case: Zarkon chose preset $p"
  fi
  ((${#presets[@]})) || read -r -a presets <<<"${ZR_BENCH_PRESETS:-veryfast superfast}"
  if ((use_ffmpeg)); then
    for p in "${presets[@]}"; do
      local name="$case.ffmpeg"
      ((${#presets[@]} > 1)) && name="$case-$p.ffmpeg"
      start_scene "$rate" "$out/$name.scene" "$scene_pin"
      record "$name" ffmpeg "$rec_s" "$fps" "$mic" "$pin" "$p" && analyze_scene "$name" "$out/$name.scene" "$rate"
      stop_scene
      # With two presets, the Zarkon run is compared with each.
      if ((${#presets[@]} > 1)) && [[ -f "$out/$case.zarkon.json" ]]; then
        cp "$out/$case.zarkon.json" "$out/$case-$p.zarkon.json"
      fi
    done
  fi
  if ((${#presets[@]} > 1)); then rm -f "$out/$case.zarkon.json"; fi
  local threads
  threads=$(grep -m1 -o -E 'preset=[a-z]+ threads=[0-9]+' "$out/$case.zarkon.log" 2>/dev/null | sed 's/.*threads=//')
  if ((match_threads && use_ffmpeg && ${#presets[@]} == 1)) && [[ -n "$threads" ]]; then
    local name="$case.ffmpeg_t$threads"
    start_scene "$rate" "$out/$name.scene" "$scene_pin"
    ffmpeg_threads=$threads record "$name" ffmpeg "$rec_s" "$fps" "$mic" "$pin" "${presets[0]}" &&
      analyze_scene "$name" "$out/$name.scene" "$rate"
    stop_scene
  fi
}

# sync_case CASE SECONDS MIC [SYNC ARGS...] — the sync program on screen and in the sink (or a
# pipe source), recorded with MIC as the microphone.
sync_case() {
  local case=$1 seconds=$2 sync_mic=$3
  shift 3
  for recorder in ${sync_recorders:-zarkon ffmpeg}; do
    [[ $recorder == zarkon ]] && ((!use_zarkon)) && continue
    [[ $recorder == ffmpeg ]] && ((!use_ffmpeg)) && continue
    local preset
    preset=$(zarkon_preset "$out/30p-all.zarkon.log")
    "$sync_bin" --seconds $((seconds + 4)) "$@" >"$out/$case.$recorder.sync" 2>>"$out/sync.stderr" &
    local sync_pid=$!
    sleep 0.3
    record "$case.$recorder" "$recorder" "$seconds" 30 "$sync_mic" "" "${preset:-veryfast}" &&
      python3 "$analyze" sync "$out/$case.$recorder.mp4" --time-v "$out/$case.$recorder.time" \
        --stop-s "$(cat "$out/$case.$recorder.stop_s")" --load "$(cat "$out/$case.$recorder.load")" \
        --busy "$out/$case.$recorder.busy_before" "$out/$case.$recorder.busy_after" \
        --sync-out "$out/$case.$recorder.sync" --launch-ns "$(cat "$out/$case.$recorder.launch_ns")" \
        --encoder "$(encoder_of "$case.$recorder")" --json "$out/$case.$recorder.json" \
        >"$out/$case.$recorder.figures"
    kill -TERM "$sync_pid" 2>/dev/null
    wait "$sync_pid" 2>/dev/null
  done
}

# latency: a 100 Hz scene (10 ms resolution) and short recordings; the first frame's
# counter says when its grab happened, against the recorder's launch and its start log line.
latency_case() {
  for recorder in zarkon ffmpeg; do
    [[ $recorder == zarkon ]] && ((!use_zarkon)) && continue
    [[ $recorder == ffmpeg ]] && ((!use_ffmpeg)) && continue
    local name="latency.$recorder" preset
    preset=$(zarkon_preset "$out/30p-all.zarkon.log")
    start_scene 100 "$out/$name.scene" ""
    record "$name" "$recorder" 4 30 "$mic" "" "${preset:-veryfast}" && analyze_scene "$name" "$out/$name.scene"
    stop_scene
  done
}

# sync: the microphone is a plain source over the null sink's monitor (Zarkon lists no
# monitors as microphones), for both recorders alike.
plain_sync_case() {
  local module
  module=$(pactl load-module module-remap-source master=nullsink.monitor source_name=beepmic \
    source_properties=device.description=BeepMic)
  sync_case sync "$sync_s" beepmic
  pactl unload-module "$module"
}

# slow-mic: a pipe source that the sync program feeds in real time but only from 1.5 s
# after the recorder's launch: a microphone that opens at once and delivers its first
# samples late. Right: no frozen start, and the beeps still line up with the flashes.
slow_mic_case() {
  local module fifo="$out/slowmic.fifo"
  for recorder in zarkon ffmpeg; do
    # A fresh source for each run: the pipe source does not take a second writer.
    module=$(pactl load-module module-pipe-source source_name=slowmic file="$fifo" format=s16le rate=48000 \
      channels=1 source_properties=device.description=SlowMic)
    sync_recorders=$recorder sync_case slow-mic "$slow_s" slowmic --fifo "$fifo" --audio-delay 1.8
    pactl unload-module "$module"
  done
}

for c in $cases; do
  case "$c" in
    30p-all) frame_case 30p-all 30 60 "" "" ;;
    30p-2cores)
      if ((cores >= 2)); then frame_case 30p-2cores 30 60 0,1 "$other_cores"; else note "30p-2cores: needs 2 cores"; fi ;;
    60p-all) frame_case 60p-all 60 120 "" "" ;;
    60p-2cores)
      if ((cores >= 2)); then frame_case 60p-2cores 60 120 0,1 "$other_cores"; else note "60p-2cores: needs 2 cores"; fi ;;
    sync) plain_sync_case ;;
    latency) latency_case ;;
    slow-mic) slow_mic_case ;;
    *) note "unknown case $c" ;;
  esac
done

echo
echo "Recordings, logs and figures: $out"
python3 "$analyze" summary "$out" | tee "$out/summary.txt"
