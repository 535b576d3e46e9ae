# cmake -DNAMESPACE=UUID -DNAME=TEXT -P uuid.cmake: prints the name-based
# (SHA-1) UUID of TEXT in NAMESPACE, in capitals: the same name always gives
# the same identifier.
string(UUID id NAMESPACE ${NAMESPACE} NAME "${NAME}" TYPE SHA1 UPPER)
if(NOT id)
  message(FATAL_ERROR "uuid.cmake: '${NAMESPACE}' is not a UUID")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${id})
