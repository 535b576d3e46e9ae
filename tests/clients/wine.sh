# shellcheck shell=bash
# Sourced by the scripts that run the page host under Wine (tests/clients/run,
# bench/page/run): one fresh 64-bit prefix with the ANSI code page 936 and the
# module registered, and the variables tests/clients/servers.py reads.
#
#   clients_wine_start BUILD_DIR   sets up; fails with a message
#   clients_wine_stop              stops the prefix's wineserver, removes it
#
# BUILD_DIR is a 64-bit cross build holding vexlo.dll and vexlo-serve.exe.
# VEXLO_WINE_KEEP=1 keeps the prefix for a look afterwards.

clients_wine_start() {
  local build=$1 dll exe
  VEXLO_WINE=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
  [ -x "$VEXLO_WINE" ] || { echo "no 64-bit Wine loader (tools/deps wine)" >&2; return 1; }
  dll=$(find "$build" -name vexlo.dll -not -path '*/wine-host/*' | head -n 1)
  exe=$(find "$build" -name vexlo-serve.exe | head -n 1)
  [ -n "$dll" ] || { echo "no vexlo.dll in $build" >&2; return 1; }
  [ -n "$exe" ] || { echo "no vexlo-serve.exe in $build" >&2; return 1; }
  VEXLO_BUILD=$(cd "$build" && pwd)
  VEXLO_SERVE_EXE=$(cd "$(dirname "$exe")" && pwd)/vexlo-serve.exe
  dll=$(cd "$(dirname "$dll")" && pwd)/vexlo.dll
  clients_run_dir=$(mktemp -d /tmp/vexlo-clients.XXXXXX)
  export VEXLO_WINE VEXLO_BUILD VEXLO_SERVE_EXE
  export WINEPREFIX=$clients_run_dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINELOADER=$VEXLO_WINE
  mkdir -p "$WINEPREFIX"
  # One persistent wineserver for every program of the run.
  wineserver -p || { echo "wineserver does not start" >&2; return 1; }
  if ! env LC_ALL=zh_CN.UTF-8 timeout 300 "$VEXLO_WINE" wineboot -i >"$clients_run_dir/wineboot.log" 2>&1; then
    cat "$clients_run_dir/wineboot.log" >&2
    echo "wineboot -i: Wine cannot make a prefix" >&2
    return 1
  fi
  env LC_ALL=zh_CN.UTF-8 timeout 120 "$VEXLO_WINE" regsvr32 /s "Z:$(echo "$dll" | tr / '\\')" ||
    { echo "regsvr32 $dll failed" >&2; return 1; }
}

clients_wine_stop() {
  [ -n "${clients_run_dir:-}" ] || return 0
  wineserver -k >/dev/null 2>&1 || true
  if [ "${VEXLO_WINE_KEEP:-}" = 1 ]; then
    echo "prefix kept at $WINEPREFIX"
  else
    rm -rf "$clients_run_dir"
  fi
  clients_run_dir=
}
