# shellcheck shell=bash
# Sourced by tools/package and tools/serve: stripped binaries that keep their
# symbols in a debug file beside them.
#
#   . tools/debuglink.sh
#   strip_with_debuglink OBJCOPY FILE
#
# strip_with_debuglink copies FILE's debug sections to FILE.debug, strips
# FILE in place (--strip-all) and gives it a GNU debug link to FILE.debug.
# The link records the debug file's name and checksum, not its folder: a
# debugger looks for it in the stripped file's folder, so the two stay
# together (or FILE.debug is moved to a debug folder of the debugger's).
# OBJCOPY is the toolchain's own (a build's package.env names it).
strip_with_debuglink() {
  local objcopy=$1 file=$2
  (cd "$(dirname "$file")" &&
    "$objcopy" --only-keep-debug "$(basename "$file")" "$(basename "$file").debug" &&
    "$objcopy" --strip-all --add-gnu-debuglink="$(basename "$file").debug" "$(basename "$file")")
}
