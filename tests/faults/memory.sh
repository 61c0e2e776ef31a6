# The memory of runs at once stays bounded while an early run holds the
# order up: a run waiting for its turn is read up to one window (1 MiB) and
# left waiting, and no further run starts while ended runs hold more than a
# window. Measured as the tool's peak resident memory (VmHWM) against a run
# of the same shape whose outputs are tiny.
. "$(dirname "$0")/common.inc"

if [ ! -r /proc/self/status ]; then
  skip "memory bound" "needs /proc"
  finish
fi

fresh
fake_projects 21
export PATH="$STAND_IN_PATH"

# peak JOBS LATER-STEPS: sets $kb to the tool's peak in KiB while p0 sleeps
# and every later project runs the steps, and $status; the blocks go to $OUT.
# The tool runs directly (not under timeout) so its own memory is read.
peak() {
  printf 'sleep:1500\n' >p0/steps
  i=1
  while [ $i -lt 21 ]; do printf '%s\n' "$2" >"p$i/steps"; i=$((i + 1)); done
  OXBREL_JOBS=$1 "$OXBREL" file:steps >"$OUT" 2>"$ERR" &
  tool=$!
  kb=0
  while kill -0 "$tool" 2>/dev/null; do
    now=$(sed -n 's/^VmHWM:[^0-9]*\([0-9]*\).*/\1/p' "/proc/$tool/status" 2>/dev/null)
    [ -n "$now" ] && kb=$now
    sleep 0.05
  done
  wait "$tool"
  status=$?
}

peak 8 out:6f6b0a
base=$kb
expect "tiny outputs" status 0 "$status"

# Seven runs going beside p0, each writing 4 MiB: each is read up to its
# window and waits; without the window they would hold 28 MiB. Once p0 ends,
# the run at the front holds its whole output as every run must (4 MiB),
# which the bound allows for beside the seven windows.
peak 8 bytes:4M
windows=$kb
expect "runs past the window" status 0 "$status"
expect "runs past the window" "every byte" $((20 * (4194304 + 1) + 1)) "$(wc -c <"$OUT")"
expect "runs past the window" "peak within base + 7 windows of 2 MiB + one whole output" yes \
  "$([ "$windows" -lt $((base + 7 * 2048 + 4096)) ] && echo yes || echo "no: $windows KiB, base $base KiB")"

# Twenty runs that end at once, 900 KiB each, three at a time beside p0:
# held output stops further starts at a window; without that count all of
# them would be held, 18 MiB.
peak 4 bytes:900K
ended=$kb
expect "ended runs held" status 0 "$status"
expect "ended runs held" "every byte" $((20 * (921600 + 1) + 1)) "$(wc -c <"$OUT")"
expect "ended runs held" "peak within base + 6 MiB" yes \
  "$([ "$ended" -lt $((base + 6 * 1024)) ] && echo yes || echo "no: $ended KiB, base $base KiB")"

finish
