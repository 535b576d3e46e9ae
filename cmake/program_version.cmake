# vexlo_program_version(TARGET FILE DESCRIPTION): gives the Windows program
# TARGET (built as FILE) a version resource from project(VERSION ...), the
# numbers the module's resource takes too. A program's version text is the
# release's own (1.0.0), as the packages and vexlo --version write it; only
# the module keeps the two-digit form its users' pages read. Nothing on other
# systems.
function(vexlo_program_version target file description)
  if(NOT WIN32)
    return()
  endif()
  enable_language(RC)
  set(VEXLO_PROGRAM_FILE ${file})
  set(VEXLO_PROGRAM_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
