# The completion files in completion/ against each shell's own completion of
# git: what a shell offers after oxbrel must be what it offers after git.
#
#   sh completion.sh bash|zsh|fish
#
# Environment: OXBREL (the tool: fish completes only commands it can find),
# SOURCE_DIR. A shell that is not installed is skipped (status 77), except
# under CI, where it fails.
set -u

: "${OXBREL:?OXBREL must name the tool}"
: "${SOURCE_DIR:?SOURCE_DIR must name the source directory}"
SHELL_NAME=${1:?usage: completion.sh bash|zsh|fish}
HERE=$(cd "$(dirname "$0")" && pwd)
LIMIT=60 # seconds one completion may take before it counts as a hang

case "$SHELL_NAME" in
  bash) needed="bash /usr/share/bash-completion/bash_completion" ;;
  zsh) needed="zsh" ;;
  fish) needed="fish" ;;
  *) echo "completion.sh: no shell '$SHELL_NAME'" >&2; exit 2 ;;
esac
for thing in $needed; do
  if ! command -v "$thing" >/dev/null; then
    if [ "${CI:-}" = true ]; then
      echo "FAIL: $thing is not installed (scripts/check.sh installs it)"
      exit 1
    fi
    echo "SKIP: $thing is not installed; no test of the $SHELL_NAME completion"
    exit 77
  fi
done

failures=0
cases=0
WORK=$(mktemp -d "${TMPDIR:-/tmp}/oxbrel-completion.XXXXXX") || exit 1

# A home, configuration and data directories of the test's own, so that no
# rc file or setting of the machine's user takes part; git reads no
# configuration of the machine either.
export HOME="$WORK/home" LC_ALL=C TERM=dumb
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=completion GIT_AUTHOR_EMAIL=completion@example.invalid
export GIT_COMMITTER_NAME=completion GIT_COMMITTER_EMAIL=completion@example.invalid
unset BASH_ENV ENV ZDOTDIR
mkdir "$HOME" || exit 1

# The files where an installation puts them, in a data directory that the
# shells search before the system's.
DATA=$WORK/share
mkdir -p "$DATA/bash-completion/completions" "$DATA/zsh/vendor-completions" \
  "$DATA/fish/vendor_completions.d" "$WORK/bin" || exit 1
cp "$SOURCE_DIR/completion/oxbrel.bash" "$DATA/bash-completion/completions/oxbrel" &&
  cp "$SOURCE_DIR/completion/_oxbrel" "$DATA/zsh/vendor-completions/_oxbrel" &&
  cp "$SOURCE_DIR/completion/oxbrel.fish" "$DATA/fish/vendor_completions.d/oxbrel.fish" &&
  ln -s "$OXBREL" "$WORK/bin/oxbrel" || exit 1
export XDG_DATA_DIRS="$DATA:/usr/local/share:/usr/share"
export PATH="$WORK/bin:$PATH"

# The repository in the current directory, whose branch names complete.
git init -q -b main "$WORK/repo" && echo text >"$WORK/repo/file" &&
  git -C "$WORK/repo" add file && git -C "$WORK/repo" commit -q -m first &&
  git -C "$WORK/repo" branch release || exit 1
cd "$WORK/repo" || exit 1

# offer COMMAND TYPED OUT: what the shell offers for the command line
# "COMMAND TYPED" with the cursor at its end, one completion a line, sorted;
# the bash list also holds the command's completion options.
offer() {
  case "$SHELL_NAME" in
    bash) timeout -k 5 "$LIMIT" bash --norc --noprofile "$HERE/offer.bash" "$1" "$2" ;;
    zsh) timeout -k 5 "$LIMIT" zsh -f "$HERE/offer.zsh" "$1 $2" "$DATA/zsh/vendor-completions" "$WORK/zsh" ;;
    fish) timeout -k 5 "$LIMIT" fish -c 'complete -C $argv[1]' "$1 $2" ;;
  esac </dev/null >"$3.unsorted" 2>"$3.err"
  status=$?
  sort "$3.unsorted" >"$3"
}

fail() {
  failures=$((failures + 1))
  printf 'FAIL %s %s: %s\n' "$SHELL_NAME" "$1" "$2"
}

# Typed after the command | completions that must be among those offered.
while IFS='|' read -r typed expected; do
  cases=$((cases + 1))
  name="'oxbrel $typed'"
  offer oxbrel "$typed" "$WORK/oxbrel.list"
  [ "$status" -eq 0 ] || { fail "$name" "exited with $status: $(head -c 600 "$WORK/oxbrel.list.err")"; continue; }
  offer git "$typed" "$WORK/git.list"
  [ "$status" -eq 0 ] || { fail "$name" "git's completion exited with $status: $(head -c 600 "$WORK/git.list.err")"; continue; }
  if ! cmp -s "$WORK/git.list" "$WORK/oxbrel.list"; then
    fail "$name" "offers other completions than 'git $typed':
$(diff "$WORK/git.list" "$WORK/oxbrel.list" | head -n 20)"
    continue
  fi
  # A completion is the first word of a line (fish adds a tab and a
  # description, bash a space).
  for word in $expected; do
    if ! cut -f1 "$WORK/oxbrel.list" | sed 's/ $//' | grep -qxF -- "$word"; then
      fail "$name" "does not offer $word; it offers: $(tr '\n' ' ' <"$WORK/oxbrel.list" | head -c 600)"
    fi
  done
done <<'TABLE'
sta|stash status
log --onel|--oneline
checkout ma|main
checkout rel|release
|commit log status
TABLE

cd / || exit 1
if [ "$failures" -eq 0 ]; then
  rm -rf "$WORK"
  printf 'all %d %s completions match git'"'"'s\n' "$cases" "$SHELL_NAME"
  exit 0
fi
printf '%d of %d %s completions failed; scratch directory kept: %s\n' "$failures" "$cases" "$SHELL_NAME" "$WORK"
exit 1
