# cmake -DSOURCE=DIR -DOUTPUT=FILE -P commit.cmake: writes FILE, a header
# naming the commit the source tree DIR is at ("-dirty" when tracked files
# differ from it, "unknown" outside a git checkout). FILE is rewritten only
# when that changes, so a build recompiles nothing when the commit is the same.
# Without -DOUTPUT it prints the commit instead (tools/package names its
# packages' product codes after it).
find_package(Git QUIET)
set(commit unknown)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND head)
    set(commit ${head})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND changes)
      string(APPEND commit -dirty)
    endif()
  endif()
endif()
if(NOT DEFINED OUTPUT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${commit})
  return()
endif()
set(text "// Generated at build time by cmake/commit.cmake.
#pragma once

namespace vexlo::cli::build {

inline constexpr char kCommit[] = \"${commit}\";

}  // namespace vexlo::cli::build
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
