# An interrupt (SIGINT to the process group, as the terminal sends it), a
# termination or a hang-up with OXBREL_FAILED set: one at a time the running
# git ends (it got the signal too, passed on when it was sent to the tool
# alone), its block is written, then the file with that run unless its git
# exited 0 and with every later one, and the tool ends by that signal;
# several at once the file holds what their interrupt handling left
# unwritten or failed. A second signal ends the tool at once in both modes,
# the file as it was and no temporary file beside it.
. "$(dirname "$0")/common.inc"

# interrupt_run CASE RUNS: starts the tool in its own process group with
# "log", waits until RUNS gits sleep, interrupts the group and checks that
# it ended as interrupted with nothing left running.
interrupt_run() {
  rm -rf "$WORK/pids" && mkdir "$WORK/pids"
  setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
  tool=$!
  await_runs "$1" "$2"
  sleep 0.2 # let them reach their sleep
  kill -INT "-$tool"
  wait "$tool"
  expect "$1" "the tool's end (128 + SIGINT)" 130 $?
  wait_for "$1" "no process of the group left" group_gone "$tool" || kill -KILL "-$tool"
  expect "$1" "stderr" "" "$(cat "$ERR")"
  expect "$1" "no temporary file left" "failed project.list" "$(ls | grep -Ev '^(p[0-9]|bin)$' | tr '\n' ' ' | sed 's/ $//')"
}

fresh
for p in p0 p1 p2 p3 p4 p5 p6 p7; do fake_project "$p"; done
mkdir bin
# In p0 git ends at once; in p1 to p3 it notes its pid and sleeps, p2's
# catching the interrupt and ending with status 0; p4 and p5 end at once.
# In p6 it says which signal ended it; in p7 it ignores them all (ended by
# the suite). p2 and p6 give up after 20 s, with status 0 and 5.
cat >bin/git <<EOF2
#!/bin/sh
case \$PWD in
*/p1 | */p3) echo \$\$ >"$WORK/pids/\$\$"; exec "$STAND_IN_DIR/git" cwd sleep:30000 ;;
*/p2) trap 'echo caught; exit 0' INT; echo \$\$ >"$WORK/pids/\$\$"
  i=0; while [ \$i -lt 200 ]; do sleep 0.1; i=\$((i + 1)); done; echo "not reached"; exit 0 ;;
*/p6) for s in INT TERM HUP; do trap "echo got \$s; exit 1" \$s; done
  echo \$\$ >"$WORK/pids/\$\$"
  i=0; while [ \$i -lt 200 ]; do sleep 0.1; i=\$((i + 1)); done; echo "not reached"; exit 5 ;;
*/p7) trap '' INT TERM HUP; echo \$\$ >"$WORK/pids/\$\$"; while :; do sleep 0.1; done ;;
*) exec "$STAND_IN_DIR/git" cwd ;;
esac
EOF2
chmod 755 bin/git
export PATH="$PWD/bin:$PATH" OXBREL_FAILED=failed

# One at a time: interrupted in p2, whose git ends with status 0 after
# writing "caught": it did its work, so only the later runs are left to do.
printf 'p0\np2\np4\np0\n' >project.list
printf 'old\n' >failed
interrupt_run "one at a time" 1
expect_file "one at a time" "the blocks up to the interrupted run's" "$OUT" "$PWD/p0

caught

"
expect_file "one at a time" "every later run" failed "p4
p0
"

# Without OXBREL_FAILED nothing is caught: the tool ends with git, before
# its final flush, the file left alone.
printf 'old\n' >failed
rm -rf "$WORK/pids" && mkdir "$WORK/pids"
env -u OXBREL_FAILED setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
tool=$!
wait_for "without the variable" "git sleeping" files_in 1 "$WORK/pids"
sleep 0.2
kill -INT "-$tool"
wait "$tool"
expect "without the variable" "the tool's end (128 + SIGINT)" 130 $?
wait_for "without the variable" "no process of the group left" group_gone "$tool" ||
  kill -KILL "-$tool"
expect_file "without the variable" "nothing flushed" "$OUT" ""
expect_file "without the variable" "the file as it was" failed "old
"

# Several at once: p1 to p3 sleep when the interrupt comes; p1 and p3 are
# ended by it and left to do, as are the runs never started; p2, ending
# with status 0, did its work.
export OXBREL_JOBS=3
printf 'p0\np1\np2\np3\np4\np5\n' >project.list
interrupt_run "at once" 3
expect_file "at once" "every started run's block, in list order" "$OUT" "$PWD/p0

Error in p1
$PWD/p1

caught

Error in p3
$PWD/p3

"
expect_file "at once" "the interrupted runs and those never started" failed "p1
p3
p4
p5
"

# signal_run CASE JOBS LIST SIGNALS STATUS FILE: starts the tool on LIST (a
# printf format), waits until its one sleeping git noted its pid, sends
# SIGNALS in turn (TERM: to the tool alone, -TERM: to its group, as the
# terminal sends), and checks the exit status, the file and that no
# temporary file is left beside it.
signal_run() {
  rm -rf "$WORK/pids" && mkdir "$WORK/pids"
  # shellcheck disable=SC2059
  printf "$3" >project.list
  printf 'old\n' >failed
  printf 'old\n' >record
  OXBREL_JOBS=$2 setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
  tool=$!
  await_runs "$1" 1
  gap=
  for signal in $4; do
    # A second request, not the first one repeated: apart by more than the
    # tool takes for one (200 ms), as a person's second press is.
    [ -n "$gap" ] && sleep "$gap"
    case $signal in
    -*) kill "$signal" "-$tool" ;;
    *) kill "-$signal" "$tool" ;;
    esac
    wait_for "$1" "the tool taking SIG${signal#-}" delivered "$tool"
    gap=${SIGNAL_GAP:-0.5}
  done
  # A tool that does not end is ended by SIGKILL (status 137) after 20 s.
  ( sleep 20 && kill -KILL "$tool" ) 2>/dev/null &
  watchdog=$!
  wait "$tool"
  expect "$1" "the tool's end" "$5" $?
  kill "$watchdog" 2>/dev/null
  # A git that ignores every signal outlives the tool; several at once in a
  # process group (on a terminal, a session) of its own.
  for pid in "$WORK"/pids/*; do kill -KILL "$(cat "$pid")" 2>/dev/null; done
  wait_for "$1" "no process of the group left" group_gone "$tool" || kill -KILL "-$tool"
  expect_file "$1" "the file" failed "$6"
  expect "$1" "no temporary file left" "failed project.list record" "$(ls | grep -Ev '^(p[0-9]|bin)$' | tr '\n' ' ' | sed 's/ $//')"
}

# One at a time a termination or hang-up is handled as the interrupt: git
# gets it (sent to the tool alone, it is passed on), the block is written,
# the file too, and the tool ends by it.
unset OXBREL_JOBS
printf 'p0\np6\np4\n' >project.list
for case in "TERM 143" "HUP 129" "INT 130" "-TERM 143"; do
  set -- $case
  signal_run "one at a time, SIG$1" "" 'p0\np6\np4\n' "$1" "$2" "p6
p4
"
  # It ends the stand-in's sleep too (sent to the group, or passed on to
  # git's whole tree), which its shell reports.
  grep -Ev '^(Terminated|Hangup)$' "$OUT" >"$WORK/blocks"
  expect_file "one at a time, SIG$1" "the blocks up to the signalled run's" "$WORK/blocks" "$PWD/p0

Error in p6
got ${1#-}

"
done

# SIGINT to the tool alone reaches git, which ends with status 0: it did its
# work and is not left to do.
signal_run "one at a time, SIGINT to the tool alone" "" 'p0\np2\np4\n' INT 130 "p4
"
expect_file "one at a time, SIGINT to the tool alone" "the block" "$OUT" "$PWD/p0

caught

"

# A second signal ends the tool at once while git ignores the first, in
# both modes: the failed list and the record as they were, whole, and
# nothing left beside either.
export OXBREL_RECORD=record
for case in "one at a time|-INT -INT|130" "one at a time|TERM TERM|143" \
  "one at a time|HUP HUP|129" "one at a time|INT TERM|143" \
  "at once|-INT -INT|130" "at once|TERM TERM|143" "at once|HUP HUP|129" "at once|TERM HUP|129"; do
  mode=${case%%|*} rest=${case#*|}
  signals=${rest%|*} status=${rest#*|}
  jobs=
  [ "$mode" = "at once" ] && jobs=2
  signal_run "$mode, second signal ($signals)" "$jobs" 'p0\np7\np4\n' "$signals" "$status" "old
"
  expect_file "$mode, second signal ($signals)" "the record" record "old
"
done
unset OXBREL_RECORD

finish
