# vexlo_warnings: the warnings every target of the project builds with, as
# errors when VEXLO_WERROR is on (the CI builds). Included by the main tree
# and by the separate Windows test program in tests/wine-host.
option(VEXLO_WERROR "Treat warnings as errors" OFF)
add_library(vexlo_warnings INTERFACE)
# GCC 12 at -O2 and above reports -Wrestrict falsely inside std::basic_string
# (GCC bug 105329), so that warning stays off for it.
target_compile_options(vexlo_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion
                                                -Wno-missing-field-initializers
                                                $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
                                                $<$<BOOL:${VEXLO_WERROR}>:-Werror>)
