# Standard output that cannot take the output (full, closed, a reader that
# left), with and without standard error: a report and status 1, no crash,
# no hang, and never a success when output was lost.
. "$(dirname "$0")/common.inc"

USAGE='oxbrel to run git commands on many projects
Checks for project.list file in current directory and in home directory
Usage: oxbrel git_command parameters'

fresh
fake_project p
printf 'p\n' >project.list
export PATH="$STAND_IN_PATH"

# Table: case name, the stand-in's steps (empty: a refused run, no
# arguments), where stdout goes, and the expected standard error. Small
# output fails at the final flush, large output (1 MiB, far past the stdout
# buffer) in writeLine, whose report is then the only one.
while IFS='|' read -r name steps target expected; do
  [ -n "$name" ] || continue
  expected=$(printf "$expected")
  for stderr_closed in no yes; do
    label=$name
    [ "$stderr_closed" = yes ] && label="$name, stderr closed"
    # shellcheck disable=SC2086 # the steps are separate words
    case "$target" in
    full) if [ $stderr_closed = no ]; then run_as_is "$OXBREL" $steps >/dev/full 2>"$ERR"; else run_as_is "$OXBREL" $steps >/dev/full 2>&-; fi ;;
    closed) if [ $stderr_closed = no ]; then run_as_is "$OXBREL" $steps >&- 2>"$ERR"; else run_as_is "$OXBREL" $steps >&- 2>&-; fi ;;
    esac
    expect "$label" "status" 1 "$status"
    if [ $stderr_closed = no ]; then
      expect "$label" "stderr" "$expected" "$(cat "$ERR")"
    fi
  done
done <<'EOF'
/dev/full, refused run||full|Failed to flush stdout: No space left on device
/dev/full, small output|out:6f6b0a|full|Failed to flush stdout: No space left on device
/dev/full, large output|bytes:1M|full|\nEnforcement failed (No space left on device)
closed, refused run||closed|Failed to flush stdout: Bad file descriptor
closed, small output|out:6f6b0a|closed|Failed to flush stdout: Bad file descriptor
closed, large output|bytes:1M|closed|\nEnforcement failed (Bad file descriptor)
EOF

# Standard input closed too: the pipe to git then takes descriptor 0 (and
# with stdout closed, 1); the run must still end in a report, not a success.
run_as_is "$OXBREL" bytes:1M >&- <&- 2>"$ERR"
expect "stdin and stdout closed" status 1 "$status"
expect "stdin and stdout closed" stderr "
Enforcement failed (Bad file descriptor)" "$(cat "$ERR")"
run_as_is "$OXBREL" out:6f6b0a <&- >&- 2>&-
expect "all three closed" status 1 "$status"

# A reader that leaves after 10 bytes while 1 MiB is still to come.
for stderr_closed in no yes; do
  label="reader leaves early"
  [ $stderr_closed = yes ] && label="$label, stderr closed"
  rm -f "$WORK/status"
  if [ $stderr_closed = no ]; then
    { timeout -k 5 "$LIMIT" "$OXBREL" bytes:1M 2>"$ERR"; echo $? >"$WORK/status"; } | head -c 10 >"$OUT"
  else
    { timeout -k 5 "$LIMIT" "$OXBREL" bytes:1M 2>&-; echo $? >"$WORK/status"; } | head -c 10 >"$OUT"
  fi
  expect "$label" status 1 "$(cat "$WORK/status")"
  expect "$label" "what the reader got" 0123456789 "$(cat "$OUT")"
  [ $stderr_closed = no ] && expect "$label" stderr "
Enforcement failed (Broken pipe)" "$(cat "$ERR")"
done

# Streamed, a reader that leaves while git still runs: the write fails at
# once, that git is ended (it would sleep five minutes), and the failure is
# reported as any failed write, one at a time and at once.
for jobs in 1 3; do
  label="reader leaves a streamed run, OXBREL_JOBS=$jobs"
  rm -f "$WORK/status"
  { timeout -k 5 "$LIMIT" env OXBREL_STREAM=1 OXBREL_JOBS=$jobs "$OXBREL" bytes:1M sleep:300000 \
      2>"$ERR"; echo $? >"$WORK/status"; } | head -c 10 >"$OUT"
  expect "$label" status 1 "$(cat "$WORK/status")"
  expect "$label" "what the reader got" 0123456789 "$(cat "$OUT")"
  case $jobs in
  1) expect "$label" stderr "
Enforcement failed (Broken pipe)" "$(cat "$ERR")" ;;
  *) expect "$label" stderr "
Enforcement failed (Broken pipe)
p" "$(cat "$ERR")" ;;
  esac
done

# A reader that is gone before the tool writes its few bytes: the final
# flush fails.
{ timeout -k 5 "$LIMIT" "$OXBREL" sleep:300 out:6f6b0a 2>"$ERR"; echo $? >"$WORK/status"; } | head -c 0
expect "reader gone before a small write" status 1 "$(cat "$WORK/status")"
expect "reader gone before a small write" stderr "Failed to flush stdout: Broken pipe" "$(cat "$ERR")"

# With the failed list, one at a time and at once: the block that did not
# go out is left to do, also when it sat in the buffer, and nothing goes
# into the list's file, whose descriptor a closed stdout's would be.
for jobs in "" 4; do
  label="closed, failed list${jobs:+, OXBREL_JOBS=$jobs}"
  rm -f "$WORK/failed"
  run_as_is env OXBREL_JOBS="$jobs" OXBREL_FAILED="$WORK/failed" "$OXBREL" out:6f6b0a >&- 2>"$ERR"
  expect "$label" status 1 "$status"
  expect "$label" "report" "Enforcement failed (Bad file descriptor)" "$(sed -n 2p "$ERR")"
  expect_file "$label" "failed list" "$WORK/failed" 'p
'
done
# Runs at once with stdin and stdout closed: the watcher's own pipe is not
# where the blocks go.
run_as_is env OXBREL_JOBS=4 "$OXBREL" out:6f6b0a <&- >&- 2>"$ERR"
expect "stdin and stdout closed, OXBREL_JOBS=4" status 1 "$status"

# The same runs with a working stdout, so the cases above fail for the
# stated reason only.
run "$OXBREL" out:6f6b0a
expect "working stdout" status 0 "$status"
expect_file "working stdout" stdout "$OUT" 'ok

'
run "$OXBREL"
expect "working stdout, refused" status 1 "$status"
expect_file "working stdout, refused" stdout "$OUT" "$USAGE

Problems:

No parameters given
"

# A slow reader holds the tool while it writes a block, and the runs going
# on are not read meanwhile: that time is not theirs to lose to a time
# limit. The blocks are those of the run one at a time.
fresh
for p in s1 s2 s3; do fake_project $p; done
printf 's1\ns2\ns3\n' >project.list
printf 'bytes:200K\n' >s1/steps
printf 'sleep:300\nbytes:200K\n' >s2/steps
cp s2/steps s3/steps
for jobs in "" 4; do
  label="slow reader, time limit${jobs:+, OXBREL_JOBS=$jobs}"
  { "$TIMEOUT" -k 5 "$LIMIT" env OXBREL_JOBS="$jobs" OXBREL_TIMEOUT=1 "$OXBREL" file:steps 2>"$ERR"
    echo $? >"$WORK/status"; } | (sleep 2; cat) >"$OUT"
  expect "$label" status 0 "$(cat "$WORK/status")"
  expect "$label" stderr "" "$(cat "$ERR")"
  expect "$label" "bytes written" 614403 "$(wc -c <"$OUT" | tr -d ' ')"
  expect "$label" "runs timed out" 0 "$(grep -c 'Timed out' "$OUT")"
done

finish
