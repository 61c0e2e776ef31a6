# Memcheck over whole runs: a refused run, a fan-out over two real
# repositories, a failing read of the list. Each must be free of memory
# errors and definite leaks and behave as it does natively. A git missing
# from PATH is left out: under valgrind the spawn cannot report the failed
# exec back, so the run differs from a native one by design of valgrind.
. "$(dirname "$0")/common.inc"

VALGRIND=$(command -v valgrind)
if [ -z "$VALGRIND" ]; then
  skip valgrind "valgrind is not installed"
  finish
fi

MEMCHECK="$VALGRIND -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite"

# check CASE ARGUMENTS...: the run under memcheck against the same run
# without it (status, stdout and stderr alike).
check() {
  name=$1
  shift
  run "$OXBREL" "$@"
  native_status=$status
  cp "$OUT" "$WORK/native.out"
  cp "$ERR" "$WORK/native.err"
  # shellcheck disable=SC2086 # MEMCHECK is a list of words
  LIMIT=300 run $MEMCHECK --log-file="$WORK/valgrind.log" "$OXBREL" "$@"
  expect "$name" "status (99: memcheck found errors)" "$native_status" "$status"
  cmp -s "$WORK/native.out" "$OUT" || expect "$name" stdout "$(cat "$WORK/native.out")" "$(cat "$OUT")"
  expect "$name" stderr "$(cat "$WORK/native.err")" "$(cat "$ERR")"
  if [ -s "$WORK/valgrind.log" ]; then
    expect "$name" "memcheck report" "" "$(cat "$WORK/valgrind.log")"
  fi
}

fresh
check "refused run, no list"

real_project a
real_project b
printf '%s/a\n  %s/b \r\n' "$PWD" "$PWD" >project.list
check "fan-out over two repositories" log --oneline
check "fan-out with a failing git" rev-parse --verify no-such-ref
check "fan-out, git status" status
printf 'missing\n' >>project.list
check "refused run, problems" status

printf '\351t\351\n' >project.list
check "malformed list" status

finish
