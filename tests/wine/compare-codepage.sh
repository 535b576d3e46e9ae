#!/usr/bin/env bash
# Compares the ANSI code tables of the native build with those of the Windows
# build run under Wine, unit by unit, for the default code page and for every
# Windows ANSI code page; reports each difference as a run of units.
#
#   WINEPREFIX=<existing prefix> tests/wine/compare-codepage.sh BUILD_NATIVE BUILD_MINGW
#
# CODEPAGES (environment) replaces the list of code pages. Exit status: 0 when
# every table agrees, 1 on any difference, 2 when something cannot be run.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: WINEPREFIX=<prefix> $0 BUILD_NATIVE BUILD_MINGW" >&2
  exit 2
fi
native_build=$1 mingw_build=$2
: "${WINEPREFIX:?WINEPREFIX must name an existing Wine prefix}"
if [ ! -d "$WINEPREFIX" ]; then
  echo "$0: no Wine prefix at $WINEPREFIX" >&2
  exit 2
fi
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
codepages=${CODEPAGES:-874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258}

for build in "$native_build" "$mingw_build"; do
  if ! cmake --build "$build" --target cpdump >/dev/null; then
    echo "$0: cannot build cpdump in $build" >&2
    exit 2
  fi
done
native=$native_build/tools/cpdump/cpdump
mingw=$mingw_build/tools/cpdump/cpdump.exe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# dump NAME PROGRAM [CODEPAGE]: the table into $work/NAME, the notes into $work/NAME.err.
dump() {
  local name=$1
  shift
  if ! "$@" >"$work/$name" 2>"$work/$name.err"; then
    echo "$0: $* failed: $(cat "$work/$name.err")" >&2
    exit 2
  fi
  # Wine writes text with CR LF line ends.
  tr -d '\r' <"$work/$name" >"$work/$name.tmp" && mv "$work/$name.tmp" "$work/$name"
  tr -d '\r' <"$work/$name.err" >"$work/$name.tmp" && mv "$work/$name.tmp" "$work/$name.err"
  if [ "$(wc -l <"$work/$name")" -ne 65536 ]; then
    echo "$0: $* did not print 65,536 codes" >&2
    exit 2
  fi
}

# compare LABEL: prints the differing units of $work/n and $work/w as runs of
# consecutive units whose codes stay the same or step by one on each side;
# status 1 when there are any.
compare() {
  paste -d' ' "$work/n" "$work/w" | awk -v label="$1" '
    function side(a, b) { return a == b ? a : a ".." b }
    function flush() {
      if (count == 0) return
      printf "  %s: U+%s-U+%s (%d units): native %s, Windows %s\n", label, first, last, count, side(n1, n2), side(w1, w2)
      count = 0
    }
    $1 != $3 { print "  " label ": dumps out of step at line " NR; bad = 1; exit 1 }
    $2 != $4 {
      u = NR - 1; dn = $2 - nprev; dw = $4 - wprev
      if (count > 0 && u == prev + 1 && (dn == 0 || dn == 1) && (dw == 0 || dw == 1) && \
          (count == 1 || (dn == nstep && dw == wstep))) {
        nstep = dn; wstep = dw; last = $1; n2 = $2; w2 = $4; ++count
      } else {
        flush(); first = last = $1; n1 = n2 = $2; w1 = w2 = $4; count = 1
      }
      prev = u; nprev = $2; wprev = $4; ++total
    }
    END {
      if (bad) exit 1
      flush()
      if (total > 0) { printf "  %s: %d units differ\n", label, total; exit 1 }
    }'
}

status=0

# The default table, with Wine set to a Chinese locale so that the system's
# code page is the same 936.
dump n "$native"
dump w env LC_ALL=zh_CN.UTF-8 wine "$mingw"
acp=$(sed -n 's/^system code page //p' "$work/w.err")
table=$(sed -n 's/^table code page //p' "$work/w.err")
if [ "$acp" != 936 ]; then
  echo "Wine's ANSI code page is '$acp', not 936" >&2
  status=1
fi
if [ "$table" != "$(sed -n 's/^table code page //p' "$work/n.err")" ]; then
  echo "the default code pages differ: Windows $table" >&2
  status=1
fi
compare "default ($table)" || status=1

for cp in $codepages; do
  dump n "$native" "$cp"
  dump w env LC_ALL=zh_CN.UTF-8 wine "$mingw" "$cp"
  compare "$cp" || status=1
done

if [ $status -eq 0 ]; then
  echo "code tables agree: default and $(wc -w <<<"$codepages") code pages"
fi
exit $status
