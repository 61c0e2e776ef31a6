# Runs at once get no terminal: a git that opens /dev/tty, as ssh does for
# its host-key and passphrase prompts, reaches the tool's controlling
# terminal one at a time, and cannot with OXBREL_JOBS, where the prompts of
# several runs would meet on one terminal.
. "$(dirname "$0")/common.inc"

if ! command -v script >/dev/null; then
  skip "controlling terminal" "needs script (util-linux) for a pseudo-terminal"
  finish
fi

fresh
for p in a b c d; do fake_project "$p"; done
printf 'a\nb\nc\nd\n' >project.list
mkdir bin
cat >bin/git <<'EOF2'
#!/bin/sh
if { printf 'prompt in %s\n' "${PWD##*/}" >/dev/tty; } 2>/dev/null; then
  echo "terminal reached"
else
  echo "no terminal"
fi
EOF2
chmod 755 bin/git
export PATH="$PWD/bin:$PATH"

# The tool on a pseudo-terminal that is its controlling terminal, its own
# output to files: the typescript holds only what reached the terminal.
on_terminal() {
  rm -f "$WORK/typescript"
  run_as_is script -qec "\"$OXBREL\" x >\"$OUT\" 2>\"$ERR\" </dev/null" "$WORK/typescript" \
    </dev/null >/dev/null 2>&1
}

# OXBREL_JOBS|what each run found|prompts on the terminal
while IFS='|' read -r jobs found prompts; do
  name="OXBREL_JOBS=${jobs:-unset}"
  if [ -n "$jobs" ]; then OXBREL_JOBS=$jobs on_terminal; else on_terminal; fi
  expect "$name" status 0 "$status"
  expect "$name" stderr "" "$(cat "$ERR")"
  expect_file "$name" stdout "$OUT" "$found

$found

$found

$found

"
  expect "$name" "prompts on the terminal" "$prompts" "$(grep -c '^prompt in' "$WORK/typescript")"
done <<'CASES'
|terminal reached|4
4|no terminal|0
2|no terminal|0
CASES

finish
