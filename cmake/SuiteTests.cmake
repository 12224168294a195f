# Run at build time (cmake -P) after a test program is linked: lists its GoogleTest suites and
# writes CTEST_FILE, one CTest test per suite, each running the suite's tests in one process.
# Arguments: TEST_EXECUTABLE, TEST_TARGET, TEST_LABEL, TEST_WORKING_DIR, CTEST_FILE.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  OUTPUT_VARIABLE _listing
  RESULT_VARIABLE _result
  TIMEOUT 60)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${_result}):\n${_listing}")
endif()
# The listing's parameter lines may hold any character; only the suite lines (not indented,
# "Suite." or "Prefix/Suite.  # TypeParam = ...") are read.
string(REPLACE ";" " " _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suites "")
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    set(_count_${_suite} 0)
  elseif(_suite AND _line MATCHES "^  [A-Za-z_]")
    math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
  endif()
endforeach()
set(_content "")
foreach(_suite IN LISTS _suites)
  # A suite's name may recur in another test program: the program's name keeps the tests apart.
  set(_test "${_suite}.* (${TEST_TARGET})")
  # CTest starts the costliest tests first; without the times of an earlier run (a fresh clone),
  # the number of a suite's tests stands for its cost, so that the long suites do not start last
  # and run alone at the end.
  string(APPEND _content
    "add_test([==[${_test}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
    "set_tests_properties([==[${_test}]==] PROPERTIES LABELS [==[${TEST_LABEL}]==] "
    "WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] COST ${_count_${_suite}})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${_content}")
