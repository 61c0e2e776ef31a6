#!/bin/sh
# Quick run of the whole benchmark harness (N = 5, 1 MiB, short list) so that
# it keeps working. Prints the table; asserts no timing, fails only when a
# scenario cannot run or a contender does not do the job.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${BUILD_DIR:-$(dirname "$here")/build-bench-smoke}
export BUILD_DIR
exec "$here/run.sh" --projects 5 --sizes 1M --entries 1000 --rounds 1 --runs 3 --warmup 1 \
  --start-up-runs 20 --rss-runs 1 --slow-projects 8 --flood-size 1M --wide-projects 20 --held-size 32M --stream-size 1M \
  --idle-processes 10 "$@"
