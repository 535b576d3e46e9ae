# vexlo_typelib(OUTPUT tlb IDL idl [DEPENDS files...]): compiles an IDL file
# into a type library with the cross toolchain's widl. The IDL imports
# oaidl.idl (found beside Wine's development headers) and importlib()s the
# standard OLE Automation library stdole2.tlb (found beside Wine's DLLs).
find_program(VEXLO_WIDL_PROGRAM NAMES ${VEXLO_WIDL} x86_64-w64-mingw32-widl widl REQUIRED)
find_path(VEXLO_OAIDL_DIR oaidl.idl
  PATHS /usr/include/wine/wine/windows /usr/include/wine/windows /usr/include/wine-development/wine/windows
        /usr/share/mingw-w64/include /usr/x86_64-w64-mingw32/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(VEXLO_STDOLE_DIR stdole2.tlb
  PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows /usr/lib64/wine/x86_64-windows
        /usr/lib/x86_64-linux-gnu/wine /usr/lib/wine
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VEXLO_OAIDL_DIR)
  message(FATAL_ERROR "oaidl.idl not found: install libwine-dev")
endif()
if(NOT VEXLO_STDOLE_DIR)
  message(FATAL_ERROR "stdole2.tlb not found: install libwine (wine64)")
endif()

function(vexlo_typelib)
  cmake_parse_arguments(ARG "" "OUTPUT;IDL" "INCLUDES;DEPENDS" ${ARGN})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(arch --win32)
  else()
    set(arch --win64)
  endif()
  set(includes)
  foreach(dir ${ARG_INCLUDES} ${VEXLO_OAIDL_DIR})
    list(APPEND includes -I${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${VEXLO_WIDL_PROGRAM} ${arch} ${includes} -L${VEXLO_STDOLE_DIR} -t -o ${ARG_OUTPUT} ${ARG_IDL}
    DEPENDS ${ARG_IDL} ${ARG_DEPENDS}
    COMMENT "Type library ${ARG_OUTPUT}"
    VERBATIM)
endfunction()
