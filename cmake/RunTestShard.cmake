# Runs one shard of a Google Test binary, under the emulator when one is given, for cross
# builds. The shard passes only when the binary exits with 0 and prints Google Test's own
# summary of a passed run: an emulator that cannot run the .exe at all (a 32-bit one
# without the i386 Wine exits 0 and prints nothing) fails it.
#   cmake -DEMULATOR=<emulator or empty> -DTEST_BINARY=<file> -P RunTestShard.cmake
# The shard is chosen by GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX in the environment.
execute_process(COMMAND ${EMULATOR} ${TEST_BINARY} --gtest_brief=1 RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${TEST_BINARY} ended with status ${status}")
endif()
if(NOT output MATCHES "\\[  PASSED  \\] [0-9]+ test" OR output MATCHES "\\[  FAILED  \\]")
  message(FATAL_ERROR "${TEST_BINARY} printed no summary of a passed run")
endif()
