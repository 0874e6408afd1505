#!/usr/bin/env bash
# The generated bash completion against the program's own --help: every sub-command and every
# option of each completes, nothing that is not there is offered, and file arguments offer only
# files of their kind (and folders to walk into).
#   completion_test.sh ORVANTIDE COMPLETION_SCRIPT
set -uo pipefail
cli=$1
source "$2"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Completes the words given (the last is the one under the cursor); prints the candidates.
complete_words() {
  COMP_WORDS=(orvantide "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _orvantide
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

# The option names of one --help text ("  -o,--output TEXT ..." lines).
help_options() {
  sed -n '/^Options:/,/^[A-Z]/p' | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sort -u
}

expect_same() {  # WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    fail "$1: expected [$(echo $2)], completion gave [$(echo $3)]"
  fi
}

commands=$("$cli" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' | sort -u)
[ "$(echo "$commands" | wc -l)" -ge 19 ] || fail "--help lists only: $(echo $commands)"
expect_same "sub-commands" "$commands" "$(complete_words "")"
expect_same "sub-commands after --module" "$commands" "$(complete_words --module x.so "")"
expect_same "sub-commands starting with t" "$(echo "$commands" | grep '^t')" "$(complete_words t)"
expect_same "top-level options" "$("$cli" --help | help_options)" "$(complete_words -)"

for sub in $commands; do
  # The sub-command's own options plus --module, which is accepted after it too.
  expected=$( ("$cli" "$sub" --help | help_options; echo --module) | sort -u)
  expect_same "options of $sub" "$expected" "$(complete_words "$sub" -)"
done

# Files by kind, in a folder of one file of each kind and a sub-folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
touch plant.orvd profile.json store.sqlite picture.png notes.txt module.so palette.pal
mkdir sub
expect_same "show DISPLAY" "$(printf 'plant.orvd\nsub')" "$(complete_words show "")"
expect_same "run --profile" "$(printf 'profile.json\nsub')" "$(complete_words run plant.orvd --profile "")"
expect_same "run --actions" "$(printf 'profile.json\nsub')" "$(complete_words run plant.orvd --actions "")"
expect_same "history STORE" "$(printf 'store.sqlite\nsub')" "$(complete_words history "")"
expect_same "trend --display" "$(printf 'plant.orvd\nsub')" "$(complete_words trend store.sqlite --display "")"
expect_same "trend -o" "$(printf 'picture.png\nsub')" "$(complete_words trend store.sqlite -o "")"
expect_same "render --output" "$(printf 'picture.png\nsub')" "$(complete_words render plant.orvd --output "")"
expect_same "serve --users" "$(printf 'profile.json\nsub')" "$(complete_words serve plant.orvd --users "")"
expect_same "serve --store" "$(printf 'store.sqlite\nsub')" "$(complete_words serve plant.orvd --store "")"
expect_same "serve --record" "sub" "$(complete_words serve plant.orvd --record "")"
expect_same "demo --out" "sub" "$(complete_words demo --out "")"
expect_same "--module" "$(printf 'module.so\nsub')" "$(complete_words --module "")"
expect_same "--palette (any file)" "$(ls -1 | sort)" "$(complete_words render plant.orvd --palette "")"
expect_same "serve takes more displays" "$(printf 'plant.orvd\nsub')" "$(complete_words serve plant.orvd "")"
expect_same "the second positional of show (none)" "" "$(complete_words show plant.orvd "")"
# Fixed choices, and the positionals of user in their order.
expect_same "user ACTION" "$(printf 'add\nlist\nremove\nset')" "$(complete_words user "")"
expect_same "user add USERS" "$(printf 'profile.json\nsub')" "$(complete_words user add "")"
expect_same "user add USERS NAME" "" "$(complete_words user add profile.json "")"
expect_same "user --format" "$(printf 'json\ntext')" "$(complete_words user list profile.json --format "")"
expect_same "a value is no positional" "$(printf 'profile.json\nsub')" "$(complete_words user --level 2 add "")"

[ $failures -eq 0 ] || { echo "$failures completion checks failed" >&2; exit 1; }
echo "completion: every sub-command and option completes; files are filtered by kind"
