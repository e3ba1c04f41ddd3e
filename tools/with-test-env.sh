#!/usr/bin/env bash
# Runs a command inside a private test environment and tears it down afterwards:
# an Xvfb server (RandR, XShm, XInput2), a D-Bus session bus, a PulseAudio daemon
# with a null sink and a sine-wave source ("sine", the tests' microphone), and
# fresh XDG folders. Usage: tools/with-test-env.sh COMMAND [ARGS...]
set -uo pipefail

root=$(mktemp -d /tmp/zarkon-test-env.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_VIDEOS_DIR="$root/videos" HOME="${ZARKON_TEST_HOME:-$root/home}"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_VIDEOS_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# X server on the first free display number, which Xvfb reports itself. Servers
# started at the same moment can race for one number; the loser retries.
start_xvfb() {
  exec {dfd}<> <(:)
  Xvfb -displayfd "$dfd" -screen 0 "${ZARKON_TEST_SCREEN:-1920x1080x24}" -nolisten tcp +extension RANDR \
    >"$root/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  for _ in $(seq 100); do
    read -r -t 0.1 -u "$dfd" display && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
  done
  exec {dfd}<&-
  [[ -n "$display" ]]
}
for attempt in $(seq 10); do
  if start_xvfb; then
    pids+=("$xvfb_pid")
    break
  fi
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
  sleep "0.$((RANDOM % 5 + 1))"
done
if [[ -z "$display" ]]; then
  echo "with-test-env: Xvfb did not start:" >&2; cat "$root/xvfb.log" >&2; exit 1
fi
export DISPLAY=":$display"

# Session bus.
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
  read -r addr; read -r pid; echo "export DBUS_SESSION_BUS_ADDRESS='$addr'; dbus_pid=$pid"; })"
pids+=("$dbus_pid")

# Sound server with the test microphone.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=nullsink" \
  --load="module-sine-source source_name=sine frequency=440" \
  >"$root/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "with-test-env: PulseAudio did not start:" >&2; cat "$root/pulse.log" >&2; exit 1
fi
pactl set-default-source sine >/dev/null 2>&1
pactl set-default-sink nullsink >/dev/null 2>&1

"$@"
