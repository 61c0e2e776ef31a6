# Project directories that change under the tool, symbolic links, relative
# entries and permissions, with real git where git's own behaviour matters.
. "$(dirname "$0")/common.inc"

# --- The first project's git run removes the second project, or puts a
# file in its place, after both passed the check: the second start fails
# and nothing is written for it.
while IFS='|' read -r name action reason; do
  [ -n "$name" ] || continue
  fresh
  real_project a
  real_project b
  printf '%s/a\n%s/b\n' "$PWD" "$PWD" >project.list
  run "$OXBREL" -c "alias.x=!$action" x
  expect "$name" status 1 "$status"
  expect_file "$name" stdout "$OUT" '
'
  expect "$name" stderr "
Failed to spawn new process ($reason)
While running git in $PWD/b" "$(cat "$ERR")"
done <<'EOF'
second project removed during the first run|rm -rf ../b|No such file or directory
second project replaced by a file|rm -rf ../b && echo file >../b|Not a directory
EOF

# --- A symbolic link to a project is a project; git runs through it. A
# link to nothing or to a file is not.
fresh
real_project a
ln -s a link
ln -s missing dangling
ln -s a/file to_file
printf 'link\n' >project.list
run "$OXBREL" rev-parse --show-toplevel
expect "symlink to a project" status 0 "$status"
expect_file "symlink to a project" stdout "$OUT" "$PWD/a

"
printf 'dangling\nto_file\n' >project.list
run "$OXBREL" status
expect "dangling symlink, symlink to a file" status 1 "$status"
expect "dangling symlink, symlink to a file" problems "dangling is not git project dir
to_file is not git project dir" "$(tail -n 2 "$OUT")"

# --- A relative entry counts from the current directory, also when the
# list came from the home directory.
fresh
export PATH="$STAND_IN_PATH"
mkdir here
fake_project here/p
fake_project "$HOME/p"
printf 'p\n' >"$HOME/project.list"
cd here || exit 1
run "$OXBREL" cwd
expect "relative entry, project in the current directory" status 0 "$status"
expect_file "relative entry, project in the current directory" stdout "$OUT" "$PWD/p

"
rm -rf p
run "$OXBREL" cwd
expect "relative entry, project only in the home directory" status 1 "$status"
expect "relative entry, project only in the home directory" problem "p is not git project dir" \
  "$(tail -n 1 "$OUT")"
rm -f "$HOME/project.list"
rm -rf "$HOME/p"

# --- A git that may not be executed.
fresh
fake_project p
printf 'p\n' >project.list
mkdir bin
printf '#!/bin/sh\necho should not run\n' >bin/git
chmod 644 bin/git
PATH="$PWD/bin" run "$OXBREL" status
expect "git not executable" status 1 "$status"
expect_file "git not executable" stdout "$OUT" ''
expect "git not executable" stderr "
Failed to spawn new process (Permission denied)" "$(cat "$ERR")"
export PATH="$ORIGINAL_PATH"

if can_switch_user; then
  # --- A directory the user may not enter: its .git cannot be seen, so it
  # is no project.
  fresh
  fake_project locked
  chmod 644 locked
  printf 'locked\n' >project.list
  # shellcheck disable=SC2086 # AS_NOBODY is a command with its options
  run $AS_NOBODY "$NOBODY_OXBREL" status
  expect "project without search permission" status 1 "$status"
  expect "project without search permission" problem "locked is not git project dir" "$(tail -n 1 "$OUT")"
  chmod 755 locked

  # --- The first run takes the permission to enter the second project
  # away after the check: git cannot start there.
  fresh
  real_project a
  real_project b
  chown -R 65534:65534 a b
  printf '%s/a\n%s/b\n' "$PWD" "$PWD" >project.list
  # shellcheck disable=SC2086
  run $AS_NOBODY "$NOBODY_OXBREL" -c 'alias.x=!chmod 000 ../b' x
  expect "second project locked during the first run" status 1 "$status"
  expect_file "second project locked during the first run" stdout "$OUT" '
'
  expect "second project locked during the first run" stderr "
Failed to spawn new process (Permission denied)
While running git in $PWD/b" "$(cat "$ERR")"
  chmod 755 b
else
  skip "permission cases" "need root and setpriv to become an unprivileged user"
fi

finish
