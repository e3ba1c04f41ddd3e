#!/usr/bin/env bash
# What a movie's wait for its sound costs, with each kind of microphone: how many frames were
# held, how many of them (and of the frames behind them) were copied into the encoded size, the
# most memory the copies took, their CPU time, and when the file's first frame was captured and
# reached the encoder after the start. Each recording is 4 s, paused from 1 s to 2 s.
#
#   bench/recording/hold.sh [--build DIR] [FPS]          (inside tools/with-test-env.sh)
#   ZARKON_TEST_SCREEN=3840x2160x24 bench/recording/hold.sh 30     (a 4K display)
#
# Microphones: a pipe source fed in real time (prompt), the environment's "sine" source (2-s
# blocks), a remap source over the null sink's monitor (slow to open).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build/bench"
if [[ "${1:-}" == "--build" ]]; then build=$(cd "$2" && pwd); shift 2; fi
fps=${1:-60}
if [[ -z "${ZR_BENCH_IN_ENV:-}" ]]; then
  ZR_BENCH_IN_ENV=1 exec "$repo/tools/with-test-env.sh" "$0" --build "$build" "$fps"
fi
out=$(mktemp -d /tmp/zarkon-hold.XXXXXX)
size=$(xdpyinfo | awk '/dimensions/{print $2}')
ffplay -v quiet -f lavfi -i "testsrc2=size=$size:rate=$fps" -noborder -left 0 -top 0 >/dev/null 2>&1 &
scene=$!
pactl load-module module-remap-source source_name=slowmic master=nullsink.monitor >/dev/null
fifo="$out/mic.fifo"
pactl load-module module-pipe-source source_name=pacedmic file="$fifo" format=s16le rate=48000 channels=2 >/dev/null
ffmpeg -v quiet -re -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -f s16le -y "$fifo" &
feeder=$!
sleep 1
for mic in pacedmic sine slowmic; do
  line=$("$build/bin/zarkon" record --verbose --fps "$fps" --seconds 4 --pause-at 1 --resume-at 2 --mic "$mic" \
         --output "$out" 2>&1 | grep -m1 "stopWriter first frame")
  echo "$size ${fps}p $mic: ${line#*stopWriter }"
done
kill "$scene" "$feeder" 2>/dev/null
wait 2>/dev/null
rm -rf "$out"
