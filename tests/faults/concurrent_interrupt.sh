# An interrupt while runs go on at once (OXBREL_JOBS): nothing more starts,
# the started runs end (the tool passes the interrupt on to them), every
# finished block is written in list order, then the tool ends as
# interrupted. A second interrupt ends the tool at once.
. "$(dirname "$0")/common.inc"

fresh
for p in fast s1 s2 s3 later1 later2; do fake_project "$p"; done
printf 'fast\ns1\ns2\ns3\nlater1\nlater2\n' >project.list
mkdir bin "$WORK/pids"
# In "fast" git ends at once; everywhere else it notes its pid and sleeps
# (the pid is the stand-in's, thanks to exec), ignoring the interrupt when
# IGNORE_INTERRUPT is set.
cat >bin/git <<EOF2
#!/bin/sh
[ -z "\${IGNORE_INTERRUPT:-}" ] || trap '' INT
case \$PWD in
*/fast) exec "$STAND_IN_DIR/git" cwd ;;
*) echo \$\$ >"$WORK/pids/\$\$"; exec "$STAND_IN_DIR/git" cwd sleep:30000 ;;
esac
EOF2
chmod 755 bin/git
export PATH="$PWD/bin:$PATH" OXBREL_JOBS=3

# Waits (up to 10 s) until N runs have noted their pid.
await_runs() {
  i=0
  while [ "$(ls "$WORK/pids" | wc -l)" -lt "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  ls "$WORK/pids" | wc -l
}

# The whole group interrupted, as a terminal does it.
setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
tool=$!
expect "group interrupt" "runs sleeping" 3 "$(await_runs 3)"
sleep 0.2 # let them reach their sleep
kill -INT "-$tool"
wait "$tool"
expect "group interrupt" "the tool's end (128 + SIGINT)" 130 $?
if group_ends "$tool"; then ended=yes; else ended=no; kill -KILL "-$tool"; fi
expect "group interrupt" "no process of the group left" yes "$ended"
expect "group interrupt" "nothing more started" 3 "$(ls "$WORK/pids" | wc -l)"
expect "group interrupt" "stderr" "" "$(cat "$ERR")"
expect_file "group interrupt" "every started run's block, in list order" "$OUT" \
  "$PWD/fast

Error in s1
$PWD/s1

Error in s2
$PWD/s2

Error in s3
$PWD/s3

"

# Runs that ignore the interrupt go on after the first; the second ends the
# tool while they still sleep.
rm -f "$WORK"/pids/*
IGNORE_INTERRUPT=1 setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
tool=$!
expect "second interrupt" "runs sleeping" 3 "$(await_runs 3)"
sleep 0.2
kill -INT "$tool"
sleep 0.5
expect "second interrupt" "the tool waits for its runs" running \
  "$(kill -0 "$tool" 2>/dev/null && echo running || echo gone)"
kill -INT "$tool"
start=$(date +%s)
wait "$tool"
expect "second interrupt" "the tool's end (128 + SIGINT)" 130 $?
expect "second interrupt" "ended at once" yes "$([ $(($(date +%s) - start)) -lt 5 ] && echo yes || echo no)"
expect_file "second interrupt" "only the block finished before" "$OUT" "$PWD/fast

"
for pid in $(ls "$WORK/pids"); do kill -KILL "$pid" 2>/dev/null; done

finish
