#!/bin/sh
# Builds a Release oxbrel and runs the benchmarks; options go to bench.py
# (--projects N, --sizes 1G,64M, --entries N, --rounds, --runs, --scenarios ...).
# BUILD_DIR picks the build directory (default build-bench); OXBREL=path
# measures an existing binary instead of building one.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${BUILD_DIR:-$source_dir/build-bench}

if [ -z "${OXBREL:-}" ]; then
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DOXBREL_TESTS=OFF \
    -DOXBREL_SANITIZE=OFF >/dev/null
  cmake --build "$build_dir" --target oxbrel -j "$(nproc)" >/dev/null
  OXBREL=$build_dir/oxbrel
fi
exec python3 "$here/bench.py" --oxbrel "$OXBREL" "$@"
