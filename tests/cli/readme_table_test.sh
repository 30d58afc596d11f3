#!/usr/bin/env bash
# readme_table_test.sh TOOL README
#
# The option table of README.md's "Command reference" against the tool TOOL: each row's verbs
# cell must name exactly the verbs whose `TOOL VERB --help` lists the row's options, and every
# option that a verb's help lists must have a row. In the verbs cell "file" stands for encrypt
# and decrypt, "cfg" for the three configuration-string verbs, "all" for every verb.
set -u
export LC_ALL=C
tool=$1 readme=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

verbs=$("$tool" --help | sed -n '/^Commands:/,/^$/p' | grep -E '^  [a-z]' | awk '{print $1}')
[ -n "$verbs" ] || { echo "FAIL: no verbs in '$tool --help'"; exit 1; }

# "verb option" for every option that a verb's help lists ("  -q, --quiet   ...": the names
# before the first wide gap).
offered=$(for verb in $verbs; do
    "$tool" "$verb" --help | sed -n '/^Options:/,/^$/p' | grep -E '^  -' | sed -E 's/^  //; s/  .*//' |
        tr ', ' '\n\n' | grep -E '^-' | sed "s/^/$verb /"
done | sort -u)

# "option|cell" for every option of every row of the table: the first word of each `...` of
# the option cell.
rows=$(awk -F'|' '
    /^## Command reference/ { inside = 1 }
    inside && /^## / && !/Command reference/ { exit }
    inside && /^\| option / { table = 1; next }
    table && !/^\|/ { exit }
    table && /^\|-/ { next }
    table {
        cell = $2; verbs = $3
        # "--format raw\|hex\|base64" splits at its escaped bars: join the cells again.
        for (i = 3; $(i - 1) ~ /\\$/; i++) { cell = cell "|" $i; verbs = $(i + 1) }
        gsub(/^ +| +$/, "", verbs)
        n = split(cell, parts, "`")
        for (i = 2; i <= n; i += 2) { split(parts[i], words, " "); print words[1] "|" verbs }
    }' "$readme")
[ -n "$rows" ] || { echo "FAIL: no option table in the Command reference of $readme"; exit 1; }

# The verbs that a verbs cell names, one a line, sorted.
verbs_of() {
    local item
    tr ',' '\n' <<<"$1" | sed 's/^ *//; s/ *$//' | while read -r item; do
        case $item in
            all) printf '%s\n' $verbs ;;
            file) printf '%s\n' encrypt decrypt ;;
            cfg) printf '%s\n' encrypt-cfg decrypt-cfg verify-cfg ;;
            *) printf '%s\n' "$item" ;;
        esac
    done | sort -u
}

while IFS='|' read -r option cell; do
    claimed=$(verbs_of "$cell" | tr '\n' ' ')
    actual=$(awk -v o="$option" '$2 == o { print $1 }' <<<"$offered" | sort -u | tr '\n' ' ')
    [ "$claimed" = "$actual" ] || fail "$option: the table says '${claimed% }', the helps offer it to '${actual% }'"
done <<<"$rows"

while read -r verb option; do
    grep -q "^$option|" <<<"$rows" || fail "$option ($verb --help) has no row in the table"
done <<<"$offered"

[ $status -eq 0 ] && echo "the table of $readme is what the helps offer ($(wc -l <<<"$rows") options)"
exit $status
