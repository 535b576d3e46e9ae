# shellcheck shell=bash
# Windows programs under Wine, for the scripts that run them (the Wine, page
# host and client suites, the benchmarks, tools/serve): the loader of the
# prefix's width, the environment, a prefix with the ANSI code page 936,
# registration of a module, and an end that stops only what the script
# started, however it ends (SIGKILL included).
#
#   wine_setup [win64|win32]   VEXLO_WINE (the loader; WINE overrides it) and
#                              VEXLO_WINESERVER, the Wine variables exported;
#                              wine_env, the locale of Windows programs (see
#                              wine_locale_setup)
#   wine_locale_setup          makes sure the locale zh_CN.UTF-8 exists: the
#                              system's, else one built with localedef into
#                              VEXLO_LOCALE_DIR (default
#                              ~/.cache/vexlo/locale) from libc's locale
#                              sources (the package locales), given to Wine
#                              programs alone as LOCPATH. Without it Wine
#                              reads file names, arguments and the
#                              environment as 7-bit text. Exports
#                              VEXLO_WINE_LOCPATH (empty for the system's)
#   wine_watch DIR [OWN]       a watcher, started before any Wine program, that
#                              waits for this script to end and then waits
#                              for (at most 30 s) and kills the processes
#                              listed in DIR/.pids, stops the Wine server of
#                              WINEPREFIX when OWN is "own" (a prefix of the
#                              script's own) and removes DIR (kept when
#                              VEXLO_WINE_KEEP=1)
#   wine_temp_prefix NAME      a fresh prefix in a new folder /tmp/vexlo-NAME.*
#                              (wine_dir), watched, with a persistent server
#   wine_prefix DIR            WINEPREFIX=DIR, made with wineboot when it has no
#                              registry yet, under a lock that other scripts
#                              making the same prefix wait for
#   wine_run ARGS...           one Windows program under the Chinese locale
#                              (code page 936, wine_env), cut off after VEXLO_WINE_TIMEOUT
#                              seconds (default 300)
#   wine_register DLL          regsvr32 /s of a module given as a Linux path
#   wine_end                   ends the script's part: the watcher does the rest
#                              and is waited for
#   winpath PATH               the Windows form Z:\... of a Linux path
#   cross_build DIR [TARGET...]  the cross build DIR of wine_setup's width,
#                              configured when it has no CMake cache yet (the
#                              preset for build/mingw or build/mingw32, else a
#                              Release build without tests), then built (the
#                              targets given, else all) with tools/jobs jobs
#   cache_value DIR NAME       a value of that build's CMake cache
# Each function that can fail prints why on standard error and returns 1.

wine_locale=zh_CN.UTF-8
# The environment of every Windows program: the Chinese locale (code page
# 936), and where to find it when the system has none.
wine_env=("LC_ALL=$wine_locale")

wine_locale_setup() {
  local dir lock status=0 tmp
  wine_env=("LC_ALL=$wine_locale")
  VEXLO_WINE_LOCPATH=
  export VEXLO_WINE_LOCPATH
  [ "$(LC_ALL=$wine_locale locale charmap 2>/dev/null)" != UTF-8 ] || return 0
  dir=${VEXLO_LOCALE_DIR:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vexlo/locale}
  if [ "$(LOCPATH=$dir LC_ALL=$wine_locale locale charmap 2>/dev/null)" != UTF-8 ]; then
    if [ ! -f /usr/share/i18n/locales/zh_CN ] || ! command -v localedef >/dev/null; then
      echo "wine: the system has no locale $wine_locale and no locale sources to build it (tools/deps wine installs the package locales)" >&2
      return 1
    fi
    mkdir -p "$dir" || return 1
    # Built once, under a lock, into a new folder renamed into place: two
    # scripts at once never see half a locale.
    exec {lock}>"$dir/.lock" || return 1
    flock "$lock"
    if [ "$(LOCPATH=$dir LC_ALL=$wine_locale locale charmap 2>/dev/null)" != UTF-8 ]; then
      tmp=$(mktemp -d "$dir/.build.XXXXXX") || status=1
      if [ "$status" = 0 ]; then
        localedef -i zh_CN -f UTF-8 "$tmp/$wine_locale" >"$tmp/localedef.log" 2>&1
        if [ -f "$tmp/$wine_locale/LC_CTYPE" ]; then
          rm -rf "${dir:?}/$wine_locale"
          mv "$tmp/$wine_locale" "$dir/$wine_locale" || status=1
        else
          cat "$tmp/localedef.log" >&2
          echo "wine: localedef cannot build $wine_locale in $dir" >&2
          status=1
        fi
        rm -rf "$tmp"
      fi
    fi
    exec {lock}>&-
    [ "$status" = 0 ] || return 1
  fi
  VEXLO_WINE_LOCPATH=$dir
  wine_env+=(LOCPATH="$dir")
}

winpath() {
  local p="Z:$1"
  echo "${p//\//\\}"
}

wine_setup() {
  local arch=${1:-win64} loader
  case "$arch" in
    win64) loader=wine64 ;;
    # Debian's wine starts the 32-bit loader whenever wine32 is installed.
    win32) loader=wine ;;
    *) echo "wine: the width must be win64 or win32, not '$arch'" >&2; return 1 ;;
  esac
  # The loader of the prefix's own width: the 32-bit programs of a 64-bit
  # prefix neither load a 64-bit module nor see its registration.
  VEXLO_WINE=${WINE:-$(command -v "$loader" || echo "/usr/lib/wine/$loader")}
  [ -x "$VEXLO_WINE" ] || { echo "wine: no Wine loader $VEXLO_WINE (tools/deps wine)" >&2; return 1; }
  VEXLO_WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver64)}
  [ -x "$VEXLO_WINESERVER" ] || { echo "wine: no wineserver (tools/deps wine)" >&2; return 1; }
  export VEXLO_WINE VEXLO_WINESERVER
  # No Mono or Gecko installers in a new prefix; no debug output.
  export WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER=$VEXLO_WINE
  wine_locale_setup
}

wine_watch() {
  local dir=$1 own=${2:-}
  mkfifo "$dir/.alive" || return 1
  # The watcher reads the pipe whose only writer is this script: its end of
  # file comes when the script has gone, by any signal. It has a session of
  # its own and ignores Ctrl-C, which reaches the script first.
  # shellcheck disable=SC2016  # the watcher's own script, expanded there
  setsid bash -c '
    trap "" INT TERM HUP
    dir=$1 prefix=$2 wineserver=$3 keep=$4
    cat >/dev/null
    if [ -f "$dir/.pids" ]; then
      for _ in $(seq 300); do
        live=0
        for p in $(cat "$dir/.pids"); do kill -0 "$p" 2>/dev/null && live=1; done
        [ "$live" = 0 ] && break
        sleep 0.1
      done
      for p in $(cat "$dir/.pids"); do kill -9 "$p" 2>/dev/null; done
    fi
    [ -z "$prefix" ] || WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null
    [ "$keep" = 1 ] || rm -rf "$dir"
  ' wine-watch "$dir" "$([ "$own" = own ] && echo "${WINEPREFIX:-}")" "${VEXLO_WINESERVER:-wineserver}" \
    "${VEXLO_WINE_KEEP:-}" <"$dir/.alive" >/dev/null 2>&1 &
  wine_watcher=$!
  exec {wine_alive}>"$dir/.alive"
}

wine_end() {
  [ -n "${wine_watcher:-}" ] || return 0
  [ -z "${wine_alive:-}" ] || exec {wine_alive}>&-
  wine_alive=
  wait "$wine_watcher" 2>/dev/null
  wine_watcher=
  if [ "${VEXLO_WINE_KEEP:-}" = 1 ] && [ -n "${wine_dir:-}" ]; then echo "wine: kept $wine_dir" >&2; fi
  return 0
}

wine_prefix() {
  local dir=$1 status=0
  export WINEPREFIX=$dir
  mkdir -p "$dir" || return 1
  [ ! -f "$dir/system.reg" ] || return 0
  exec {lock}>"$dir/.vexlo-lock" || return 1
  flock "$lock"
  if [ ! -f "$dir/system.reg" ]; then
    # The lock is not the Wine server's to keep: it outlives wineboot.
    wine_run wineboot -i >"$dir/.wineboot.log" 2>&1 {lock}>&- || {
      cat "$dir/.wineboot.log" >&2
      echo "wine: wineboot -i: Wine cannot make the prefix $dir" >&2
      status=1
    }
  fi
  exec {lock}>&-
  return "$status"
}

wine_temp_prefix() {
  wine_dir=$(mktemp -d "/tmp/vexlo-$1.XXXXXX") || return 1
  export WINEPREFIX=$wine_dir/prefix
  mkdir -p "$WINEPREFIX" || return 1
  wine_watch "$wine_dir" own || return 1
  # One server for every program of the run; it leaves by itself a minute
  # after the last one should the watcher not be there to stop it.
  "$VEXLO_WINESERVER" -p60 {wine_alive}>&- || { echo "wine: wineserver does not start" >&2; return 1; }
  wine_prefix "$WINEPREFIX"
}

wine_run() {
  if [ -n "${wine_alive:-}" ]; then
    env "${wine_env[@]}" timeout "${VEXLO_WINE_TIMEOUT:-300}" "$VEXLO_WINE" "$@" {wine_alive}>&-
  else
    env "${wine_env[@]}" timeout "${VEXLO_WINE_TIMEOUT:-300}" "$VEXLO_WINE" "$@"
  fi
}

wine_register() {
  wine_run regsvr32 /s "$(winpath "$1")" || { echo "wine: regsvr32 $1 failed" >&2; return 1; }
}

cross_build() {
  local build=$1 root preset toolchain targets=()
  shift
  [ $# -eq 0 ] || targets=(--target "$@")
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  case "${WINEARCH:-win64}" in
    win32) preset=mingw32 toolchain=$root/cmake/mingw32.cmake ;;
    *) preset=mingw toolchain=$root/cmake/mingw64.cmake ;;
  esac
  if [ ! -f "$build/CMakeCache.txt" ]; then
    if [ "$(realpath -m "$build")" = "$(realpath -m "$root/build/$preset")" ]; then
      (cd "$root" && cmake --preset "$preset" >/dev/null) || { echo "wine: configuring preset $preset failed" >&2; return 1; }
    else
      cmake -S "$root" -B "$build" -G Ninja --toolchain "$toolchain" -DVEXLO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
        >/dev/null || { echo "wine: configuring $build failed" >&2; return 1; }
    fi
  fi
  cmake --build "$build" -j "$("$root/tools/jobs")" "${targets[@]}"
}

cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1; }
