# The status line on a terminal that is the tool's controlling terminal
# (script gives the command one): a job in the foreground draws it, a job
# in the background leaves the screen to the shell and what runs in front.
. "$(dirname "$0")/common.inc"
HERE=$(cd "$(dirname "$0")" && pwd)

if ! command -v script >/dev/null; then
  skip "status line and job control" "needs script (util-linux)"
  finish
fi

fresh
fake_project p0
fake_project p1
printf 'p0\np1\n' >project.list
export PATH="$STAND_IN_PATH" OXBREL_JOBS=2

# on_terminal SHELL-COMMAND: runs it on a fresh terminal; $OUT gets what the
# terminal received.
on_terminal() {
  run script -qec "$1" /dev/null
}

on_terminal "\"$OXBREL\" sleep:400 >/dev/null"
expect "foreground" status 0 "$status"
expect "foreground" "the line drawn" yes "$(grep -q 'waiting for p0' "$OUT" && echo yes || echo no)"

# Where standard output goes: the line is drawn beside a file or the null
# device, never beside a pipe or a socket, whose reader (a pager, tee) may
# share the terminal: the line would be drawn over its screen, and its
# erasing would erase the pager's prompt.
SOCKET_OUT='import socket, subprocess, sys
ours, theirs = socket.socketpair()
tool = subprocess.Popen(sys.argv[1:], stdout=theirs)
theirs.close()
while ours.recv(65536): pass
sys.exit(tool.wait())'
for entry in "null device:>/dev/null:yes" "file:>\"$WORK/blocks\":yes" "pipe:| cat >/dev/null:no" \
  "socket:socket:no"; do
  name=${entry%%:*}
  rest=${entry#*:}
  redirect=${rest%:*}
  if [ "$redirect" = socket ]; then
    command -v python3 >/dev/null || { skip "socket" "needs python3"; continue; }
    on_terminal "python3 -c '$SOCKET_OUT' \"$OXBREL\" sleep:400"
  else
    on_terminal "\"$OXBREL\" sleep:400 $redirect"
  fi
  expect "standard output to a $name" status 0 "$status"
  expect "standard output to a $name" "the line drawn" "${rest##*:}" \
    "$(grep -q 'waiting for' "$OUT" && echo yes || echo no)"
done

# A retry's line goes above the line: erased first, drawn again after.
rm -f p0/runs p1/runs
OXBREL_RETRY=1 on_terminal "\"$OXBREL\" sleep:300 first:1:exit:1 sleep:300 >/dev/null"
expect "retry" status 0 "$status"
expect "retry" "the line erased before it" yes \
  "$(grep -aqF "$(printf '\r\033[K')Trying p0 again in 1 s (attempt 2 of 2)" "$OUT" && echo yes || echo no)"
expect "retry" "the line drawn after it" yes \
  "$(sed -n '/Trying p1 again/,$p' "$OUT" | grep -aq 'waiting for' && echo yes || echo no)"
rm -f p0/runs p1/runs

# set -m: the job gets a process group of its own, not the terminal's.
on_terminal "set -m; \"$OXBREL\" sleep:400 >/dev/null & wait \$!"
expect "background" status 0 "$status"
expect "background" "nothing drawn" no "$(grep -q 'waiting for' "$OUT" && echo yes || echo no)"

# Entries OXBREL_ONLY passes over count as done: p0's and p2's looks find
# clean repositories (the stand-in's answer without look steps) while p1,
# dirty, runs.
fresh
fake_projects 3
printf 'out:%s\n' "$(printf '# branch.head main\000? new\000' | od -An -tx1 | tr -d ' \n')" >p1/look
OXBREL_ONLY=dirty on_terminal "\"$OXBREL\" sleep:1500 >/dev/null"
expect "passed over" status 0 "$status"
expect "passed over" "counted as done" yes \
  "$(grep -aq '\[[12]/3\] waiting for p1' "$OUT" && echo yes || echo no)"
# The two projects of the cases below again.
fresh
fake_projects 2

# The failure summary follows the same rule: beside a file it is shown, beside
# a pager's pipe or in the background it would land on a screen the tool may
# not draw on, in either mode.
for entry in "1:file:>\"$WORK/blocks\":yes" "1:pipe:| cat >/dev/null:no" \
  "1:background:>/dev/null & wait \$!:no" "2:file:>\"$WORK/blocks\":yes" \
  "2:pipe:| cat >/dev/null:no" "2:background:>/dev/null & wait \$!:no"; do
  jobs=${entry%%:*}
  rest=${entry#*:}
  name=${rest%%:*}
  rest=${rest#*:}
  redirect=${rest%:*}
  on_terminal "set -m; OXBREL_JOBS=$jobs OXBREL_FAILED=\"$WORK/failed\" \"$OXBREL\" exit:1 $redirect"
  expect "summary, $jobs at once, standard output to a $name" status 0 "$status"
  expect "summary, $jobs at once, standard output to a $name" "the summary shown" "${rest##*:}" \
    "$(grep -q '2 of 2 runs failed' "$OUT" && echo yes || echo no)"
done

# What the terminal shows once a user has pressed a key at it (Ctrl+C,
# Ctrl+Z): the terminal's own echo of it stands behind the line.
if ! command -v python3 >/dev/null || ! command -v bash >/dev/null; then
  skip "keys at the line" "needs python3 and bash"
  finish
fi
DRIVER=$HERE/on_pty.py
SCREEN=$HERE/screen.py
# on_pty NAME EXPECTED-REPORT COMMAND... -- ACTION...; $WORK/screen.NAME gets
# what the terminal shows in the end.
on_pty() {
  name=$1 expected=$2
  shift 2
  report=$("$TIMEOUT" -k 5 "$LIMIT" python3 "$DRIVER" "$WORK/typescript.$name" "$@" </dev/null)
  expect "$name" "driver's report" "$expected" "$report"
  python3 "$SCREEN" "$WORK/typescript.$name" >"$WORK/screen.$name"
}

# Ctrl+C: the blocks of the interrupted runs are written where the line was,
# and the ^C the terminal echoed after it goes with the line.
on_pty "Ctrl+C" "status 130" "$OXBREL" sleep:30000 -- 'see:waiting for p0' 'send:\x03'
expect "Ctrl+C" "the blocks where the line was" "Error in p0" "$(head -n 1 "$WORK/screen.Ctrl+C")"
expect "Ctrl+C" "the echo left" 0 "$(grep -c '\^C' "$WORK/screen.Ctrl+C")"

# Ctrl+Z at an interactive shell: the line is gone before the shell says
# Stopped, and drawn again after fg.
CASE=$PWD
mkdir bin
cat >bin/git <<EOF2
#!/bin/sh
i=0
while [ ! -e "$CASE/go" ] && [ \$i -lt 600 ]; do sleep 0.05; i=\$((i + 1)); done
EOF2
chmod 755 bin/git
echo "PS1='ready> '" >rc
on_pty "Ctrl+Z" "status 0" env PATH="$CASE/bin:$ORIGINAL_PATH" bash --noprofile --rcfile "$CASE/rc" -i \
  -- 'see:ready> ' "send:\"\$OXBREL\" x >/dev/null\\n" 'see:waiting for p0' 'send:\x1a' \
  'see:Stopped' 'see:ready> ' 'send:fg\n' 'see:waiting for p0' "touch:$CASE/go" 'see:ready> ' \
  'send:exit\n'
expect "Ctrl+Z" "the line left on the screen" "" "$(grep 'waiting for' "$WORK/screen.Ctrl+Z")"
expect "Ctrl+Z" "stopped" yes "$(grep -q 'Stopped' "$WORK/screen.Ctrl+Z" && echo yes || echo no)"

finish
