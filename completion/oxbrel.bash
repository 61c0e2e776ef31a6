# bash completion for oxbrel. Every argument goes to git unchanged, so the
# words after oxbrel complete exactly as git's: git's own completion does the
# work through __git_complete, its helper for commands that wrap git.

# bash-completion loads this file on the first Tab after oxbrel; git's
# completion may not be loaded yet, so load it the same way.
if ! declare -F __git_complete >/dev/null && declare -F __load_completion >/dev/null; then
    __load_completion git
fi
declare -F __git_complete >/dev/null && __git_complete oxbrel __git_main
