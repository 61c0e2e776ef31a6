# An interrupt while runs go on at once (OXBREL_JOBS): nothing more starts,
# the started runs end (the tool passes the interrupt on to them), every
# finished block is written in list order, then the tool ends as
# interrupted. A second interrupt ends the tool at once.
. "$(dirname "$0")/common.inc"

fresh
for p in fast s1 s2 s3 later1 later2; do fake_project "$p"; done
printf 'fast\ns1\ns2\ns3\nlater1\nlater2\n' >project.list
mkdir bin "$WORK/pids" "$WORK/ints"
# In "fast" git ends at once (after FAST_BYTES bytes when set; with
# FAST_AFTER set, once that many other runs sleep, so that they have all
# started before its block can hold the tool up); everywhere else it notes
# its pid and sleeps (the pid is the stand-in's, thanks to exec) SLEEP
# milliseconds; with COUNT_INTERRUPTS set it sleeps on instead, counting in
# ints/<pid> the interrupts it gets.
cat >bin/git <<EOF2
#!/bin/sh
case \$PWD in
*/fast)
  i=0
  while [ "\$(ls "$WORK/pids" | wc -l)" -lt "\${FAST_AFTER:-0}" ] && [ \$i -lt 200 ]; do
    sleep 0.05
    i=\$((i + 1))
  done
  exec "$STAND_IN_DIR/git" cwd \${FAST_BYTES:+bytes:\$FAST_BYTES} ;;
esac
echo \$\$ >"$WORK/pids/\$\$"
if [ -n "\${COUNT_INTERRUPTS:-}" ]; then
  n=0
  trap 'n=\$((n + 1)); echo \$n >"$WORK/ints/\$\$"' INT
  while :; do sleep 1 & wait \$!; done
fi
exec "$STAND_IN_DIR/git" cwd sleep:\${SLEEP:-30000}
EOF2
chmod 755 bin/git
export PATH="$PWD/bin:$PATH" OXBREL_JOBS=3

# Every noted run's process gone: the signal reached it, although it runs
# in a process group (on a terminal, a session) of its own.
runs_ended() {
  for pid in $(ls "$WORK/pids"); do
    ended "$pid" || return 1
  done
}

# The whole group interrupted, as a terminal does it, or terminated, as
# timeout or a service manager does it, or hung up, as a closed terminal
# does: the same end each time, by that signal.
for entry in INT:2 TERM:15 HUP:1; do
  signal=${entry%:*}
  name="group $signal"
  rm -f "$WORK"/pids/*
  setsid env --default-signal=$signal "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
  tool=$!
  await_runs "$name" 3
  sleep 0.2 # let them reach their sleep
  kill -$signal "-$tool"
  wait "$tool"
  expect "$name" "the tool's end (128 + the signal)" $((128 + ${entry#*:})) $?
  wait_for "$name" "no process of the group left" group_gone "$tool" || kill -KILL "-$tool"
  wait_for "$name" "the signal passed on to every run" runs_ended
  expect "$name" "nothing more started" 3 "$(ls "$WORK/pids" | wc -l)"
  expect "$name" "stderr" "" "$(cat "$ERR")"
  expect_file "$name" "every started run's block, in list order" "$OUT" \
    "$PWD/fast

Error in s1
$PWD/s1

Error in s2
$PWD/s2

Error in s3
$PWD/s3

"
done

# The tool alone interrupted (the runs have no terminal to get it from):
# the tool passes it on.
rm -f "$WORK"/pids/*
setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
tool=$!
await_runs "tool interrupted" 3
kill -INT "$tool"
start=$(date +%s)
wait "$tool"
expect "tool interrupted" "the tool's end (128 + SIGINT)" 130 $?
expect "tool interrupted" "ended without waiting out the runs" yes \
  "$([ $(($(date +%s) - start)) -lt 10 ] && echo yes || echo no)"
wait_for "tool interrupted" "the interrupt passed on to every run" runs_ended
expect "tool interrupted" "the runs ended by it" "Error in s1 Error in s2 Error in s3" \
  "$(grep '^Error in' "$OUT" | tr '\n' ' ' | sed 's/ $//')"

blocked_writing() {
  case $(cat "/proc/$1/wchan" 2>/dev/null) in *pipe_write*) true ;; *) false ;; esac
}

# await_blocked_write CASE PID: waits until the process is blocked writing
# to a pipe, where the system says (Linux); elsewhere gives it a moment.
await_blocked_write() {
  if [ -r "/proc/$2/wchan" ]; then
    wait_for "$1" "the tool blocked writing to the pipe" blocked_writing "$2"
  else
    sleep 0.2
  fi
}

# Makes the fifo and a reader of it into $OUT that reads nothing until
# $WORK/go appears (up to 60 s); its pid in reader.
held_reader() {
  mkfifo "$WORK/fifo"
  (
    i=0
    while [ ! -e "$WORK/go" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    exec cat
  ) <"$WORK/fifo" >"$OUT" &
  reader=$!
}

# An interrupt while the tool's write to a pipe is blocked (nobody reads it
# until the interrupt is sent): the write goes on where it was, every
# started run's block arrives, and the tool ends as interrupted once all is
# written. The pipe is full before the tool writes at all (64 KiB, a pipe's
# capacity with 4 KiB pages), so its first write waits with nothing
# written: the one an interrupt breaks off with EINTR unless the call is
# restarted.
rm -f "$WORK"/pids/* "$WORK/go"
held_reader
{
  head -c 65536 /dev/zero
  FAST_AFTER=3 FAST_BYTES=30000 OXBREL_JOBS=4 exec setsid env --default-signal=INT "$OXBREL" log 2>"$ERR" </dev/null
} >"$WORK/fifo" &
tool=$!
await_runs "blocked write" 3
await_blocked_write "blocked write" "$tool"
kill -INT "$tool"
touch "$WORK/go"
wait "$tool"
expect "blocked write" "the tool's end (128 + SIGINT)" 130 $?
wait "$reader"
expect "blocked write" "stderr" "" "$(cat "$ERR")"
{
  head -c 65536 /dev/zero
  (cd fast && "$STAND_IN_DIR/git" cwd bytes:30000)
  printf '\n'
  for p in s1 s2 s3; do printf 'Error in %s\n%s\n\n' "$p" "$PWD/$p"; done
} >"$WORK/expected_blocks"
expect "blocked write" "every block arrived" same \
  "$(cmp "$WORK/expected_blocks" "$OUT" 2>&1 && echo same)"

# A tool started with the interrupt ignored (a background job of a shell
# without job control) keeps ignoring it: every run goes on and ends well.
rm -f "$WORK"/pids/*
SLEEP=1500 setsid env --ignore-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
tool=$!
await_runs "interrupt ignored" 3
kill -INT "$tool"
wait "$tool"
expect "interrupt ignored" "status" 0 $?
expect "interrupt ignored" "stderr" "" "$(cat "$ERR")"
expect_file "interrupt ignored" "every block, none failed" "$OUT" "$PWD/fast

$PWD/s1

$PWD/s2

$PWD/s3

$PWD/later1

$PWD/later2

"

# Runs that take the interrupt and go on: the tool waits for them after
# the first; the second, passed on too, ends the tool at once while they
# still run.
rm -f "$WORK"/pids/*
COUNT_INTERRUPTS=1 setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
tool=$!
await_runs "second interrupt" 3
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
sleep 0.3
for pid in $(ls "$WORK/pids"); do
  expect "second interrupt" "interrupts that reached run $pid" 2 "$(cat "$WORK/ints/$pid" 2>/dev/null)"
  # Its session: the script and its sleep ("--" is refused by some shells'
  # kill, and the looping scripts were left behind).
  kill -KILL "-$pid" 2>/dev/null
done

# A slow reader (a few bytes, then a pause) and an interrupt while the
# tool's write of a long block waits on it: once a block's first byte is
# out, the rest of it goes out, and every later started run's block after
# it, before the tool ends by the signal. No block is cut. The reader stops
# after 50,000 bytes until the interrupt is sent, so it comes inside the
# first block however slowly the machine goes.
if command -v python3 >/dev/null; then
  rm -f "$WORK"/pids/* "$WORK/fifo" "$WORK/go" "$WORK/paused"
  mkfifo "$WORK/fifo"
  python3 -c 'import os, sys, time
source = os.open(sys.argv[1], os.O_RDONLY)
read = 0
with open(sys.argv[2], "wb", buffering=0) as sink:
    while chunk := os.read(source, min(256, 50000 - read) if read < 50000 else 256):
        sink.write(chunk)
        read += len(chunk)
        if read == 50000:
            open(sys.argv[3], "w").close()
            while not os.path.exists(sys.argv[4]):
                time.sleep(0.01)
        time.sleep(0.002)' "$WORK/fifo" "$OUT" "$WORK/paused" "$WORK/go" &
  reader=$!
  FAST_AFTER=5 FAST_BYTES=200000 OXBREL_JOBS=8 setsid env --default-signal=INT "$OXBREL" log \
    >"$WORK/fifo" 2>"$ERR" </dev/null &
  tool=$!
  await_runs "slow reader" 5
  # Inside the first block, and the tool waiting to write more of it.
  wait_for "slow reader" "the reader's pause" exists "$WORK/paused"
  await_blocked_write "slow reader" "$tool"
  kill -INT "$tool"
  touch "$WORK/go"
  wait "$tool"
  expect "slow reader" "the tool's end (128 + SIGINT)" 130 $?
  wait "$reader"
  expect "slow reader" "stderr" "" "$(cat "$ERR")"
  {
    (cd fast && "$STAND_IN_DIR/git" cwd bytes:200000)
    printf '\n'
    for p in s1 s2 s3 later1 later2; do printf 'Error in %s\n%s\n\n' "$p" "$PWD/$p"; done
  } >"$WORK/expected_blocks"
  expect "slow reader" "every block whole" same \
    "$(cmp "$WORK/expected_blocks" "$OUT" 2>&1 && echo same)"
else
  skip "slow reader" "needs python3"
fi

# A second interrupt while the tool's write waits on a reader that does not
# read at all (a pager at its prompt, a stopped pipeline) ends the tool at
# once: finishing the block could wait forever, and the second interrupt is
# the way out. What was written stays; the rest of the block is lost.
rm -f "$WORK"/pids/* "$WORK/go" "$WORK/fifo"
held_reader
FAST_BYTES=200000 setsid env --default-signal=INT "$OXBREL" log >"$WORK/fifo" 2>"$ERR" </dev/null &
tool=$!
# fast, s1, s2: the block waiting, nothing more starts.
await_runs "second interrupt, reader not reading" 2
await_blocked_write "second interrupt, reader not reading" "$tool"
kill -INT "$tool"
sleep 0.3
expect "second interrupt, reader not reading" "the first waits for the write" running \
  "$(kill -0 "$tool" 2>/dev/null && echo running || echo gone)"
kill -INT "$tool"
wait "$tool"
expect "second interrupt, reader not reading" "the tool's end (128 + SIGINT)" 130 $?
touch "$WORK/go"
wait "$reader"
expect "second interrupt, reader not reading" "the block's start only" yes \
  "$(size=$(wc -c <"$OUT"); [ "$size" -gt 0 ] && [ "$size" -lt 200000 ] && echo yes || echo no)"
wait_for "second interrupt, reader not reading" "the runs ended by it" runs_ended

finish
