# A temporary folder that takes no more of an output larger than the tool
# keeps in memory (a file size limit, a folder the user may not write) fails
# the run that needed it, after every earlier block, with the system's text
# and the project named.
. "$(dirname "$0")/common.inc"

export PATH="$STAND_IN_PATH"
export TMPDIR="$WORK/tmp"
mkdir "$TMPDIR" && chmod 755 "$TMPDIR"

# p0's block, then p1's output meets a folder that takes no more.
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
