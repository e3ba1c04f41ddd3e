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
xvfb_pid="" openbox_pid=""
cleanup() {
  declare -F stop_pulse >/dev/null && stop_pulse
  local all=("${pids[@]}" $openbox_pid $xvfb_pid)
  for pid in "${all[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${all[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_VIDEOS_DIR="$root/videos" HOME="${ZARKON_TEST_HOME:-$root/home}"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_VIDEOS_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# X server on the first free display number, which Xvfb reports itself, and the
# window manager on it. Servers started at the same moment can race for one number
# (with -displayfd there is no lock file, only the sockets): the display is used once it
# answers while our server still runs, and a window manager that cannot connect gets a
# new server rather than failing the run.
start_xvfb() {
  exec {dfd}<> <(:)
  Xvfb -displayfd "$dfd" -screen 0 "${ZARKON_TEST_SCREEN:-1920x1080x24}" -nolisten tcp -noreset +extension RANDR \
    >"$root/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # Xvfb writes the number and its newline separately; a timed-out read keeps the part it got.
  local got="" part
  display=""
  for _ in $(seq 100); do
    if read -r -t 0.1 -u "$dfd" part; then got+=$part; break; fi
    got+=$part
    kill -0 "$xvfb_pid" 2>/dev/null || { got=""; break; }
  done
  exec {dfd}<&-
  [[ "$got" =~ ^[0-9]+$ ]] || return 1
  for _ in $(seq 50); do
    kill -0 "$xvfb_pid" 2>/dev/null || return 1
    if xprop -display ":$got" -root >/dev/null 2>&1; then
      display=$got
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# openbox is ready once it announces itself on the root window
# (_NET_SUPPORTING_WM_CHECK is set after it owns WM_S0).
start_openbox() {
  openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$root/openbox.log" 2>&1 &
  openbox_pid=$!
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$openbox_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

want_wm=0
[[ "${ZARKON_TEST_WM:-openbox}" != "none" ]] && want_wm=1
started=0
for attempt in $(seq 10); do
  if start_xvfb; then
    export DISPLAY=":$display"
    if ((!want_wm)) || start_openbox; then
      pids+=("$xvfb_pid")
      ((want_wm)) && pids+=("$openbox_pid")
      started=1
      break
    fi
    echo "with-test-env: openbox did not start on :$display (attempt $attempt), starting a new X server:" >&2
    cat "$root/openbox.log" >&2
    kill "$openbox_pid" 2>/dev/null; wait "$openbox_pid" 2>/dev/null
  fi
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
  sleep "0.$((RANDOM % 5 + 1))"
done
if ((!started)); then
  echo "with-test-env: no X server with a window manager started:" >&2; cat "$root/xvfb.log" >&2; exit 1
fi
((want_wm)) && export ZARKON_TEST_WM=openbox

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
  pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) && kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
}
if ! "$root/start-pulse.sh"; then
  echo "with-test-env: PulseAudio did not start:" >&2; cat "$root/pulse.log" >&2; exit 1
fi

"$@"
