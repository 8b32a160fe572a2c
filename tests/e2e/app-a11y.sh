# Sourced by app.sh before the app first starts: start_a11y starts a private session bus with the
# accessibility bus of at-spi2-core on it, so that the app's controls can be read as a screen
# reader reads them (tests/e2e/a11y-query.py), and the checks app.sh calls on each screen.

a11y_query=$repo/tests/e2e/a11y-query.py
dbus_pid=""
a11y_bus_pid=""
stop_a11y() {
  [[ -n $a11y_bus_pid ]] && kill "$a11y_bus_pid" 2>/dev/null && wait "$a11y_bus_pid" 2>/dev/null || true
  [[ -n $dbus_pid ]] && kill "$dbus_pid" 2>/dev/null && wait "$dbus_pid" 2>/dev/null || true
  a11y_bus_pid=""
  dbus_pid=""
}

# Starts the two buses for the display in DISPLAY, their files in the folder $1, and points this
# shell's clients at them.
start_a11y() {
  dbus-daemon --session --nofork --nopidfile --print-address 3 3>"$1/session-bus.txt" 2>"$1/dbus.log" &
  dbus_pid=$!
  for _ in $(seq 50); do [[ -s $1/session-bus.txt ]] && break; sleep 0.1; done
  [[ -s $1/session-bus.txt ]] || { echo "app e2e: the session bus did not start" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$1/session-bus.txt")
  export DBUS_SESSION_BUS_ADDRESS
  # The accessibility bus, started before the app: Qt asks for its address while the app starts.
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$1/at-spi.log" 2>&1 &
  a11y_bus_pid=$!
  a11y_address=""
  for _ in $(seq 50); do
    a11y_address=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p') && [[ -n $a11y_address ]] && break
    sleep 0.1
  done
  [[ -n $a11y_address ]] || { echo "app e2e: no accessibility bus" >&2; exit 1; }
  # The registry, which lists applications to readers, runs before the app registers with it.
  dbus-send --bus="$a11y_address" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 ||
    { echo "app e2e: the AT-SPI registry did not start" >&2; exit 1; }
  # Qt reads the bus's address from the root window before any D-Bus reply can be delivered.
  xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$a11y_address"
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# Fails the step when a showing control of this screen has no role or no name in AT-SPI.
a11y_check() {
  local out
  out=$("$a11y_query" check "$1" 2>&1) || fail "AT-SPI: $out"
  echo "$out"
}
# Fails unless AT-SPI reports a focused object named as expected (a pattern), under a role that
# says what kind of control it is.
a11y_focus_is() {
  local want=$1 now=""
  for _ in $(seq 30); do
    now=$("$a11y_query" focused 2>/dev/null || true)
    case ${now%%$'\t'*} in "" | filler | panel | unknown | label) ;; *)
      [[ ${now#*$'\t'} == $want ]] && return 0 ;;
    esac
    sleep 0.2
  done
  fail "AT-SPI reports '${now}' focused, not a control named '$want'"
}

# Runs a reader's action on the one showing control of that name (and role): a11y_do ACTION NAME
# [ROLE].
a11y_do() {
  local out
  out=$("$a11y_query" do "$@" 2>&1) || fail "AT-SPI $1 on '$2': $out"
}
# Waits (up to 5 s) until the showing control of that name (and role) has, or with "!" lacks,
# the AT-SPI state: a11y_state [!]STATE NAME [ROLE].
a11y_state() {
  local want=$1 now=""
  shift
  for _ in $(seq 25); do
    now=$("$a11y_query" states "$@" 2>/dev/null | tr '\n' ' ')
    if [[ $want == !* ]]; then
      [[ -n $now && " $now" != *" ${want#!} "* ]] && return 0
    else
      [[ " $now" == *" $want "* ]] && return 0
    fi
    sleep 0.2
  done
  fail "AT-SPI states of '$1' ${2:+($2) }are '${now}', not ${want}"
}
# Fails when a control of that name (and role) shows in AT-SPI: one beneath an open layer.
a11y_hidden() {
  "$a11y_query" states "$@" >/dev/null 2>&1 && fail "AT-SPI still shows '$1' ${2:+($2) }behind the layer"
  return 0
}
