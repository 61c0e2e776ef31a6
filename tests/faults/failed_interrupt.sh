# An interrupt (SIGINT to the process group, as the terminal sends it) with
# OXBREL_FAILED set: one at a time the running git ends (it got the
# interrupt too), its block is written, then the file with that run and
# every later one, and the tool ends as interrupted; several at once the
# file holds what their interrupt handling left unwritten or failed.
. "$(dirname "$0")/common.inc"

# Waits (up to 10 s) until N runs have noted their pid in $WORK/pids.
await_runs() {
  i=0
  while [ "$(ls "$WORK/pids" | wc -l)" -lt "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  ls "$WORK/pids" | wc -l
}

# interrupt_run CASE RUNS: starts the tool in its own process group with
# "log", waits until RUNS gits sleep, interrupts the group and checks that
# it ended as interrupted with nothing left running.
interrupt_run() {
  rm -rf "$WORK/pids" && mkdir "$WORK/pids"
  setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
  tool=$!
  expect "$1" "runs sleeping" "$2" "$(await_runs "$2")"
  sleep 0.2 # let them reach their sleep
  kill -INT "-$tool"
  wait "$tool"
  expect "$1" "the tool's end (128 + SIGINT)" 130 $?
  if group_ends "$tool"; then ended=yes; else ended=no; kill -KILL "-$tool"; fi
  expect "$1" "no process of the group left" yes "$ended"
  expect "$1" "stderr" "" "$(cat "$ERR")"
  expect "$1" "no temporary file left" "failed project.list" "$(ls | grep -Ev '^(p[0-9]|bin)$' | tr '\n' ' ' | sed 's/ $//')"
}

fresh
for p in p0 p1 p2 p3 p4 p5; do fake_project "$p"; done
mkdir bin
# In p0 git ends at once; in p1 to p3 it notes its pid and sleeps, p2's
# catching the interrupt and ending with status 0; p4 and p5 end at once.
cat >bin/git <<EOF2
#!/bin/sh
case \$PWD in
*/p1 | */p3) echo \$\$ >"$WORK/pids/\$\$"; exec "$STAND_IN_DIR/git" cwd sleep:30000 ;;
*/p2) trap 'echo caught; exit 0' INT; echo \$\$ >"$WORK/pids/\$\$"
  while :; do sleep 0.1; done ;;
*) exec "$STAND_IN_DIR/git" cwd ;;
esac
EOF2
chmod 755 bin/git
export PATH="$PWD/bin:$PATH" OXBREL_FAILED=failed

# One at a time: interrupted in p2, whose git ends with status 0 after
# writing "caught"; it is left to do all the same, with every later run.
printf 'p0\np2\np4\np0\n' >project.list
printf 'old\n' >failed
interrupt_run "one at a time" 1
expect_file "one at a time" "the blocks up to the interrupted run's" "$OUT" "$PWD/p0

caught

"
expect_file "one at a time" "the interrupted run and every later one" failed "p2
p4
p0
"

# Without OXBREL_FAILED nothing is caught: the tool ends with git, before
# its final flush, the file left alone.
printf 'old\n' >failed
rm -rf "$WORK/pids" && mkdir "$WORK/pids"
env -u OXBREL_FAILED setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
tool=$!
await_runs 1 >/dev/null
sleep 0.2
kill -INT "-$tool"
wait "$tool"
expect "without the variable" "the tool's end (128 + SIGINT)" 130 $?
group_ends "$tool" || kill -KILL "-$tool"
expect_file "without the variable" "nothing flushed" "$OUT" ""
expect_file "without the variable" "the file as it was" failed "old
"

# Several at once: p1 to p3 sleep when the interrupt comes; they count as
# left to do (p2 too, ending with status 0), as do the runs never started.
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
p2
p3
p4
p5
"

finish
