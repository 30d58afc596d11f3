# zsh -f complete_in_zsh.zsh COMPLETIONS_DIR WORK_DIR LINE
#
# Prints, one a line and sorted, the candidates that <TAB> after LINE offers in an interactive
# zsh (on a pseudo-terminal, zsh/zpty) whose compinit has COMPLETIONS_DIR on its fpath. Each
# candidate is caught where the completion system adds it: compadd is wrapped to print the
# matches it is given, between markers, before it adds them.
#
# Nothing is typed before the line editor is ready for it: typed ahead while the terminal is
# still in its line mode (during compinit, say), the terminal itself would take ^U and drop the
# line. So the shell prints a marker when its line editor starts (zle-line-init) and another one
# when <TAB> is done, and each is read before anything more is typed. The markers are written
# in two pieces in the commands so that their echo never matches.
dir=$1 work=$2 line=$3
zmodload zsh/zpty || exit 1
zpty shell zsh -f -i || exit 1
setup=(
  "PS1='' PROMPT_EOL_MARK=''"
  "fpath=('$dir' \$fpath)"
  "autoload -Uz compinit"
  "compinit -u -d '$work/zcompdump'"
  'compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi;
     local -a hits; builtin compadd -A hits "$@"; (( $#hits )) || return 1;
     print -rl -- "<<"${^hits}">>" >/dev/tty; builtin compadd "$@"; }'
  'tab-and-mark() { zle complete-word; print -rn -- "@@TAB""-DONE@@" >/dev/tty; }'
  'zle -N tab-and-mark'
  "bindkey '^I' tab-and-mark"
  'zle-line-init() { print -rn -- "@@EDITOR""-READY@@" >/dev/tty; }'
  'zle -N zle-line-init'
)
# One command line, so that the editor starts, and says so, once: after all of it.
zpty -w shell "${(j:; :)setup}"
zpty -r shell output '*@@EDITOR-READY@@*' >/dev/null || exit 1
zpty -n -w shell "$line"$'\t'
zpty -r shell output '*@@TAB-DONE@@*' || exit 1
print -r -- "$output" | grep -o '<<[^>]*>>' | sed 's/^<<//; s/>>$//' | sort -u
zpty -d shell
