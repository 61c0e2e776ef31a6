# Outputs larger than the tool keeps in memory go to a temporary file: the
# tool's peak memory stays far below the outputs, one at a time and at once,
# and below what many runs at once would hold in their read windows; a
# temporary folder that takes no more (a file size limit, a folder the user
# may not write) fails the run that needed it, after every earlier block.
. "$(dirname "$0")/common.inc"

if [ ! -r /proc/self/status ]; then
  skip "large output" "needs /proc"
  finish
fi

export PATH="$STAND_IN_PATH"
export TMPDIR="$WORK/tmp"
mkdir "$TMPDIR" && chmod 755 "$TMPDIR"

# peak JOBS: runs the tool with its output counted through a FIFO; sets $kb
# to its peak resident memory in KiB (VmHWM, read until it ends), $status,
# and $bytes to what it wrote.
peak() {
  rm -f "$WORK/fifo" && mkfifo "$WORK/fifo"
  wc -c <"$WORK/fifo" >"$WORK/count" &
  counter=$!
  OXBREL_JOBS=$1 "$OXBREL" file:steps >"$WORK/fifo" 2>"$ERR" &
  tool=$!
  kb=0
  while kill -0 "$tool" 2>/dev/null; do
    now=$(sed -n 's/^VmHWM:[^0-9]*\([0-9]*\).*/\1/p' "/proc/$tool/status" 2>/dev/null)
    [ -n "$now" ] && kb=$now
    sleep 0.05
  done
  wait "$tool"
  status=$?
  wait "$counter"
  bytes=$(tr -d ' ' <"$WORK/count")
}

fresh
fake_projects 2
printf 'out:6f6b0a\n' >p0/steps
printf 'out:6f6b0a\n' >p1/steps
peak 1
base=$kb

# Two outputs of 256 MiB: held whole in memory, the peak would be above
# 256 MiB.
size=$((256 * 1024 * 1024))
printf 'bytes:%s\n' $size >p0/steps
printf 'bytes:%s\n' $size >p1/steps
for jobs in 1 2; do
  peak $jobs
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
peak 64
expect "63 held windows" status 0 "$status"
expect "63 held windows" "every byte" $((63 * (1310720 + 1) + 4)) "$bytes"
expect "63 held windows" "peak within base + 44 MiB" yes \
  "$([ "$kb" -lt $((base + 44 * 1024)) ] && echo yes || echo "no: $kb KiB, base $base KiB")"
unset STAND_IN_MEETING

# full JOBS: p0's block, then p1's output meets a full folder.
fresh
fake_projects 3
printf 'out:6f6b0a\n' >p0/steps
printf 'bytes:20M\n' >p1/steps
printf 'out:6f6b0a\n' >p2/steps
if command -v prlimit >/dev/null; then
  for jobs in 1 2; do
    # Files up to 16 MiB: the blocks fit, the held output does not.
    OXBREL_JOBS=$jobs run prlimit --fsize=16777216 "$OXBREL" file:steps
    expect "file size limit, OXBREL_JOBS=$jobs" status 1 "$status"
    expect_file "file size limit, OXBREL_JOBS=$jobs" "the block before" "$OUT" "ok

"
    lost=""
    [ $jobs = 2 ] && lost="p2
"
    expect_file "file size limit, OXBREL_JOBS=$jobs" "report" "$ERR" "
Failed to hold the output in a temporary file in $TMPDIR (File too large)
While running git in p1
$lost"
  done
else
  skip "file size limit" "needs prlimit"
fi

if can_switch_user; then
  chmod 755 "$WORK/case" && chmod -R a+rX "$WORK/case"
  for jobs in 1 2; do
    OXBREL_JOBS=$jobs run $AS_NOBODY "$NOBODY_OXBREL" file:steps
    expect "folder not writable, OXBREL_JOBS=$jobs" status 1 "$status"
    expect_file "folder not writable, OXBREL_JOBS=$jobs" "the block before" "$OUT" "ok

"
    expect "folder not writable, OXBREL_JOBS=$jobs" "report" \
      "Failed to hold the output in a temporary file in $TMPDIR (Permission denied)" \
      "$(sed -n 2p "$ERR")"
  done
else
  skip "folder not writable" "needs root and setpriv"
fi

finish
