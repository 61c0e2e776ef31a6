# A git that is missing, dies by a signal, writes a flood, leaves a process
# behind holding its output, or waits for input.
. "$(dirname "$0")/common.inc"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

fresh
fake_project p
printf 'p\n' >project.list

# --- No git on the search path: the start fails, nothing reaches stdout.
mkdir empty
PATH="$PWD/empty" run "$OXBREL" status
expect "git missing" status 1 "$status"
expect_file "git missing" stdout "$OUT" ''
expect "git missing" stderr "
Failed to spawn new process (No such file or directory)" "$(cat "$ERR")"

export PATH="$STAND_IN_PATH"

# --- A git that ends by a signal failed: "Error in", its output so far,
# and the tool goes on with the next project.
printf 'p\np\n' >project.list
for signal in 9 15; do
  run "$OXBREL" out:6f6b0a "kill:$signal"
  expect "git killed by signal $signal" status 0 "$status"
  expect_file "git killed by signal $signal" stdout "$OUT" 'Error in p
ok

Error in p
ok

'
  expect "git killed by signal $signal" stderr "" "$(cat "$ERR")"
done
printf 'p\n' >project.list

# --- A flood of output arrives whole and in order: the same checksum and
# byte count as the stand-in's own output plus the block's newline.
flood=1G
want=$({ git "bytes:$flood"; echo; } | cksum)
start=$(now_ms)
{ "$TIMEOUT" -k 5 300 "$OXBREL" "bytes:$flood" 2>"$ERR"; echo $? >"$WORK/status"; } | cksum >"$OUT"
elapsed=$(($(now_ms) - start))
expect "git writes $flood" status 0 "$(cat "$WORK/status")"
expect "git writes $flood" "checksum and byte count" "$want" "$(cat "$OUT")"
expect "git writes $flood" stderr "" "$(cat "$ERR")"
echo "$flood of output: ${elapsed} ms"

# --- git ends but leaves a process that holds its output pipe: the tool
# waits for that process too and keeps what it wrote late.
start=$(now_ms)
run "$OXBREL" out:66697273740a background:700
elapsed=$(($(now_ms) - start))
expect "background process holds the pipe" status 0 "$status"
expect_file "background process holds the pipe" stdout "$OUT" 'first
late

'
[ "$elapsed" -ge 700 ] ||
  expect "background process holds the pipe" "waited for the late writer" ">= 700 ms" "$elapsed ms"

# --- git reads the tool's own standard input: the first project takes all
# of it, the second finds its end.
printf 'p\np\n' >project.list
printf 'typed\n' >"$WORK/input"
"$TIMEOUT" -k 5 "$LIMIT" "$OXBREL" out:3e20 stdin >"$OUT" 2>"$ERR" <"$WORK/input"
status=$?
expect "git reads stdin" status 0 "$status"
expect_file "git reads stdin" stdout "$OUT" '> typed

> 
'
# From a pipe whose writer is slow: git waits for it.
{ sleep 0.3; printf 'slow\n'; } | "$TIMEOUT" -k 5 "$LIMIT" "$OXBREL" stdin >"$OUT" 2>"$ERR"
expect_file "git waits for piped stdin" stdout "$OUT" 'slow


'

# --- Runs at once: a git that closes its output and sleeps on (a
# daemonising hook) holds up no other run. Beside one that sleeps 4 s after
# closing its output, 30 runs of 0.3 s all end before it does.
fresh
mkdir bin sleeper
fake_project sleeper
{ echo sleeper; for i in $(seq 30); do fake_project "q$i"; echo "q$i"; done; } >project.list
cat >bin/git <<EOF2
#!/bin/sh
case \$PWD in
*/sleeper) echo closing; exec >/dev/null 2>&1; sleep 4; date +%s%N >"$WORK/sleeper.end" ;;
*) sleep 0.3; echo quick; date +%s%N >>"$WORK/quick.ends" ;;
esac
EOF2
chmod 755 bin/git
rm -f "$WORK/sleeper.end" "$WORK/quick.ends"
start=$(date +%s%N)
OXBREL_JOBS=8 PATH="$PWD/bin:$PATH" run "$OXBREL" x
expect "closed output, sleeping" status 0 "$status"
expect "closed output, sleeping" stderr "" "$(cat "$ERR")"
expect "closed output, sleeping" "blocks" "closing$(for i in $(seq 30); do printf ' quick'; done)" \
  "$(grep -v '^$' "$OUT" | tr '\n' ' ' | sed 's/ $//')"
last_quick=$(sort -n "$WORK/quick.ends" | tail -n 1)
sleeper_end=$(cat "$WORK/sleeper.end")
echo "closed output, sleeping: last quick run ended $(((last_quick - start) / 1000000)) ms after the start, the sleeper $(((sleeper_end - start) / 1000000)) ms"
expect "closed output, sleeping" "the quick runs ended first" yes \
  "$([ "$last_quick" -lt "$sleeper_end" ] && echo yes || echo no)"

# --- Started with SIGCHLD ignored, the tool cannot learn how a git ended
# (the system reaps it): a failed wait, reported as such with the project,
# never a block written as a success. Both modes.
fresh
fake_project p
printf 'p\n' >project.list
for jobs in 1 2; do
  OXBREL_JOBS=$jobs run env --ignore-signal=CHLD "$OXBREL" out:6f6b0a
  expect "SIGCHLD ignored, OXBREL_JOBS=$jobs" status 1 "$status"
  expect_file "SIGCHLD ignored, OXBREL_JOBS=$jobs" stdout "$OUT" ''
  expect "SIGCHLD ignored, OXBREL_JOBS=$jobs" stderr "
Wait failed. (No child processes)
While running git in p" "$(cat "$ERR")"
done

finish
