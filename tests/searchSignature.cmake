# Runs the search benchmark and compares its node total with the committed signature, so
# that a change of search behaviour cannot pass unnoticed. A change that alters the search
# on purpose says so and writes the new total into the signature file.
# cmake -DBENCH=searchBench -DPOSITIONS=search.fen -DSIGNATURE=search.signature -P searchSignature.cmake
file(STRINGS "${SIGNATURE}" expected REGEX "^[0-9]+$" LIMIT_COUNT 1)
if(NOT expected)
  message(FATAL_ERROR "${SIGNATURE} holds no node total")
endif()
execute_process(COMMAND "${BENCH}" "${POSITIONS}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${BENCH} failed (${rc}):\n${out}")
endif()
string(REGEX MATCH "\nnodes ([0-9]+)\n" found "\n${out}")
if(NOT found)
  message(FATAL_ERROR "no node total in the output of ${BENCH}:\n${out}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL expected)
  message(FATAL_ERROR "search signature ${CMAKE_MATCH_1} nodes, expected ${expected} (${SIGNATURE}); "
                      "nodes by position:\n${out}")
endif()
message(STATUS "search signature ${expected} nodes")
