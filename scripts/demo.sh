#!/usr/bin/env bash
# Builds oxbrel (Release, build/native) and shows it at work on two throwaway
# repositories in a temporary directory, which is removed afterwards.
# First it installs what building the tool needs and the machine lacks,
# from the one list scripts/check.sh keeps (on Debian, as root or through
# sudo; nothing when everything is there).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
SOURCE_DIR=$PWD
BUILD_DIR=${OXBREL_BUILD_ROOT:-build}/native
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$SOURCE_DIR/$BUILD_DIR ;; esac

bash scripts/check.sh --deps native

echo "Building oxbrel in $BUILD_DIR ..."
configure=(-DCMAKE_BUILD_TYPE=Release)
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  # The tests need GoogleTest, which scripts/check.sh installs; the demo needs
  # only the tool. A build directory made earlier keeps its own setting.
  tests=OFF
  if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' libgtest-dev 2>/dev/null)" = "ii " ]; then
    tests=ON
  fi
  configure+=(-DOXBREL_TESTS=$tests)
fi
cmake -S . -B "$BUILD_DIR" "${configure[@]}" >/dev/null
cmake --build "$BUILD_DIR" --target oxbrel -j"$(nproc)" >/dev/null
OXBREL_BIN=$BUILD_DIR/oxbrel
echo "Built $OXBREL_BIN"

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
cd "$demo"

# Fixed names and dates give the same commit ids on every machine, and no
# configuration of the user's changes what git prints.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=Demo GIT_AUTHOR_EMAIL=demo@example.org
export GIT_COMMITTER_NAME=Demo GIT_COMMITTER_EMAIL=demo@example.org
export GIT_AUTHOR_DATE="2024-01-01T12:00:00Z" GIT_COMMITTER_DATE="2024-01-01T12:00:00Z"

make_project() {
  git init -q -b main "$1"
  printf '%s\n' "$3" >"$1/README"
  git -C "$1" add README
  git -C "$1" commit -q -m "$2"
}
make_project alpha "Add the parser" "alpha: a parser"
make_project beta "Fix the build" "beta: a build"
git -C alpha branch release-2
printf 'alpha\nbeta\n' >project.list

show() {
  echo
  echo "\$ $*"
  local status=0
  "$@" || status=$?
  echo "[exit status $status]"
}
oxbrel() { "$OXBREL_BIN" "$@"; }

echo
echo "Two repositories, alpha and beta, in $demo, and this project.list:"
sed 's/^/    /' project.list

show oxbrel log --oneline -1
echo "changed" >>beta/README
show oxbrel status -s
# alpha has the branch, beta has not: git fails there, the tool goes on.
show oxbrel checkout -q release-2
printf 'gamma\n' >>project.list
echo
echo "project.list now also names gamma, which does not exist; nothing runs:"
show oxbrel status -s
