# shellcheck shell=bash
# Timed steps for scripts/test-all (sourced, also by the shells it starts inside
# scripts/with-wine). Each step's seconds and exit status go to $STEPS_DIR/times;
# scripts/test-all prints them as a table at the end.
#   step NAME COMMAND...   runs COMMAND. Outside a lane its output streams as it
#                          comes; inside a lane ($LANE set) it goes to
#                          $STEPS_DIR/NAME.log and is printed whole when the step
#                          ends (under a lock, so two lanes never interleave),
#                          whether the step passed or not.
#   STEP_STREAM=1 step ... streams the output in a lane too: for a step made of
#                          steps of its own, which print themselves.
# The step's exit status is returned unchanged.

step() {
  local name=$1
  shift
  local start rc=0
  start=$(date +%s.%N)
  local capture=1
  [ -n "${LANE:-}" ] && [ -z "${STEP_STREAM:-}" ] || capture=0
  if [ "$capture" -eq 0 ]; then
    [ -n "${LANE:-}" ] || echo "=== $name"
    "$@" || rc=$?
  else
    "$@" >"$STEPS_DIR/$name.log" 2>&1 </dev/null || rc=$?
  fi
  local seconds
  seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.0f", e - s }')
  if [ "$capture" -eq 1 ]; then
    {
      flock 9
      echo "=== $name (lane $LANE, $seconds s, exit $rc)"
      cat "$STEPS_DIR/$name.log"
    } 9>>"$STEPS_DIR/.print-lock"
  elif [ "$rc" -ne 0 ] || [ -n "${LANE:-}" ]; then
    echo "=== $name ended (${LANE:-serial}, $seconds s, exit $rc)"
  fi
  printf '%s\t%s\t%s\t%s\n' "$name" "${LANE:-serial}" "$seconds" "$rc" >>"$STEPS_DIR/times"
  return "$rc"
}
