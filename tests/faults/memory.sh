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

# Samples the running tool's peak resident size (kb) until it ends, then
# takes its status.
follow_peak() {
  kb=0
  while kill -0 "$tool" 2>/dev/null; do
    now=$(sed -n 's/^VmHWM:[^0-9]*\([0-9]*\).*/\1/p' "/proc/$tool/status" 2>/dev/null)
    [ -n "$now" ] && kb=$now
    sleep 0.05
  done
  wait "$tool"
  status=$?
}

# peak JOBS LATER-STEPS: sets $kb to the tool's peak in KiB while p0 sleeps
# and every later project runs the steps, and $status; the blocks go to $OUT.
# The tool runs directly (not under timeout) so its own memory is read.
peak() {
  printf 'sleep:1500\n' >p0/steps
  i=1
  while [ $i -lt 21 ]; do printf '%s\n' "$2" >"p$i/steps"; i=$((i + 1)); done
  OXBREL_JOBS=$1 "$OXBREL" file:steps >"$OUT" 2>"$ERR" &
  tool=$!
  follow_peak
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

# Outputs larger than the tool keeps in memory go to a temporary file: the
# peak stays far below the outputs, one at a time and at once, and below
# what many runs at once would hold in their read windows.
export TMPDIR="$WORK/tmp"
mkdir "$TMPDIR" && chmod 755 "$TMPDIR"

# counted JOBS: runs the tool with its output counted through a FIFO; sets $kb
# to its peak resident memory in KiB (VmHWM, read until it ends), $status,
# and $bytes to what it wrote.
counted() {
  rm -f "$WORK/fifo" && mkfifo "$WORK/fifo"
  wc -c <"$WORK/fifo" >"$WORK/count" &
  counter=$!
  OXBREL_JOBS=$1 "$OXBREL" file:steps >"$WORK/fifo" 2>"$ERR" &
  tool=$!
  follow_peak
  wait "$counter"
  bytes=$(tr -d ' ' <"$WORK/count")
}

fresh
fake_projects 2
printf 'out:6f6b0a\n' >p0/steps
printf 'out:6f6b0a\n' >p1/steps
counted 1
base=$kb

# Two outputs of 256 MiB: held whole in memory, the peak would be above
# 256 MiB.
size=$((256 * 1024 * 1024))
printf 'bytes:%s\n' $size >p0/steps
printf 'bytes:%s\n' $size >p1/steps
for jobs in 1 2; do
  counted $jobs
  expect "two of 256 MiB, OXBREL_JOBS=$jobs" status 0 "$status"
  expect "two of 256 MiB, OXBREL_JOBS=$jobs" "every byte" $((2 * (size + 1))) "$bytes"
  expect "two of 256 MiB, OXBREL_JOBS=$jobs" "peak within base + 40 MiB" yes \
    "$([ "$kb" -lt $((base + 40 * 1024)) ] && echo yes || echo "no: $kb KiB, base $base KiB")"
  expect "two of 256 MiB, OXBREL_JOBS=$jobs" "no file left" "" "$(ls -A "$TMPDIR")"
done

# 63 runs beside p0, each holding its full read window (1 MiB) when it
# arrives; p0 ends once all have. In memory they would hold 63 MiB; the
# budget the held outputs share keeps them within 32 MiB and their files'
# tails.
fresh
fake_projects 64
STAND_IN_MEETING="$WORK/case/meeting"
export STAND_IN_MEETING
mkdir "$STAND_IN_MEETING"
printf 'await:63\nout:6f6b0a\n' >p0/steps
i=1
while [ $i -lt 64 ]; do
  printf 'bytes:1M\narrive\nbytes:256K\n' >"p$i/steps"
  i=$((i + 1))
done
counted 64
expect "63 held windows" status 0 "$status"
expect "63 held windows" "every byte" $((63 * (1310720 + 1) + 4)) "$bytes"
expect "63 held windows" "peak within base + 44 MiB" yes \
  "$([ "$kb" -lt $((base + 44 * 1024)) ] && echo yes || echo "no: $kb KiB, base $base KiB")"
unset STAND_IN_MEETING

finish
