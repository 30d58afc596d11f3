# bash completion for vexocrypt(1): the verbs, each verb's options as `vexocrypt VERB --help`
# lists them, the values of --format, file names where a verb takes files and folders where it
# takes folders. Needs bash alone (no bash-completion helpers), so that it works wherever it is
# sourced. Installed as share/bash-completion/completions/vexocrypt, which bash-completion loads
# on the first <TAB> after "vexocrypt".

_vexocrypt() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # "--format=he" comes as the words "--format", "=", "he" ("=" is one of COMP_WORDBREAKS).
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 3 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # The verb comes first; the tool takes no option before it but --help and --version.
    if [[ $COMP_CWORD -eq 1 ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '-h --help --version' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W 'encrypt decrypt encrypt-cfg decrypt-cfg verify-cfg leftovers' -- "$cur")
        fi
        return
    fi
    local verb=${COMP_WORDS[1]}

    # What an option's value is: a file, a folder, a format, or something to type.
    case $prev in
        --in | --out | --key-file | --files-from)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --out-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'raw hex base64' -- "$cur")
            return
            ;;
        --key | --codepage | -j | --jobs)
            return
            ;;
    esac

    local key='--key-file --key --codepage' options operands=
    case $verb in
        encrypt | decrypt)
            options="-h --help -i --in-place --out-dir --files-from -0 --null --delete-source --break-links"
            options+=" -j --jobs -n --no-clobber -r --recursive $key -q --quiet"
            [[ $verb == encrypt ]] && options+=" --to-terminal"
            operands=files
            ;;
        encrypt-cfg | decrypt-cfg)
            options="-h --help --in --out --format --to-terminal $key -q --quiet"
            ;;
        verify-cfg)
            options="-h --help --in --format -q --quiet"
            ;;
        leftovers)
            options="-h --help --delete"
            operands=folders
            ;;
        *)
            return
            ;;
    esac

    # After "--" only operands follow.
    local i options_end=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && options_end=1
    done
    if [[ $options_end -eq 0 && ($cur == -* || -z $operands) ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    case $operands in
        files) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        folders) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    esac
}

complete -F _vexocrypt vexocrypt
