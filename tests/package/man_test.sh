#!/usr/bin/env bash
# The generated manual pages: one per sub-command that --help lists, each rendering without a
# warning from man, with its options, exit status and an example; each --help names its page.
#   man_test.sh ORVANTIDE MAN_DIR
set -uo pipefail
cli=$1
dir=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

render() {  # PAGE: the page as text; man's warnings go to $warnings
  LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$1" 2>"$warnings" | col -b
}
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT

commands=$("$cli" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "--help lists no sub-commands"
top=$(render "$dir/orvantide.1")
[ -s "$warnings" ] && fail "orvantide.1: $(cat "$warnings")"
for section in SYNOPSIS DESCRIPTION COMMANDS "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" <<<"$top" || fail "orvantide.1 has no $section"
done
grep -q 'plant\.dsp' <<<"$top" && fail "orvantide.1 still names display files .dsp"

for sub in $commands; do
  page=$dir/orvantide-$sub.1
  [ -f "$page" ] || { fail "no manual page for $sub"; continue; }
  text=$(render "$page")
  [ -s "$warnings" ] && fail "orvantide-$sub.1: $(cat "$warnings")"
  grep -q "orvantide-$sub(1)" <<<"$top" || fail "orvantide.1 does not list orvantide-$sub(1)"
  for section in NAME SYNOPSIS OPTIONS "EXIT STATUS" EXAMPLE; do
    grep -q "^$section" <<<"$text" || fail "orvantide-$sub.1 has no $section"
  done
  # The example is a command line of this very sub-command.
  sed -n '/^EXAMPLE/,/^[A-Z]/p' <<<"$text" | grep -q "orvantide $sub" || fail "the example of $sub does not run $sub"
  help=$("$cli" "$sub" --help)
  grep -qF "orvantide-$sub(1)" <<<"$help" || fail "$sub --help does not name orvantide-$sub(1)"
  # Every option of --help is in the page.
  for option in $(sed -n '/^Options:/,/^[A-Z]/p' <<<"$help" | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' ' '); do
    grep -qe "$option" <<<"$text" || fail "orvantide-$sub.1 lacks $option"
  done
done
"$cli" --help | grep -q 'orvantide-COMMAND(1)' || fail "--help does not point to the manual pages"
[ $failures -eq 0 ] || { echo "$failures manual page checks failed" >&2; exit 1; }
echo "manual pages: orvantide.1 and one per sub-command ($(echo $commands | wc -w)), without warnings"
