# vexlo_library(NAME SOURCES... DEPS ...): one library per folder, with its
# public header folder and an alias vexlo::NAME.
function(vexlo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(vexlo_${name} STATIC ${ARG_SOURCES})
  add_library(vexlo::${name} ALIAS vexlo_${name})
  target_include_directories(vexlo_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                           PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_features(vexlo_${name} PUBLIC cxx_std_20)
  target_link_libraries(vexlo_${name} PUBLIC ${ARG_DEPS} PRIVATE vexlo_warnings ${ARG_PRIVATE_DEPS})
  # The layering check (tools/layering) reads each library's declared
  # dependencies from here and its archive's symbols from the build.
  list(JOIN ARG_DEPS " " deps)
  list(JOIN ARG_PRIVATE_DEPS " " privateDeps)
  set_property(GLOBAL APPEND PROPERTY VEXLO_LAYERS "vexlo_${name}=$<TARGET_FILE:vexlo_${name}>=${deps} ${privateDeps}")
endfunction()

# vexlo_write_layers(): after every library is declared, writes
# build/layers.txt, one line per library: its name, its archive and the
# targets it declares it uses.
function(vexlo_write_layers)
  get_property(layers GLOBAL PROPERTY VEXLO_LAYERS)
  list(JOIN layers "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layers.txt CONTENT "${text}\n")
endfunction()

# vexlo_test(NAME SOURCES... DEPS ...): one GoogleTest executable.
function(vexlo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vexlo_warnings GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
