# The status line on a terminal that is the tool's controlling terminal
# (script gives the command one): a job in the foreground draws it, a job
# in the background leaves the screen to the shell and what runs in front.
. "$(dirname "$0")/common.inc"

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
  "$(grep -aq "$(printf ' \r')Trying p0 again in 1 s (attempt 2 of 2)" "$OUT" && echo yes || echo no)"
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

finish
