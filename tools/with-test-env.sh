#!/usr/bin/env bash
# Runs a command inside a private test environment and tears it down afterwards:
# an Xvfb server (RandR, XShm, XInput2), a window manager (openbox), a D-Bus session
# bus, a PulseAudio daemon with a null sink and a sine-wave source ("sine", the tests'
# microphone), and fresh XDG folders. Usage: tools/with-test-env.sh COMMAND [ARGS...]
#   ZARKON_TEST_WM=none          no window manager
#   ZARKON_TEST_COMPOSITOR=1     also a compositing manager (picom, xrender backend)
#   ZARKON_TEST_SCREEN=WxHxD     the Xvfb screen (default 1920x1080x24)
set -uo pipefail

root=$(mktemp -d /tmp/zarkon-test-env.XXXXXX)
pids=()
cleanup() {
  declare -F stop_pulse >/dev/null && stop_pulse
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

# Window manager: openbox, ready once it announces itself on the root window
# (_NET_SUPPORTING_WM_CHECK is set after it owns WM_S0).
if [[ "${ZARKON_TEST_WM:-openbox}" != "none" ]]; then
  openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$root/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-test-env: openbox did not start:" >&2; cat "$root/openbox.log" >&2; exit 1
  fi
  export ZARKON_TEST_WM=openbox
fi

# Compositing manager: picom forks once it is set up (it then owns _NET_WM_CM_S0 and
# shows its registration window "picom"). No shadows or fading unless a test asks.
if [[ "${ZARKON_TEST_COMPOSITOR:-0}" == "1" ]]; then
  picom --backend xrender --config /dev/null --daemon --write-pid-path "$root/picom.pid" \
    >"$root/picom.log" 2>&1
  for _ in $(seq 100); do
    [[ -s "$root/picom.pid" ]] && xwininfo -root -children 2>/dev/null | grep -q '"picom": ("picom"' && break
    sleep 0.05
  done
  if ! [[ -s "$root/picom.pid" ]]; then
    echo "with-test-env: picom did not start:" >&2; cat "$root/picom.log" >&2; exit 1
  fi
  pids+=("$(cat "$root/picom.pid")")
  export ZARKON_TEST_PICOM_PID_FILE="$root/picom.pid"
fi

# Session bus.
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
  read -r addr; read -r pid; echo "export DBUS_SESSION_BUS_ADDRESS='$addr'; dbus_pid=$pid"; })"
pids+=("$dbus_pid")

# Sound server with the test microphone. Tests that take the server away start it again with
# "$ZARKON_TEST_PULSE_START" (same modules and defaults; it returns once the server answers);
# whichever server runs at the end is stopped through its pid file.
cat >"$root/start-pulse.sh" <<EOF
#!/usr/bin/env bash
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \\
  --load=module-native-protocol-unix \\
  --load="module-null-sink sink_name=nullsink" \\
  --load="module-sine-source source_name=sine frequency=440" \\
  >>"$root/pulse.log" 2>&1 </dev/null &
for _ in \$(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || exit 1
pactl set-default-source sine >/dev/null 2>&1
pactl set-default-sink nullsink >/dev/null 2>&1
exit 0
EOF
chmod +x "$root/start-pulse.sh"
export ZARKON_TEST_PULSE_START="$root/start-pulse.sh"
stop_pulse() {
  local pid
  pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) && kill "$pid" 2>/dev/null
}
if ! "$root/start-pulse.sh"; then
  echo "with-test-env: PulseAudio did not start:" >&2; cat "$root/pulse.log" >&2; exit 1
fi

"$@"
