# Run by zsh -f: prints what zsh offers for LINE with the cursor at its end.
# Completion runs only in the line editor of an interactive shell, so an
# interactive zsh runs on a pseudo-terminal; capture.zsh, its only rc file,
# completes LINE as soon as the editor starts, records the matches and exits.
#
#   zsh offer.zsh LINE FUNCTION_DIR SCRATCH
#
# FUNCTION_DIR is put before the completion functions of zsh; SCRATCH is a
# directory for the inner shell's files.
zmodload zsh/zpty || exit 1
export OFFER_LINE=$1 OFFER_FPATH=$2 OFFER_MATCHES=$3/matches OFFER_DONE=$3/done
export ZDOTDIR=$3
mkdir -p $ZDOTDIR || exit 1
rm -f $OFFER_MATCHES $OFFER_DONE
print -r -- ". ${(q)0:A:h}/capture.zsh" >$ZDOTDIR/.zshrc
: >$OFFER_MATCHES

# -d: no rc file of the machine's; the terminal's output is read and dropped
# until the shell has exited.
zpty inner zsh -d -i || exit 1
while zpty -r inner chunk; do :; done
zpty -d inner 2>/dev/null

[[ -f $OFFER_DONE ]] || { print -u2 "the interactive zsh ended before completing '$OFFER_LINE'"; exit 1; }
sort -u $OFFER_MATCHES
