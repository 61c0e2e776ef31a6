# An interrupt (SIGINT to the process group, as the terminal sends it) in
# the pause before a retry ends the pause: no further attempt, no later
# entry, a line that the retry announced will not come, and the tool ends
# by the signal. With OXBREL_FAILED and OXBREL_RECORD the last attempt is
# the run's block and its line in the record; without, the signal's
# default action ends the tool in the pause (one at a time: no line). An
# attempt the interrupt ends is not tried again, and no retry is announced.
. "$(dirname "$0")/common.inc"

# Standard error has TEXT.
error_has() { grep -qF "$1" "$ERR" 2>/dev/null; }

fresh
for p in p0 p1 p2; do fake_project "$p"; done
mkdir bin
# In p0 git fails every time, counting its attempts; p1's notes that it ran;
# p2's counts its attempts too and waits to fail until the interrupt ends it.
cat >bin/git <<EOF2
#!/bin/sh
case \$PWD in
*/p0) echo x >>"$WORK/attempts"; echo "attempt \$(wc -l <"$WORK/attempts")"; exit 1 ;;
*/p2) echo x >>"$WORK/attempts"; sleep 30; exit 1 ;;
*) echo ran >>"$WORK/p1-ran"; exit 0 ;;
esac
EOF2
chmod 755 bin/git
export PATH="$PWD/bin:$PATH" OXBREL_RETRY=3

# pause_interrupt CASE JOBS LIST CALLED_OFF: interrupts the tool in the
# pause before the last attempt (4 s long), which it must end well before
# its end; CALLED_OFF is the line after the announcements, if any.
pause_interrupt() {
  # The last case's standard error must not be taken for this one's.
  rm -f "$WORK/attempts" "$WORK/p1-ran" record failed "$OUT" "$ERR"
  printf "$3" >project.list
  OXBREL_JOBS=$2 setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
  tool=$!
  wait_for "$1" "the last retry announced" error_has "(attempt 4 of 4)"
  sent=$(date +%s%N)
  kill -INT "-$tool"
  wait "$tool"
  expect "$1" "the tool's end (128 + SIGINT)" 130 $?
  took=$((($(date +%s%N) - sent) / 1000000))
  expect "$1" "ended within 2.5 s of the interrupt (took $took ms)" yes "$([ "$took" -lt 2500 ] && echo yes || echo no)"
  expect "$1" "attempts" 3 "$(wc -l <"$WORK/attempts")"
  expect_file "$1" "stderr" "$ERR" "Trying p0 again in 1 s (attempt 2 of 4)
Trying p0 again in 2 s (attempt 3 of 4)
Trying p0 again in 4 s (attempt 4 of 4)
${4-}"
}

CALLED_OFF="Not trying p0 again (interrupted)
"

export OXBREL_FAILED=failed OXBREL_RECORD=record
for jobs in "" 2; do
  mode="one at a time, failed list and record"
  [ -n "$jobs" ] && mode="at once, failed list and record"
  pause_interrupt "$mode" "$jobs" 'p0\n' "$CALLED_OFF"
  expect_file "$mode" "the last attempt's block" "$OUT" "Error in p0
attempt 3

"
  expect_file "$mode" "the failed list" failed "p0
"
  expect "$mode" "the record" '"failed" 3' \
    "$(sed 's/.*"result":\("[a-z ]*"\).*"attempts":\([0-9]*\).*/\1 \2/' record)"
done

# One at a time the later entry does not start.
pause_interrupt "one at a time, a later entry" "" 'p0\np1\n' "$CALLED_OFF"
expect "one at a time, a later entry" "p1 never ran" no "$([ -e "$WORK/p1-ran" ] && echo yes || echo no)"
expect_file "one at a time, a later entry" "the failed list" failed "p0
p1
"

# The interrupt during a failing attempt: its end is the interrupt's, and
# nothing announces a retry (one at a time the catch tells of the
# interrupt after git's end; at once the watcher).
for jobs in "" 2; do
  mode="one at a time, interrupted attempt"
  [ -n "$jobs" ] && mode="at once, interrupted attempt"
  rm -f "$WORK/attempts" record failed "$OUT" "$ERR"
  printf 'p2\np1\n' >project.list
  OXBREL_JOBS=$jobs setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
  tool=$!
  wait_for "$mode" "p2's attempt" not_empty "$WORK/attempts"
  kill -INT "-$tool"
  wait "$tool"
  expect "$mode" "the tool's end (128 + SIGINT)" 130 $?
  expect "$mode" "attempts" 1 "$(wc -l <"$WORK/attempts")"
  expect_file "$mode" "stderr" "$ERR" ""
  expect "$mode" "the record" '"interrupted" 1' \
    "$(sed -n 1p record | sed 's/.*"result":\("[a-z ]*"\).*"attempts":\([0-9]*\).*/\1 \2/')"
done
unset OXBREL_FAILED OXBREL_RECORD

pause_interrupt "one at a time, nothing caught" "" 'p0\np1\n'
expect "one at a time, nothing caught" "p1 never ran" no "$([ -e "$WORK/p1-ran" ] && echo yes || echo no)"
pause_interrupt "at once, nothing asked" 2 'p0\n' "$CALLED_OFF"

finish
