#!/usr/bin/env bash
# man_completion.sh MEDSETTLE MANPAGE COMPLETION: the manual page and the bash
# completion cover what the command's own help lists: every command with a
# section of the manual page, a word in its EXIT STATUS and a completion,
# each command's subcommands and options named in its section and offered by
# the completion, every help topic; the page renders without a warning. The
# lists come from the binary, so a new command or option fails here until
# both are brought up to date.
set -euo pipefail
tool=$1 page=$2 completion=$3
fail() { echo "man_completion: $*" >&2; exit 1; }
[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
work=$(mktemp -d /tmp/medsettle-mancomp.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The rendered page, without hyphenation or adjusting, so that every name
# stays whole on its line.
if [[ $page == *.gz ]]; then zcat "$page"; else cat "$page"; fi >"$work/page.1"
sed -i '1i .nh\n.ad l' "$work/page.1"
LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l "$work/page.1" >"$work/page.txt" 2>"$work/man.err" ||
  fail "man cannot render $page"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "the manual page renders with warnings"; }

# section CMD: the rendered subsection of COMMANDS whose heading starts with CMD.
section() {
  awk -v c="$1" '/^COMMANDS/ { in_cmds = 1; next }
                 in_cmds && /^[A-Z]/ { exit }
                 in_cmds && /^   [a-z]/ { on = ($1 == c || index($1, c "|") == 1) }
                 in_cmds && on' "$work/page.txt"
}

# offers WORD...: what the completion offers for the last word.
offers() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source "$1"; shift
           compopt() { :; }  # only a running completion may set its options
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _medsettle; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sed 's/=$//'
}
has() { grep -qxF -- "$1" <<<"$2"; }

main_help=$("$tool" --help)
commands=$(awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }' <<<"$main_help")
[ -n "$commands" ] || fail "no commands in 'medsettle --help'"
top=$(offers medsettle '')
for o in --help --version; do has "$o" "$(offers medsettle -)" || fail "the completion does not offer $o"; done
topics=$(grep -o "'medsettle help [a-z-]*'" <<<"$main_help" | tr -d "'" | awk '{ print $3 }' | sort -u)
help_offers=$(offers medsettle help '')
for t in $topics; do
  has "$t" "$help_offers" || fail "the completion does not offer 'help $t'"
  grep -q "medsettle help $t" "$work/page.txt" || fail "the manual page does not name 'help $t'"
done

exit_text=$(awk '/^EXIT STATUS/ { on = 1; next } on && /^[A-Z]/ { exit } on' "$work/page.txt")
for c in $commands; do
  grep -qE "(^|[^a-z-])$c([^a-z-]|\$)" <<<"$exit_text" || fail "the manual page's EXIT STATUS does not name '$c'"
  has "$c" "$top" || fail "the completion does not offer the command '$c'"
  has "$c" "$help_offers" || fail "the completion does not offer 'help $c'"
  text=$(section "$c")
  [ -n "$text" ] || fail "the manual page has no section for '$c'"
  usage=$("$tool" "$c" --help)
  # Subcommands: the words after the command on its usage lines, or the
  # lines of a "commands:" list.
  subs=$( { sed -nE "s/^(usage: |       )medsettle $c ([a-z][a-z-]*).*/\2/p" <<<"$usage"
            awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }' <<<"$usage"
          } | sort -u || true)
  sub_offers=$(offers medsettle "$c" '')
  opt_offers=$(offers medsettle "$c" -)
  for s in $subs; do
    has "$s" "$sub_offers" || fail "the completion does not offer '$c $s'"
    grep -qE "(^|[^a-z-])$s([^a-z-]|\$)" <<<"$text" || fail "the manual page's '$c' does not name '$s'"
    opt_offers+=$'\n'$(offers medsettle "$c" "$s" -)
  done
  # Options: the option lines of the help, two spaces in.
  opts=$(grep -oE '^  (-[a-zA-Z], )?--?[a-z][a-z-]*' <<<"$usage" | sed -E 's/^  (-[a-zA-Z], )?//' | sort -u || true)
  for o in $opts; do
    [ "$o" = --help ] || [ "$o" = -h ] && continue
    has "$o" "$opt_offers" || fail "the completion does not offer '$c $o'"
    grep -qE -- "(^|[^a-z-])$o([^a-z-]|\$)" <<<"$text" || fail "the manual page's '$c' does not name '$o'"
  done
done
# Values, beside the names: the typed words (the last one being completed) and
# the offers.
while IFS='|' read -r typed offered; do
  # shellcheck disable=SC2086
  got=$(offers $typed | sort | tr '\n' ' ')
  [ "$got" = "$offered" ] || fail "completion of '$typed': '$got', not '$offered'"
done <<'TABLE'
medsettle --v|--version 
medsettle card server --file x l|lost 
medsettle card set bi|birth 
medsettle audit --table tbl_jz|tbl_jzxmmx tbl_jzxx 
medsettle help ex|exit-status 
TABLE
echo "man_completion: ok ($(wc -w <<<"$commands") commands)"
