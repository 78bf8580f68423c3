#!/usr/bin/env bash
# The bash completion, driven as bash drives it: the script is sourced, the
# line and the cursor are set (COMP_LINE, COMP_POINT, and COMP_WORDS and
# COMP_CWORD split as bash splits them), _zorvane is called, and COMPREPLY is
# compared with what each case expects, in a folder of image files, other
# files, a folder and a file with a space in the name, and a quote in one.
# Then the completion and --help are held to each other (the same options,
# the same options taking a value, the same kinds, --links and --media
# values), and README and the manual page must name them all.
# Usage: completion_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir="$(realpath "$1")"
script="$source_dir/packaging/zorvane.bash-completion"
zorvane="$(realpath "$2")/app/zorvane"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorvane-completion.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# shellcheck source=/dev/null
. "$script"
declare -F _zorvane >/dev/null || { echo "FAIL: $script defines no _zorvane" >&2; exit 1; }
[[ "$(complete -p zorvane)" == *"-o filenames"*"-F _zorvane zorvane" ]] ||
    fail "not registered with -o filenames: $(complete -p zorvane)"

cd "$work" || exit 1
mkdir "My Folder" sub
touch disc.iso DISC2.ISO old.Img x.udf "it's.iso" notes.txt "my file.txt" conf.ini "My Folder/inner.iso" \
    "My Folder/inner.txt"

# The kinds and the ways of --links, as the program names them when one is
# wrong: "(joliet, bridge or udf)".
values_of() {
    "$zorvane" "$@" nothing.iso 2>&1 | sed -n 's/.*(\(.*\))$/\1/p' | sed 's/, / /g; s/ or / /g'
}
kinds="$(values_of -k nosuch x)"
links="$(values_of --links nosuch x)"
media="$(values_of --media nosuch x)"
[[ -n "$kinds" && -n "$links" && -n "$media" ]] ||
    { echo "FAIL: no kinds ($kinds), links ($links) or media ($media) from $zorvane" >&2; exit 1; }
for kind in joliet bridge udf; do [[ " $kinds " == *" $kind "* ]] || fail "kinds: $kinds"; done
[ "$_zorvane_kinds" = "$kinds" ] || fail "the completion's kinds '$_zorvane_kinds' are not the program's '$kinds'"
starting() { # the words of $2... that begin with $1
    local prefix="$1" word out=()
    shift
    for word in "$@"; do [[ "$word" == "$prefix"* ]] && out+=("$word"); done
    echo "${out[*]}"
}
# shellcheck disable=SC2086
all_kinds="$(starting "" $kinds)" u_kinds="$(starting u $kinds)"

# Splits a line into COMP_WORDS as readline does: at blanks outside quotes,
# and around the characters of COMP_WORDBREAKS that are not blanks or quotes.
split_like_bash() {
    local line="$1" word="" quote="" c i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c="${line:i:1}"
        if [[ -n "$quote" ]]; then
            word+="$c"
            [[ "$c" == "$quote" ]] && quote=""
        elif [[ "$c" == '\' ]]; then
            word+="$c${line:i+1:1}"
            ((i++))
        elif [[ "$c" == [\"\'] ]]; then
            word+="$c" quote="$c"
        elif [[ "$c" == [[:blank:]] ]]; then
            [[ -n "$word" ]] && COMP_WORDS+=("$word")
            word=""
        elif [[ "$c" == [=:] && "$COMP_WORDBREAKS" == *"$c"* ]]; then
            [[ -n "$word" ]] && COMP_WORDS+=("$word")
            COMP_WORDS+=("$c")
            word=""
        else
            word+="$c"
        fi
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# check LINE EXPECTED...: completes at the end of LINE; EXPECTED is the
# sorted COMPREPLY, one argument a word.
check() {
    local line="$1"
    shift
    COMP_LINE="$line" COMP_POINT=${#line}
    split_like_bash "$line"
    COMPREPLY=()
    _zorvane zorvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    local got expected
    got="$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' '|')"
    expected="$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' '|')"
    [ $# -eq 0 ] && expected="|"
    [ ${#COMPREPLY[@]} -eq 0 ] && got="|"
    [ "$got" = "$expected" ] || fail "[$line] gives [$got], expected [$expected]"
}

default_breaks="$COMP_WORDBREAKS"
images=(DISC2.ISO disc.iso "it's.iso" "My Folder" old.Img sub x.udf)
everything=(conf.ini DISC2.ISO disc.iso "it's.iso" "my file.txt" "My Folder" notes.txt old.Img sub x.udf)
# shellcheck disable=SC2086
{
    # Option names.
    check "zorvane --print-s" --print-size
    check "zorvane --verify-a" --verify-after
    check "zorvane -k bridge --rock" --rock-ridge
    # Values after the option, and as --option=value.
    check "zorvane --kind=b" bridge
    check "zorvane --kind=" $all_kinds
    check "zorvane -k " $all_kinds
    check "zorvane --kind u" $u_kinds
    check "zorvane --verify -k " $all_kinds
    check "zorvane --links=s" store
    check "zorvane --links " $links
    check "zorvane --media=" $media
    check "zorvane --effective-date=" none
    check "zorvane --config=co" conf.ini
    check "zorvane --exclude-from=My\\ F" "My Folder"
    check "zorvane --path-list " "${everything[@]}"
    check "zorvane --label="
    check "zorvane -l "
    check "zorvane -x *.t"
    check "zorvane --udf-implementation "
    # An option's value is no operand, nor an option: "-k" after -l is a label.
    check "zorvane -l -k " "${everything[@]}"
    # Build operands: files and folders, names with blanks and quotes whole.
    check "zorvane " "${everything[@]}"
    check "zorvane \"My F" "My Folder"
    check "zorvane My\\ F" "My Folder"
    check "zorvane 'my f" "my file.txt"
    check "zorvane it\\'s" "it's.iso"
    check "zorvane \"My Folder/inner.t" "My Folder/inner.txt"
    check "zorvane -k udf My\\ Folder/ " "${everything[@]}"
    # PATH=SOURCE: the SOURCE after '='.
    check "zorvane docs=My\\ F" "My Folder"
    # After "--" a word with a dash is a file name.
    check "zorvane -- --k"
    # --verify and --list: the IMAGE is an image file (any letter case) or a
    # folder on the way to one; the SOURCEs of --verify anything.
    check "zorvane --verify " "${images[@]}"
    check "zorvane --list -v " "${images[@]}"
    check "zorvane --list d" disc.iso
    check "zorvane --list \"My Folder/" "My Folder/inner.iso"
    check "zorvane -k bridge --verify " "${images[@]}"
    check "zorvane --verify disc.iso " "${everything[@]}"
    check "zorvane --list disc.iso "
}
# Readline without '=' among the word breaks: the reply is the whole word.
COMP_WORDBREAKS="${default_breaks//=/}"
check "zorvane --kind=b" --kind=bridge
check "zorvane --config=co" --config=conf.ini
COMP_WORDBREAKS="$default_breaks"

# Called with COMP_WORDS alone (no COMP_LINE): the same answers.
(
    unset COMP_LINE COMP_POINT
    COMP_WORDS=(zorvane --kind = b) COMP_CWORD=3
    _zorvane
    [ "${COMPREPLY[*]}" = bridge ] || exit 1
    COMP_WORDS=(zorvane --verify "") COMP_CWORD=2
    _zorvane
    [ ${#COMPREPLY[@]} -eq ${#images[@]} ] || exit 1
) || fail "completion from COMP_WORDS alone"

# --help and the completion: the same options, and the same of them take
# a value (--help writes those as --option=VALUE).
help_options=() help_valued=()
help_line='^ +(-([a-zA-Z]), )?(--[a-z0-9-]+)(=[^ ]+)?'
while IFS= read -r line; do
    [[ "$line" =~ $help_line ]] || continue
    names=("${BASH_REMATCH[3]}")
    [ -n "${BASH_REMATCH[2]}" ] && names+=("-${BASH_REMATCH[2]}")
    help_options+=("${names[@]}")
    [ -n "${BASH_REMATCH[4]}" ] && help_valued+=("${names[@]}")
done < <("$zorvane" --help)
[ ${#help_options[@]} -gt 20 ] || fail "too few options read from --help: ${help_options[*]}"
completion_options=()
for option in $_zorvane_options; do completion_options+=("$option"); done
sorted() { printf '%s\n' "$@" | LC_ALL=C sort -u | tr '\n' ' '; }
[ "$(sorted "${help_options[@]}")" = "$(sorted "${completion_options[@]}")" ] ||
    fail "options of --help [$(sorted "${help_options[@]}")] and of the completion [$(sorted "${completion_options[@]}")]"
completion_valued=()
for option in "${completion_options[@]}"; do
    _zorvane_value_of "$option" >/dev/null && completion_valued+=("$option")
done
[ "$(sorted "${help_valued[@]}")" = "$(sorted "${completion_valued[@]}")" ] ||
    fail "options with a value: --help [$(sorted "${help_valued[@]}")], completion [$(sorted "${completion_valued[@]}")]"

# The README and the manual page name every option of --help and every
# value of --kind, --links and --media.
readme="$(cat "$source_dir/README.md")"
manual="$(sed 's/\\-/-/g' "$source_dir/packaging/zorvane.1.in")"
for option in "${help_options[@]}" $kinds $links $media; do
    [[ "$option" == -? ]] && continue
    [[ "$readme" == *"$option"* ]] || fail "README.md does not name $option"
    [[ "$manual" == *"$option"* ]] || fail "the manual page does not name $option"
done

if [ $failures -ne 0 ]; then
    echo "$failures completion cases failed" >&2
    exit 1
fi
echo "completion test passed"
