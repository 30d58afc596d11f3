# zsh -f complete_in_zsh.zsh COMPLETIONS_DIR WORK_DIR LINE
#
# Prints, one a line and sorted, the candidates that <TAB> after LINE offers in an interactive
# zsh (on a pseudo-terminal, zsh/zpty) whose compinit has COMPLETIONS_DIR on its fpath. Each
# candidate is caught where the completion system adds it: compadd is wrapped to print the
# matches it is given, between markers, before it adds them.
dir=$1 work=$2 line=$3
zmodload zsh/zpty || exit 1
zpty shell zsh -f -i || exit 1
zpty -w shell "PS1='' PROMPT_EOL_MARK=''; fpath=('$dir' \$fpath); autoload -Uz compinit; compinit -u -d '$work/zcompdump'"
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"; (( $#hits )) || return 1
  print -rl -- "<<"${^hits}">>" >/dev/tty; builtin compadd "$@"
}'
# Everything up to here is read and dropped; then the line, <TAB>, and a marker to read up to.
zpty -w shell 'print -r -- READY'
zpty -r shell output '*READY*' >/dev/null
zpty -n -w shell "$line"$'\t'
zpty -w shell $'\C-u''print -r -- DONE'
zpty -r shell output '*DONE*'
print -r -- "$output" | grep -o '<<[^>]*>>' | sed 's/^<<//; s/>>$//' | sort -u
zpty -d shell
