# What a caught signal reaches, and what counts as a second one. One at a
# time with OXBREL_FAILED, OXBREL_RECORD or a limit, and at once, a signal
# the tool passes on reaches everything git started: a process git left holding the output
# (in the tool's group, or in a session of its own) ends with it, so the run
# ends at once, is written and counts as interrupted. A terminal's Ctrl+C
# reaches git once, from the terminal: the tool passes it on only to what
# left the terminal's group. A signal repeated at once (a closed terminal's
# two hang-ups, timeout's signal to the tool and to its group) is one
# request: the files are written, and the tool ends by it.
. "$(dirname "$0")/common.inc"
DRIVER="$(cd "$(dirname "$0")" && pwd)/on_pty.py"

fresh
fake_project p0
fake_project hold
printf 'p0\nhold\np0\n' >project.list
mkdir bin
# In hold git leaves a process holding its output (in a session of its own
# with ESCAPE set; the interrupt not ignored, as a background job's is), which notes its pid in holder.pid and after 30 s leaves
# the file late; then git notes that it started, and sleeps, counting in
# ints the interrupts that reach it, each handled for 1 s before it ends.
cat >bin/git <<EOF2
#!/bin/sh
case \$PWD in
*/hold)
  \${ESCAPE:+setsid} env --default-signal=INT sh -c 'echo \$\$ >"$WORK/holder.pid"; sleep 30; : >"$WORK/late"' &
  while [ ! -s "$WORK/holder.pid" ]; do sleep 0.01; done
  n=0
  trap 'n=\$((n + 1)); echo \$n >"$WORK/ints"; sleep 1; exit 1' INT
  trap 'exit 1' TERM HUP
  echo started
  : >"$WORK/started"
  while :; do sleep 1; done ;;
*) exec "$STAND_IN_DIR/git" cwd ;;
esac
EOF2
chmod 755 bin/git
export PATH="$PWD/bin:$PATH"

# holder_ended CASE: the holder ended by the signal, before leaving its file.
holder_ended() {
  holder=$(cat "$WORK/holder.pid" 2>/dev/null)
  wait_for "$1" "the holder ended by the signal" ended "$holder"
  expect "$1" "the holder's file left late" no "$([ -e "$WORK/late" ] && echo yes || echo no)"
}

reset_case() {
  rm -f "$WORK/holder.pid" "$WORK/late" "$WORK/started" "$WORK/ints" record
  printf 'old\n' >failed
}

# The blocks without the reports of git's shell on the end of its sleep,
# which the signal reaches too.
blocks() {
  grep -Ev '^(Terminated|Hangup)$' "$OUT" >"$WORK/blocks"
  echo "$WORK/blocks"
}

# What the record says of the run in hold.
hold_result() {
  sed -n 's/.*"entry":"hold".*"result":"\([a-z ]*\)".*/\1/p' record
}

# The end by the signal: 128 + its number.
end_status() {
  case $1 in
  HUP) echo 129 ;;
  INT) echo 130 ;;
  TERM) echo 143 ;;
  esac
}

# signal_hold CASE SIGNAL: the tool alone gets SIGNAL while git in hold
# sleeps and its holder holds the output: the run ends at once (the holder
# never leaves late), its block and the files are written, the holder is
# gone, and the tool ends by the signal.
# With HOLD_ONLY set the list is hold alone: at once the last entry may or
# may not have started by the signal.
signal_hold() {
  reset_case
  if [ -n "${HOLD_ONLY:-}" ]; then
    printf 'hold\n' >project.list
    before="" after=""
  else
    printf 'p0\nhold\np0\n' >project.list
    before="$PWD/p0

" after="p0
"
  fi
  setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
  tool=$!
  wait_for "$1" "git started" exists "$WORK/started"
  kill "-$2" "$tool"
  wait "$tool"
  expect "$1" "the tool's end" "$(end_status "$2")" $?
  holder_ended "$1"
  kill -KILL "$holder" 2>/dev/null
  expect_file "$1" "the blocks" "$(blocks)" "${before}Error in hold
started

"
  expect_file "$1" "the failed list" failed "hold
$after"
  expect "$1" "the record" interrupted "$(hold_result)"
  expect "$1" "stderr" "" "$(cat "$ERR")"
  printf 'p0\nhold\np0\n' >project.list
}

export OXBREL_FAILED=failed OXBREL_RECORD=record
for signal in TERM HUP INT; do
  signal_hold "one at a time, SIG$signal to the tool, holder in git's group" "$signal"
done
ESCAPE=1 signal_hold "one at a time, SIGTERM to the tool, holder in a session of its own" TERM
OXBREL_TIMEOUT=600 signal_hold "one at a time with a limit, SIGTERM to the tool" TERM
OXBREL_TIMEOUT=600 ESCAPE=1 signal_hold "one at a time with a limit, SIGHUP, holder in a session of its own" HUP
# At once the signal reaches each git's own group from the handler; what
# left it gets it from the run's tree.
HOLD_ONLY=1 OXBREL_JOBS=2 ESCAPE=1 signal_hold "at once, SIGTERM to the tool, holder in a session of its own" TERM
HOLD_ONLY=1 OXBREL_JOBS=2 OXBREL_TIMEOUT=600 ESCAPE=1 signal_hold "at once with a limit, SIGINT, holder in a session of its own" INT

# repeated CASE JOBS SIGNAL: the signal twice, 3 ms apart, as a closed
# terminal sends its hang-up: one request, so the files are written.
repeated() {
  reset_case
  OXBREL_JOBS=$2 setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
  tool=$!
  wait_for "$1" "git started" exists "$WORK/started"
  kill "-$3" "$tool"
  sleep 0.003
  kill "-$3" "$tool"
  wait_for "$1" "the tool taking the signals" delivered "$tool"
  wait "$tool"
  expect "$1" "the tool's end" "$(end_status "$3")" $?
  kill -KILL "$(cat "$WORK/holder.pid" 2>/dev/null)" 2>/dev/null
  expect "$1" "the record written" interrupted "$(hold_result)"
  expect "$1" "no temporary file left" "failed project.list record" "$(ls | grep -Ev '^(p[0-9]|hold|bin)$' | tr '\n' ' ' | sed 's/ $//')"
}
repeated "one at a time, two hang-ups 3 ms apart" "" HUP
repeated "at once, two hang-ups 3 ms apart" 2 HUP
OXBREL_TIMEOUT=600 repeated "one at a time with a limit, two terminations 3 ms apart" "" TERM

# timeout signals the tool, then its whole group: here once git in hold has
# started, on the SIGTERM timeout itself gets (it does the same at its
# limit).
reset_case
"$TIMEOUT" --preserve-status -k 30 600 env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
timer=$!
wait_for "under timeout" "git started" exists "$WORK/started"
kill -TERM "$timer"
wait "$timer"
expect "under timeout" "the tool's end (128 + SIGTERM)" 143 $?
kill -KILL "$(cat "$WORK/holder.pid" 2>/dev/null)" 2>/dev/null
expect "under timeout" "the failed list written" "hold
p0
" "$(cat failed)
"

# A Ctrl+C at the tool's terminal reaches git from the terminal (at once,
# from the tool: its git has no terminal): the tool passes it on to the
# holder that left git's group, and never to git a second time while git
# handles the first.
if command -v python3 >/dev/null; then
  for mode in OXBREL_FAILED=failed OXBREL_RECORD=record "OXBREL_FAILED=failed OXBREL_TIMEOUT=600" \
    "OXBREL_JOBS=2 OXBREL_FAILED=failed"; do
    name="Ctrl+C, $mode"
    reset_case
    # At once the list is hold alone, as for signal_hold.
    case $mode in
    *JOBS*) printf 'hold\n' >project.list; before="" ;;
    *) before="$PWD/p0

" ;;
    esac
    report=$(env -u OXBREL_FAILED -u OXBREL_RECORD ESCAPE=1 "$TIMEOUT" -k 5 "$LIMIT" python3 "$DRIVER" \
      "$WORK/typescript" sh -c "$mode exec \"\$0\" log >\"$OUT\" 2>\"$ERR\"" "$OXBREL" \
      -- "file:$WORK/started" 'send:\x03' </dev/null)
    expect "$name" "the tool's end" "status 130" "$report"
    holder_ended "$name"
    kill -KILL "$holder" 2>/dev/null
    expect "$name" "interrupts that reached git" 1 "$(cat "$WORK/ints" 2>/dev/null)"
    expect_file "$name" "the blocks" "$(blocks)" "${before}Error in hold
started

"
    printf 'p0\nhold\np0\n' >project.list
  done
else
  skip "Ctrl+C" "needs python3"
fi

finish
