#!/usr/bin/env bash
# Completes halvorin-cli command lines as bash does at a prompt and compares what is offered.
#   completion_test.sh BASH_COMPLETION_SCRIPT COMPLETION_FILE HALVORIN_CLI_FOLDER
set -u
# shellcheck disable=SC1090
source "$1"
# shellcheck disable=SC1090
source "$2"
PATH="$3:$PATH"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch points.csv notes.txt
mkdir runs

# Offers for LINE (the cursor at its end), sorted, one space between.
offers() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _halvorin_cli halvorin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' ' -
}

failures=0
expect() {
    local got
    got=$(offers "$1")
    if [[ $got != "$2" ]]; then
        echo "FAIL: '$1' offers '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}

# line                                   offers
expect "halvorin-cli se"                 "set-equation set-zero-order"
expect "halvorin-cli --json up"          "update-check"
expect "halvorin-cli --port /dev/x wav"  "wavelength"
expect "halvorin-cli --"                 "--help --json --port --version"
expect "halvorin-cli usercal "           "off on"
expect "halvorin-cli --json equation "   "--factory"
expect "halvorin-cli zero-order --f"     "--factory"
expect "halvorin-cli update-check "      "--url"
expect "halvorin-cli goto "              ""
expect "halvorin-cli usercal on "        ""
expect "halvorin-cli fit "               "points.csv runs"
expect "halvorin-cli fit --w"            "--write"
expect "halvorin-cli scan 400 700 10 1 --" "--csv --measure --measure-attribute --measure-timeout --then"
expect "halvorin-cli scan 400 700 10 1 --measure " ""
expect "halvorin-cli scan 400 700 10 1 --measure-t" "--measure-timeout"
expect "halvorin-cli scan 400 700 10 1 --csv " "points.csv runs"
expect "halvorin-cli scan 400 700 10 1 --then " ""
# Every command of --help is offered, the last one too.
all=$(offers "halvorin-cli ")
for command in list info wavelength scan update-check fit; do
    [[ " $all " == *" $command "* ]] || {
        echo "FAIL: '$command' is not among the commands offered: $all"
        failures=$((failures + 1))
    }
done

[[ $failures -eq 0 ]] && echo "all completions as expected"
exit $((failures > 0))
