# Installs a build directory into a scratch prefix and checks that the prefix holds the
# program alone, where the build's install rule puts it, and that the installed copy runs.
# cmake -DBUILD_DIR=build -DPREFIX=scratch -DEXPECTED=bin/olvar64-sse4 -P installCheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed (${rc}):\n${out}")
endif()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" LIST_DIRECTORIES false "${PREFIX}/*")
if(NOT installed STREQUAL EXPECTED)
  message(FATAL_ERROR "installed [${installed}], expected [${EXPECTED}]:\n${out}")
endif()
set(input "${PREFIX}.in")
file(WRITE "${input}" "uci\nquit\n")
execute_process(COMMAND "${PREFIX}/${EXPECTED}" INPUT_FILE "${input}" OUTPUT_VARIABLE answer
                RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT answer MATCHES "\nuciok\n")
  message(FATAL_ERROR "the installed ${EXPECTED} did not answer uci (${rc}):\n${answer}")
endif()
message(STATUS "installed ${EXPECTED}")
