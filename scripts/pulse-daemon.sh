# Starts a private PulseAudio daemon whose default sink is a null sink ("qorvel_null", 48 kHz
# stereo) and whose socket lives in the given folder. Prints the daemon's pid. Sourced by
# scripts/test; the tests that need a daemon of their own start one the same way.
start_pulse_daemon() {
  local dir=$1
  mkdir -p -m 700 "$dir"
  local log="$dir/daemon.log"
  PULSE_RUNTIME_PATH="$dir" pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm=yes --log-target=file:"$log" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    -L "module-null-sink sink_name=qorvel_null rate=48000 channels=2" \
    -L "module-always-sink" >/dev/null 2>&1 &
  local pid=$!
  local i
  for i in $(seq 1 100); do
    if PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; then
      PULSE_SERVER="unix:$dir/native" pactl set-default-sink qorvel_null >/dev/null 2>&1
      echo "$pid"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "PulseAudio did not start; see $log" >&2
  cat "$log" >&2 2>/dev/null || true
  return 1
}
