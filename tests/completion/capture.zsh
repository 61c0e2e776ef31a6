# The rc file of the interactive zsh that offer.zsh starts: completes
# $OFFER_LINE once, writes every match that the completion functions add to
# $OFFER_MATCHES, one a line, then touches $OFFER_DONE and exits.
fpath=($OFFER_FPATH $fpath)
autoload -Uz compinit && compinit -u -D

# Every match reaches the completion system through compadd, so a compadd
# of the same name records the words that match and then adds them as
# usual. Calls with -O, -A or -D only ask which words match and add nothing.
compadd() {
  local -a options matched
  options=("${(@)argv[1,argv[(i)(-|--)]-1]}")
  if (( ${options[(I)-[OAD]]} )); then
    builtin compadd "$@"
    return
  fi
  builtin compadd -O matched "$@"
  (( $#matched )) && print -rl -- $matched >>$OFFER_MATCHES
  builtin compadd "$@"
}

# Neither list the matches nor change the line: the list would wait for a
# key when it is long.
offer-quiet() { compstate[list]=''; compstate[insert]='' }

offer-complete() {
  BUFFER=$OFFER_LINE
  CURSOR=$#BUFFER
  comppostfuncs=(offer-quiet)
  zle complete-word
  : >$OFFER_DONE
  BUFFER=exit
  zle accept-line
}
zle -N zle-line-init offer-complete
