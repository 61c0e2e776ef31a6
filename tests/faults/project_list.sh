# Hostile project lists: unreadable, failing reads, huge lines, a million
# lines, NUL bytes.
. "$(dirname "$0")/common.inc"

USAGE='oxbrel to run git commands on many projects
Checks for project.list file in current directory and in home directory
Usage: oxbrel git_command parameters'
SUFFIX=' is not git project dir'
export PATH="$STAND_IN_PATH"

# milliseconds since the epoch (GNU date)
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# --- A list the user may not read: the open fails with the system's reason.
if can_switch_user; then
  for where in current home; do
    fresh
    fake_project p
    if [ $where = current ]; then list=project.list; else list=$HOME/project.list; fi
    printf 'p\n' >"$list"
    chmod 000 "$list"
    # shellcheck disable=SC2086 # AS_NOBODY is a command with its options
    run $AS_NOBODY "$NOBODY_OXBREL" status
    expect "unreadable list ($where)" status 1 "$status"
    expect "unreadable list ($where)" stderr "
Cannot open file \`$list' in mode \`rb' (Permission denied)" "$(cat "$ERR")"
    expect_file "unreadable list ($where)" stdout "$OUT" ''
    rm -f "$list"
  done
else
  skip "unreadable list" "needs root and setpriv to become an unprivileged user"
fi

# --- A list whose read fails after it opened: the system's text alone.
fresh
ln -s /proc/self/mem project.list
run "$OXBREL" status
expect "failing read" status 1 "$status"
expect "failing read" stderr "
Input/output error" "$(cat "$ERR")"
expect_file "failing read" stdout "$OUT" ''

# --- One line of 100 MiB: it is an entry like any other, and its problem
# message carries it whole.
fresh
size=$((100 * 1024 * 1024))
head -c "$size" /dev/zero | tr '\0' a >project.list
start=$(now_ms)
run "$OXBREL" status
elapsed=$(($(now_ms) - start))
header="$USAGE

Problems:
"
expect "100 MiB line" status 1 "$status"
expect "100 MiB line" "stdout size" $((${#header} + 1 + size + ${#SUFFIX} + 1)) "$(wc -c <"$OUT")"
expect "100 MiB line" "end of stdout" "aaaa$SUFFIX" "$(tail -c 28 "$OUT")"
expect "100 MiB line" stderr "" "$(cat "$ERR")"
echo "100 MiB line: ${elapsed} ms"

# --- A million lines of missing directories: each reported, in order.
fresh
seq 1000000 | sed 's|^|/missing/|' >project.list
start=$(now_ms)
run "$OXBREL" status
elapsed=$(($(now_ms) - start))
expect "million missing entries" status 1 "$status"
expect "million missing entries" "stdout lines" $((6 + 1000000)) "$(wc -l <"$OUT")"
expect "million missing entries" "first problem" "/missing/1$SUFFIX" "$(sed -n 7p "$OUT")"
expect "million missing entries" "last problem" "/missing/1000000$SUFFIX" "$(tail -n 1 "$OUT")"
echo "a million missing entries: ${elapsed} ms"
# No quadratic work: a generous bound, well above the usual figure.
[ "$elapsed" -lt 10000 ] || expect "million missing entries" "time under 10 s" "< 10000 ms" "$elapsed ms"

# --- A million entries that all pass: only the argument is missing.
fake_project p
seq 1000000 | sed 's|.*| p\r|' >project.list
start=$(now_ms)
run "$OXBREL"
elapsed=$(($(now_ms) - start))
expect "million passing entries" status 1 "$status"
expect_file "million passing entries" stdout "$OUT" "$header
No parameters given
"
echo "a million passing entries: ${elapsed} ms"

# --- NUL bytes are ordinary bytes of the entry; the system sees the path
# up to the first of them. Table: list bytes, expected status, expected
# stdout after the report's header when refused, or all of it when run (P
# stands for the project's path); the last two are printf formats.
fresh
fake_project p
while IFS='|' read -r name list want_status want_out; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2059 # the formats come from the table
  printf "$list" >project.list
  run "$OXBREL" cwd
  {
    [ "$want_status" = 1 ] && printf '%s\n' "$header"
    # shellcheck disable=SC2059
    printf "$want_out" | sed "s|P|$PWD/p|"
  } >"$WORK/wanted"
  expect "$name" status "$want_status" "$status"
  cmp -s "$WORK/wanted" "$OUT" ||
    expect "$name" stdout "$(od -An -c "$WORK/wanted")" "$(od -An -c "$OUT")"
done <<'EOF'
NUL inside a missing entry|x\000y\n|1|x\000y is not git project dir\n
NUL at the start|\000p\n|1|\000p is not git project dir\n
NUL after a project's name|p\000junk\n|0|P\n\n
NUL line between two entries|p\n\000\n p \n|1|\000 is not git project dir\n
EOF
finish
