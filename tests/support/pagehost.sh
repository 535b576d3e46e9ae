# shellcheck shell=bash
# Sourced by the scripts that run the page host under Wine (tests/clients/run,
# bench/page/run): one fresh 64-bit prefix with the ANSI code page 936 and the
# module registered (wine.sh beside this file), and the variables
# tests/support/pagehost.py and tests/clients/servers.py read (VEXLO_DLL: the
# module, for prefixes of their own).
#
#   clients_build BUILD_DIR        builds the module and the host
#                                  (cross_build of wine.sh)
#   clients_wine_start BUILD_DIR   sets up; fails with a message
#   clients_wine_stop              stops the prefix's wineserver, removes it
#
# BUILD_DIR is a 64-bit cross build holding vexlo.dll and vexlo-serve.exe.
# VEXLO_WINE_KEEP=1 keeps the prefix for a look afterwards.

# shellcheck source=tests/support/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

clients_build() { wine_setup win64 && cross_build "$1" vexlo_module vexlo_serve; }

clients_wine_start() {
  local build=$1 dll exe
  wine_setup win64 || return 1
  dll=$(find "$build" -name vexlo.dll -not -path '*/wine-host/*' | head -n 1)
  exe=$(find "$build" -name vexlo-serve.exe | head -n 1)
  [ -n "$dll" ] || { echo "no vexlo.dll in $build" >&2; return 1; }
  [ -n "$exe" ] || { echo "no vexlo-serve.exe in $build" >&2; return 1; }
  VEXLO_BUILD=$(cd "$build" && pwd)
  VEXLO_SERVE_EXE=$(cd "$(dirname "$exe")" && pwd)/vexlo-serve.exe
  VEXLO_DLL=$(cd "$(dirname "$dll")" && pwd)/vexlo.dll
  export VEXLO_BUILD VEXLO_SERVE_EXE VEXLO_DLL
  wine_temp_prefix clients || return 1
  wine_register "$VEXLO_DLL"
}

clients_wine_stop() { wine_end; }
