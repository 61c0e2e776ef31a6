# An interrupt (SIGINT to the process group, as the terminal sends it) while
# git runs ends the tool and git alike: no report, no final flush, nothing
# left running.
. "$(dirname "$0")/common.inc"

fresh
fake_project fast
fake_project slow
printf 'fast\nslow\n' >project.list
# A git that floods in the first project (past the stdout buffer, so some of
# it is written before the interrupt) and in the second says where it runs,
# then sleeps. Its pid is the stand-in's, thanks to exec.
mkdir bin
cat >bin/git <<EOF
#!/bin/sh
case \$PWD in
*/slow) echo \$\$ >"$WORK/git.pid"; exec "$STAND_IN_DIR/git" cwd sleep:30000 ;;
*) exec "$STAND_IN_DIR/git" bytes:40000 ;;
esac
EOF
chmod 755 bin/git
export PATH="$PWD/bin:$PATH"

# Its own session and process group; SIGINT back to its default, since an
# asynchronous command of a shell without job control starts with it ignored.
setsid env --default-signal=INT "$OXBREL" log >"$OUT" 2>"$ERR" </dev/null &
tool=$!
wait_for "interrupt" "git's pid" not_empty "$WORK/git.pid"
git_pid=$(cat "$WORK/git.pid" 2>/dev/null)
expect "interrupt" "git started in the second project" yes "$([ -n "$git_pid" ] && echo yes || echo no)"
sleep 0.2 # let git start its sleep
before=$(wc -c <"$OUT")
kill -INT "-$tool"
wait "$tool"
status=$?
expect "interrupt" "the tool's end (128 + SIGINT)" 130 "$status"
wait_for "interrupt" "no process of the group left" group_gone "$tool" || kill -KILL "-$tool"
[ -n "$git_pid" ] && expect "interrupt" "git ended" gone "$(kill -0 "$git_pid" 2>/dev/null && echo running || echo gone)"
expect "interrupt" "stderr" "" "$(cat "$ERR")"
expect "interrupt" "stdout unchanged since before the interrupt" "$before" "$(wc -c <"$OUT")"
# What was written is a prefix of the first project's block: no flush of
# the rest, nothing of the second project.
"$STAND_IN_DIR/git" bytes:40000 >"$WORK/first"
expect "interrupt" "stdout is a prefix of the first block" same \
  "$(head -c "$before" "$WORK/first" | cmp -s - "$OUT" && echo same || echo different)"

finish
