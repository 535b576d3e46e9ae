# shellcheck shell=bash
# The count of a shell suite's checks, for the runners whose output ends
# with "SUITE: N passed, M failed" (tests/wine/run, tests/package/run).
#
#   tally_start SUITE    names the suite and starts its clock
#   pass                 counts a check that holds
#   fail MESSAGE         counts a failure, said on standard error
#   check NAME CMD...    runs CMD: a pass, or a failure named NAME
#   elapsed START        seconds since START (a date +%s.%N), one decimal
#   summary              the suite's total time and its closing line
#   fatal MESSAGE        a failed step that nothing after it can do without:
#                        counted, then the summary and exit status 1
#   step TITLE           a heading for the next part of the output

tally_start() {
  tally_suite=$1
  tally_started=$(date +%s.%N)
  passed=0
  failed=0
}

pass() { passed=$((passed + 1)); }

fail() {
  failed=$((failed + 1))
  echo "$tally_suite: FAILED: $*" >&2
}

check() {
  local name=$1
  shift
  if "$@"; then pass; else fail "$name"; fi
}

elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

summary() {
  echo "$tally_suite: total $(elapsed "$tally_started") s"
  echo "$tally_suite: $passed passed, $failed failed"
}

fatal() {
  fail "$*"
  summary
  exit 1
}

step() { printf '\n== %s: %s\n' "$tally_suite" "$*"; }
