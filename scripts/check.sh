#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test suite.
#
#   bash scripts/check.sh               everything (as root, or through sudo)
#   bash scripts/check.sh --deps native install only what building the tool needs
#   bash scripts/check.sh --deps all    install everything the tests need, then stop
#
# Stages, each stopping the script at its first failure: packages from apt,
# native Release build and tests (build/native), sanitizer build and tests
# (build/sanitize), Windows cross build and tests under Wine (build/windows),
# the .deb and .zip packages and the man page, then the fuzzers (fuzz/) and the
# benchmark smoke run (bench/smoke.sh) when they are there. The build
# directories keep their names, so a second run only rebuilds what changed.
#
# Environment: OXBREL_BUILD_ROOT (default build) holds the build directories;
# JOBS (default: the number of processors) sets build and test parallelism;
# STAGES, a list such as "windows install", runs only those stages after the
# package check (install needs the native and windows builds made before).
set -Eeuo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
SOURCE_DIR=$PWD

NATIVE_PACKAGES=(cmake g++ make git nlohmann-json3-dev)
ALL_PACKAGES=("${NATIVE_PACKAGES[@]}"
  libgtest-dev googletest
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine64
  bash-completion zsh fish
  clang-14 libclang-rt-14-dev
  strace valgrind file dpkg-dev groff-base unzip python3 lintian)

deps_only=
case "${1:-}" in
  "") ;;
  --deps)
    case "${2:-}" in
      native | all) deps_only=$2 ;;
      *) echo "check.sh: --deps takes 'native' or 'all'" >&2; exit 2 ;;
    esac ;;
  *) echo "usage: bash scripts/check.sh [--deps native|all]" >&2; exit 2 ;;
esac

BUILD_ROOT=${OXBREL_BUILD_ROOT:-build}
case "$BUILD_ROOT" in /*) ;; *) BUILD_ROOT=$SOURCE_DIR/$BUILD_ROOT ;; esac
JOBS=${JOBS:-$(nproc)}
export DEBIAN_FRONTEND=noninteractive

stage=setup
stage_start=$SECONDS
script_start=$SECONDS

fail() {
  echo "check.sh: FAILED in stage '$stage': $*" >&2
  exit 1
}
trap 'fail "command exited with status $? (line $LINENO): $BASH_COMMAND"' ERR

STAGES=${STAGES:-native sanitize windows install fuzz bench}

# begin STAGE: true when the stage is to run, and starts it.
begin() {
  case " $STAGES " in *" $1 "*) ;; *) return 1 ;; esac
  stage=$1
  stage_start=$SECONDS
  echo
  echo "==> $stage"
}

done_stage() {
  echo "==> $stage: ok ($((SECONDS - stage_start)) s)${1:+ - $1}"
  summary+=("$(printf '%-10s ok  %4d s  %s' "$stage" $((SECONDS - stage_start)) "${1:-}")")
}
summary=()

# --- packages --------------------------------------------------------------

install_packages() {
  local -a wanted=("$@") missing=()
  if ! command -v dpkg-query >/dev/null; then
    echo "not a Debian system: skipping the package check; needed: ${wanted[*]}"
    return
  fi
  local package
  for package in "${wanted[@]}"; do
    if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null)" != "ii " ]; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "all ${#wanted[@]} packages present"
    return
  fi

  echo "missing: ${missing[*]}"
  local -a as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
      as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
    else
      echo "check.sh: not root and no sudo; as root, run:" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
  "${as_root[@]}" apt-get update </dev/null
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
}

STAGES="packages $STAGES" begin packages
if [ "$deps_only" = native ]; then
  install_packages "${NATIVE_PACKAGES[@]}"
else
  install_packages "${ALL_PACKAGES[@]}"
fi
done_stage
if [ -n "$deps_only" ]; then
  exit 0
fi

# --- builds and tests ------------------------------------------------------

# Tests never read a terminal; a test that waits for input fails instead of
# hanging.
run_ctest() {
  (cd "$1" && ctest --output-on-failure --no-tests=error -j"$JOBS" "${@:2}" </dev/null) \
    || fail "tests failed in $1 (see the output above)"
}

test_count() {
  (cd "$1" && ctest -N | sed -n 's/^Total Tests: //p')
}

configure_and_build() {
  local dir=$1
  shift
  cmake -S "$SOURCE_DIR" -B "$dir" "$@" </dev/null || fail "configuring $dir"
  cmake --build "$dir" -j"$JOBS" </dev/null || fail "building $dir"
}

NATIVE=$BUILD_ROOT/native
SANITIZE=$BUILD_ROOT/sanitize
WINDOWS=$BUILD_ROOT/windows

if begin native; then
  configure_and_build "$NATIVE" -DCMAKE_BUILD_TYPE=Release -DOXBREL_TESTS=ON
  run_ctest "$NATIVE"
  done_stage "$(test_count "$NATIVE") tests"
fi

if begin sanitize; then
  configure_and_build "$SANITIZE" -DCMAKE_BUILD_TYPE=Debug -DOXBREL_TESTS=ON -DOXBREL_SANITIZE=ON
  # Any report ends the test process with a failing status.
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_ctest "$SANITIZE"
  done_stage "$(test_count "$SANITIZE") tests"
fi

if begin windows; then
  configure_and_build "$WINDOWS" -DCMAKE_BUILD_TYPE=Release -DOXBREL_TESTS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw-w64-x86_64.cmake"
  run_ctest "$WINDOWS"
  done_stage "$(test_count "$WINDOWS") tests under Wine"
fi

# --- packages, install rules, man page -------------------------------------

USAGE_REPORT='oxbrel to run git commands on many projects
Checks for project.list file in current directory and in home directory
Usage: oxbrel git_command parameters

Problems:

No parameters given
No project list found'

# Runs an installed binary with no arguments where no list can be found: it
# must print the usage report and exit with status 1.
expect_usage_report() {
  local what=$1 output status
  shift
  mkdir -p "$scratch/empty"
  status=0
  output=$(cd "$scratch/empty" && HOME=$scratch/empty "$@" </dev/null) || status=$?
  output=${output//$'\r'/}
  [ "$status" -eq 1 ] || fail "$what: no-argument run exited with $status, not 1"
  [ "$output" = "$USAGE_REPORT" ] || fail "$what: no-argument run printed:
$output"
}

if begin install; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT

  # One version for everything: the project's, as CMake knows it.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$NATIVE/CMakeCache.txt")
  [ -n "$version" ] || fail "no project version in $NATIVE/CMakeCache.txt"

  # The page as installed: built from doc/oxbrel.1.in with the version.
  man_page=$NATIVE/doc/oxbrel.1
  groff -man -Tutf8 -ww -z "$man_page" 2>"$scratch/groff.log" || fail "groff cannot format $man_page"
  [ ! -s "$scratch/groff.log" ] || fail "groff warns about $man_page: $(cat "$scratch/groff.log")"

  cmake --install "$NATIVE" --prefix "$scratch/prefix" >/dev/null
  for file in bin/oxbrel share/man/man1/oxbrel.1.gz share/doc/oxbrel/README.md \
    share/doc/oxbrel/changelog.gz share/doc/oxbrel/copyright; do
    [ -f "$scratch/prefix/$file" ] || fail "cmake --install left no $file"
  done
  expect_usage_report "cmake --install" "$scratch/prefix/bin/oxbrel"
  # Shell completion, where each shell looks under a prefix.
  completion_files="share/bash-completion/completions/oxbrel share/zsh/vendor-completions/_oxbrel share/fish/vendor_completions.d/oxbrel.fish"
  for file in $completion_files; do
    [ -f "$scratch/prefix/$file" ] || fail "cmake --install left no $file"
  done

  (cd "$NATIVE" && cpack -G DEB </dev/null) || fail "cpack in $NATIVE"
  deb=$(ls -t "$NATIVE"/packages/oxbrel_*.deb | head -n 1)
  dpkg-deb -c "$deb" >"$scratch/deb.list"
  for file in ./usr/bin/oxbrel ./usr/share/man/man1/oxbrel.1.gz ./usr/share/doc/oxbrel/README.md \
    ./usr/share/doc/oxbrel/changelog.gz ./usr/share/doc/oxbrel/copyright; do
    grep -q " $file\$" "$scratch/deb.list" || fail "$deb does not hold $file"
  done
  for file in $completion_files; do
    grep -q " ./usr/$file\$" "$scratch/deb.list" || fail "$deb does not hold /usr/$file"
  done
  [ "$(basename "$deb")" = "oxbrel_${version}_amd64.deb" ] || fail "$deb is not named for version $version"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
  [ "$(dpkg-deb -f "$deb" Package)" = oxbrel ] || fail "$deb: wrong package name"
  [ "$(dpkg-deb -f "$deb" Section)" = vcs ] || fail "$deb: wrong section"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$deb: no maintainer"
  dpkg-deb -f "$deb" Depends | grep -Eq '(^|, )git($|[ ,])' || fail "$deb does not depend on git"
  dpkg -x "$deb" "$scratch/deb-root"
  expect_usage_report "$(basename "$deb")" "$scratch/deb-root/usr/bin/oxbrel"
  zcat "$scratch/deb-root/usr/share/man/man1/oxbrel.1.gz" | grep -q "^\.TH OXBREL 1 [^ ]* \"oxbrel $version\" " \
    || fail "$deb: the manual page's footer does not name oxbrel $version"
  zcat "$scratch/deb-root/usr/share/doc/oxbrel/changelog.gz" >"$scratch/changelog"
  [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] \
    || fail "$deb: the changelog's newest entry is not for $version"
  # Debian's own checks of a package: any error or warning fails.
  lintian --fail-on error,warning --display-info "$deb" || fail "lintian finds errors or warnings in $deb"

  (cd "$WINDOWS" && cpack -G ZIP </dev/null) || fail "cpack in $WINDOWS"
  zip=$(ls -t "$WINDOWS"/packages/oxbrel-*-win64.zip | head -n 1)
  unzip -Z1 "$zip" >"$scratch/zip.list"
  grep -q '^oxbrel-[^/]*/bin/oxbrel\.exe$' "$scratch/zip.list" || fail "$zip does not hold bin/oxbrel.exe"
  grep -q '^oxbrel-[^/]*/README\.md$' "$scratch/zip.list" || fail "$zip does not hold README.md"
  ! grep -Eq '/(bash-completion|zsh|fish)/' "$scratch/zip.list" || fail "$zip holds shell completion files"
  grep -q '^oxbrel-[^/]*/LICENSE$' "$scratch/zip.list" || fail "$zip does not hold LICENSE"
  [ "$(basename "$zip")" = "oxbrel-${version}-win64.zip" ] || fail "$zip is not named for version $version"
  unzip -q "$zip" -d "$scratch/zip-root"
  exe=$(ls "$scratch"/zip-root/oxbrel-*/bin/oxbrel.exe)
  # Without address randomisation, as the tests run it (see the toolchain file).
  expect_usage_report "$(basename "$zip")" \
    env WINEPREFIX="$WINDOWS/wineprefix" WINEDEBUG=-all setarch x86_64 -R /usr/lib/wine/wine64 "$exe"
  done_stage "$(basename "$deb"), $(basename "$zip")"
fi

# --- the other suites, when present ----------------------------------------

if [ -f fuzz/CMakeLists.txt ] && begin fuzz; then
  cmake -S fuzz -B "$BUILD_ROOT/fuzz" -DCMAKE_CXX_COMPILER=clang++-14 </dev/null \
    || fail "configuring the fuzzers"
  cmake --build "$BUILD_ROOT/fuzz" -j"$JOBS" </dev/null || fail "building the fuzzers"
  run_ctest "$BUILD_ROOT/fuzz"
  done_stage "$(test_count "$BUILD_ROOT/fuzz") fuzzers"
fi

if [ -f bench/smoke.sh ] && begin bench; then
  # The smoke run measures the Release build made above.
  OXBREL=$NATIVE/oxbrel BUILD_DIR=$BUILD_ROOT/bench bash bench/smoke.sh </dev/null \
    || fail "bench/smoke.sh"
  done_stage
fi

echo
echo "All checks passed in $((SECONDS - script_start)) s:"
printf '  %s\n' "${summary[@]}"
