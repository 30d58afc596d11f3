#!/usr/bin/env bash
# completion_test.sh TOOL COMPLETIONS_DIR ZSH
#
# The shell completions of cli/completions against the tool TOOL:
#   1. bash: vexocrypt.bash loads and registers _vexocrypt; the command lines of the table below
#      give exactly their candidates (in a fresh folder with the file a.bin, the file s.txt and
#      the folder sub);
#   2. drift: every verb that `TOOL --help` lists, and every option that `TOOL VERB --help`
#      lists, is among bash's candidates for "vexocrypt " and "vexocrypt VERB -", and is named
#      in _vexocrypt;
#   3. zsh (ZSH, the shell; skipped when empty): _vexocrypt parses, compinit on a fpath that
#      holds COMPLETIONS_DIR registers it for vexocrypt and loads it as a function, and <TAB>
#      after the command lines of the second table, in an interactive zsh, offers exactly their
#      candidates (complete_in_zsh.zsh).
set -u
export LC_ALL=C
tool=$1 dir=$2 zsh=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.bin s.txt
mkdir sub

# 1. bash.
# shellcheck disable=SC1091 # given on the command line
source "$dir/vexocrypt.bash" || fail "vexocrypt.bash does not load"
complete -p vexocrypt 2>/dev/null | grep -q -- '-F _vexocrypt vexocrypt' || fail "vexocrypt.bash registers no _vexocrypt"

# The candidates for the command line of the words given (the last one being completed), sorted,
# on one line.
candidates() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _vexocrypt
    if [ ${#COMPREPLY[@]} -gt 0 ]; then printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'; fi
}

# The command line (shell words, '' for an empty word being completed) | the candidates, sorted.
words=()
while IFS='|' read -r line expected; do
    [ -z "$line" ] && continue
    eval "words=($line)"
    got=$(candidates "${words[@]}")
    [ "$got" = "$expected" ] || fail "[$line]: '$got', expected '$expected'"
done <<'CASES'
vexocrypt enc|encrypt encrypt-cfg
vexocrypt ''|decrypt decrypt-cfg encrypt encrypt-cfg leftovers verify-cfg
vexocrypt --|--help --version
vexocrypt encrypt --fo|
vexocrypt encrypt-cfg --fo|--format
vexocrypt encrypt-cfg --format ''|base64 hex raw
vexocrypt decrypt-cfg --format h|hex
vexocrypt verify-cfg --format = b|base64
vexocrypt encrypt --no|--no-clobber
vexocrypt decrypt --re|--recursive
vexocrypt encrypt -|--break-links --codepage --delete-source --files-from --help --in-place --jobs --key --key-file --no-clobber --null --out-dir --quiet --recursive --to-terminal -0 -h -i -j -n -q -r
vexocrypt decrypt -|--break-links --codepage --delete-source --files-from --help --in-place --jobs --key --key-file --no-clobber --null --out-dir --quiet --recursive -0 -h -i -j -n -q -r
vexocrypt encrypt-cfg -|--codepage --format --help --in --key --key-file --out --quiet --to-terminal -h -q
vexocrypt encrypt --files-from a|a.bin
vexocrypt decrypt --to|
vexocrypt verify-cfg -|--format --help --in --quiet -h -q
vexocrypt verify-cfg --k|
vexocrypt verify-cfg ''|--format --help --in --quiet -h -q
vexocrypt leftovers --|--delete --help
vexocrypt encrypt a|a.bin
vexocrypt decrypt a.bin ''|a.bin s.txt sub
vexocrypt encrypt -- -|
vexocrypt encrypt --key-file a|a.bin
vexocrypt decrypt-cfg --in s|s.txt sub
vexocrypt encrypt-cfg --out a|a.bin
vexocrypt encrypt --out-dir s|sub
vexocrypt leftovers ''|sub
vexocrypt encrypt --key ''|
vexocrypt encrypt --codepage ''|
vexocrypt encrypt -j ''|
vexocrypt frobnicate ''|
CASES

# 2. Drift: what the help lists, the completions know.
verbs=$("$tool" --help | sed -n '/^Commands:/,/^$/p' | grep -E '^  [a-z]' | awk '{print $1}')
[ -n "$verbs" ] || fail "no verbs in '$tool --help'"
all_verbs=" $(candidates vexocrypt '') "
for verb in $verbs; do
    case $all_verbs in *" $verb "*) ;; *) fail "bash does not complete the verb $verb" ;; esac
    grep -q "'$verb:" "$dir/_vexocrypt" || fail "_vexocrypt does not name the verb $verb"
    # "  -q, --quiet   ...": the names before the first wide gap.
    options=$("$tool" "$verb" --help | sed -n '/^Options:/,/^$/p' | grep -E '^  -' | sed -E 's/^  //; s/  .*//' |
        tr ', ' '\n\n' | grep -E '^-')
    [ -n "$options" ] || fail "no options in '$tool $verb --help'"
    offered=" $(candidates vexocrypt "$verb" -) "
    for option in $options; do
        case $offered in *" $option "*) ;; *) fail "bash does not complete $verb $option" ;; esac
        grep -q -- "$option" "$dir/_vexocrypt" || fail "_vexocrypt does not name $option ($verb)"
    done
done

# 3. zsh.
if [ -n "$zsh" ]; then
    "$zsh" -n "$dir/_vexocrypt" || fail "_vexocrypt does not parse"
    # shellcheck disable=SC2016 # expanded by zsh
    loaded=$("$zsh" -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump" &&
        print -r -- "$_comps[vexocrypt]" && autoload +X _vexocrypt && whence -w _vexocrypt' zsh "$dir" "$work" 2>&1)
    [ "$loaded" = "_vexocrypt
_vexocrypt: function" ] || fail "compinit does not load _vexocrypt: $loaded"
    # The command line typed before <TAB> | the candidates, sorted.
    while IFS='|' read -r line expected; do
        [ -z "$line" ] && continue
        got=$("$zsh" -f "$here/complete_in_zsh.zsh" "$dir" "$work" "$line" | tr '\n' ' ' | sed 's/ $//')
        [ "$got" = "$expected" ] || fail "zsh [$line]: '$got', expected '$expected'"
    done <<'CASES'
vexocrypt enc|encrypt encrypt-cfg
vexocrypt encrypt --fo|
vexocrypt encrypt-cfg --format |base64 hex raw
vexocrypt verify-cfg --format=b|base64
vexocrypt verify-cfg --|--format --help --in --quiet
vexocrypt decrypt --no|--no-clobber
vexocrypt encrypt --fi|--files-from
vexocrypt encrypt --to|--to-terminal
vexocrypt decrypt --to|
vexocrypt decrypt-cfg --to|--to-terminal
vexocrypt decrypt-cfg --in=a|a.bin
vexocrypt encrypt --out-dir s|sub
vexocrypt leftovers |sub
CASES
else
    echo "zsh not found: its part is skipped"
fi

[ $status -eq 0 ] && echo "the completions load and offer what the help lists"
exit $status
