# One at a time with a time limit, git stands in the user's job where it
# stands without one: on a pseudo-terminal that is the controlling terminal
# of a script (no job control) and of an interactive shell (job control),
# a pipeline's reader and the script itself read the terminal while the
# tool runs, one Ctrl+C ends a script's loop of runs, Ctrl+Z and fg stop
# and continue git with the tool, and a git that set the terminal raw and
# was ended by the limit leaves its modes as they were, but never puts them
# back over those of the program in front of a tool in the background.
. "$(dirname "$0")/common.inc"

if ! command -v python3 >/dev/null || ! command -v bash >/dev/null; then
  skip "time limit in the user's job" "needs python3 and bash"
  finish
fi
DRIVER="$(cd "$(dirname "$0")" && pwd)/on_pty.py"

fresh
CASE=$PWD
export CASE OXBREL
fake_project a
printf 'a\n' >project.list
mkdir bin
# wait: runs until the file go is there (longer than any wait of the
# driver's); raw: sets the terminal raw and hangs.
cat >bin/git <<'EOF2'
#!/bin/sh
echo $$ >"$CASE/git.pid"
case $1 in
wait)
  : >"$CASE/started"
  i=0
  while [ ! -e "$CASE/go" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
  echo "git done" ;;
raw)
  stty raw -echo </dev/tty
  : >"$CASE/started"
  exec sleep 30 ;;
esac
EOF2
# A pipeline's reader that asks on the terminal once git runs.
cat >bin/reader <<'EOF2'
#!/bin/sh
i=0
while [ ! -e "$CASE/started" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); done
printf 'answer? ' >/dev/tty
read -r answer </dev/tty
echo "got $answer" >/dev/tty
: >"$CASE/go"
cat
EOF2
chmod 755 bin/git bin/reader
export PATH="$PWD/bin:$PATH"

# on_pty NAME EXPECTED-REPORT COMMAND... -- ACTION...: the driver's report.
on_pty() {
  name=$1 expected=$2
  shift 2
  rm -f "$CASE/started" "$CASE/go" "$CASE/git.pid"
  report=$("$TIMEOUT" -k 5 "$LIMIT" python3 "$DRIVER" "$WORK/typescript.$name" "$@" </dev/null)
  expect "$name" "driver's report" "$expected" "$report"
}

SCRIPT="sh -c"
echo "PS1='ready> '" >rc
INTERACTIVE="bash --noprofile --rcfile $CASE/rc -i"
LIMITED='OXBREL_TIMEOUT=60 "$OXBREL"'
LIMITED_SHORT='OXBREL_TIMEOUT=0.5 "$OXBREL"'

# A pipeline whose reader reads the terminal while git runs, in a script and
# typed at an interactive shell.
on_pty "pipeline in a script" "status 0" $SCRIPT "$LIMITED wait | reader; echo pipeline ended" \
  -- 'see:answer? ' 'send:yes\n' 'see:got yes' 'see:git done' 'see:pipeline ended'
on_pty "pipeline at a shell" "status 0" $INTERACTIVE -- 'see:ready> ' \
  "send:$LIMITED wait | reader; echo pipeline ended\\n" 'see:answer? ' 'send:yes\n' \
  'see:got yes' 'see:git done' 'see:pipeline ended' 'send:exit\n'

# The script reads the terminal while its background tool run goes on.
on_pty "background run" "status 0" $SCRIPT \
  "$LIMITED wait >/dev/null 2>&1 & while [ ! -e started ]; do sleep 0.05; done;
   printf 'name? '; read -r name; echo \"hello \$name\"; : >go; wait; echo script ended" \
  -- 'see:name? ' 'send:bob\n' 'see:hello bob' 'see:script ended'

# One Ctrl+C ends the script's loop: no run after the first.
on_pty "Ctrl+C in a loop" "status 130" $SCRIPT \
  "for i in 1 2 3; do rm -f started; $LIMITED wait; echo after run \$i; done; echo loop ended" \
  -- 'file:started' 'send:\x03'
expect "Ctrl+C in a loop" "runs after it" "0" "$(grep -c 'after run\|loop ended' "$WORK/typescript.Ctrl+C in a loop")"

# Ctrl+Z stops git with the tool, fg continues both.
on_pty "Ctrl+Z and fg" "status 0" $INTERACTIVE -- 'see:ready> ' "send:$LIMITED wait\\n" \
  'file:started' 'send:\x1a' 'see:Stopped' "state:$CASE/git.pid:T" 'send:fg\n' \
  "touch:$CASE/go" 'see:git done' 'send:echo status $?\n' 'see:status 0' 'send:exit\n'

# A git that set the terminal raw, ended by the limit: the modes are as
# before the run.
on_pty "raw terminal" "status 0" $SCRIPT \
  "before=\$(stty -g); OXBREL_TIMEOUT=0.5 \"\$OXBREL\" raw; after=\$(stty -g);
   if [ \"\$before\" = \"\$after\" ]; then echo modes kept; else echo modes changed; fi" \
  -- 'see:Timed out' 'see:modes kept'

# A tool in the background whose run is ended by the limit leaves the modes
# of the program in front as they are: it puts its own back only while it
# is the terminal's foreground.
on_pty "limit in the background" "status 0" $INTERACTIVE -- 'see:ready> ' \
  "send:$LIMITED_SHORT wait >/dev/null 2>&1 & while [ ! -e started ]; do sleep 0.05; done; stty -echo; wait \$!; m=\$(stty); stty echo; case \$m in *-echo*) r=kept;; *) r=overwritten;; esac; echo \"modes: \$r\"\\n" \
  'see:modes: kept' 'send:exit\n'

finish
