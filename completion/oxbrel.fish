# fish completion for oxbrel. Every argument goes to git unchanged, so the
# words after oxbrel complete exactly as git's.
complete --command oxbrel --wraps git
