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

# set -m: the job gets a process group of its own, not the terminal's.
on_terminal "set -m; \"$OXBREL\" sleep:400 >/dev/null & wait \$!"
expect "background" status 0 "$status"
expect "background" "nothing drawn" no "$(grep -q 'waiting for' "$OUT" && echo yes || echo no)"

finish
