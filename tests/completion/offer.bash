# Run by bash --norc --noprofile: prints what bash, with bash-completion,
# offers for the line "COMMAND TYPED" with the cursor at its end, the way
# an interactive shell gets there: bash-completion loads the command's
# completion file on first use, then calls the function it registered.
#
#   bash offer.bash COMMAND TYPED
#
# The first line is the command's completion options, then the completions.
command=$1
typed=$2

. /usr/share/bash-completion/bash_completion || exit 1
_completion_loader "$command"
registration=$(complete -p "$command") || exit 1
echo "${registration% *}"
function=${registration#*-F }
function=${function%% *}

read -ra COMP_WORDS <<<"$command $typed"
case "$typed" in "" | *" ") COMP_WORDS+=("") ;; esac
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$command $typed"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
