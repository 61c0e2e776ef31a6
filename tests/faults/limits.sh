# Runs at once under the system's limits: a start that fails for want of
# descriptors or processes while other runs go on waits for one of them to
# end and is tried again, so the output equals the run one at a time.
. "$(dirname "$0")/common.inc"

fresh
fake_projects 120
export PATH="$STAND_IN_PATH"

# The runs last long enough that many go on at once.
steps="cwd sleep:20"
run sh -c "ulimit -n 32 && exec \"$OXBREL\" $steps"
expect "one at a time, 32 descriptors" status 0 "$status"
cp "$OUT" "$WORK/alone"

for jobs in 64 256; do
  run sh -c "ulimit -n 32 && OXBREL_JOBS=$jobs exec \"$OXBREL\" $steps"
  expect "$jobs at once, 32 descriptors" status 0 "$status"
  expect "$jobs at once, 32 descriptors" stderr "" "$(cat "$ERR")"
  expect "$jobs at once, 32 descriptors" "the blocks of the run one at a time" same \
    "$(cmp -s "$OUT" "$WORK/alone" && echo same || echo differs)"
done

# The process limit binds only a user without the privilege to pass it.
if can_switch_user; then
  mkdir "$WORK/nobody/stand-in" && cp "$STAND_IN_DIR/git" "$WORK/nobody/stand-in/" &&
    chmod -R 755 "$WORK/nobody/stand-in" || exit 1
  chmod -R a+rwX "$WORK/case"
  # shellcheck disable=SC2086 # the steps are separate words
  run $AS_NOBODY env PATH="$WORK/nobody/stand-in:$ORIGINAL_PATH" OXBREL_JOBS=64 \
    prlimit --nproc=16 "$NOBODY_OXBREL" $steps
  expect "64 at once, 16 processes" status 0 "$status"
  expect "64 at once, 16 processes" stderr "" "$(cat "$ERR")"
  expect "64 at once, 16 processes" "the blocks of the run one at a time" same \
    "$(cmp -s "$OUT" "$WORK/alone" && echo same || echo differs)"
else
  skip "process limit" "needs root and setpriv to become an unprivileged user"
fi

finish
