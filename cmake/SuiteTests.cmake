# Run at build time (cmake -P) after a test program is linked: lists its GoogleTest suites and
# writes CTEST_FILE, one CTest test per suite, each running the suite's tests in one process.
# Arguments: TEST_EXECUTABLE, TEST_TARGET, TEST_LABEL, TEST_WORKING_DIR, CTEST_FILE, and SPLIT_SUITES:
# the suites (separated by "|") that run one process per test instead; COSTS: "name=seconds" entries
# (separated by "|") of suites or single tests, their time measured in an earlier run.
cmake_policy(SET CMP0057 NEW)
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
  elseif(_suite AND _line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)")
    math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
    list(APPEND _tests_${_suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()
string(REPLACE "|" ";" _split "${SPLIT_SUITES}")
string(REPLACE "|" ";" _costs "${COSTS}")
foreach(_entry IN LISTS _costs)
  if(_entry MATCHES "^(.+)=([0-9]+)$")
    set("_cost_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endif()
endforeach()
set(_content "")
foreach(_suite IN LISTS _suites)
  # A long suite runs one process per test: its tests then run on both cores, and those that fork
  # at every step fork a small process (a sanitized process grows as a suite runs, and a fork
  # copies its page tables).
  if(_suite IN_LIST _split)
    set(_each ${_count_${_suite}})
    if(DEFINED "_cost_${_suite}")
      math(EXPR _each "(${_cost_${_suite}} + ${_count_${_suite}} - 1) / ${_count_${_suite}}")
    endif()
    foreach(_one IN LISTS _tests_${_suite})
      set(_test "${_suite}.${_one} (${TEST_TARGET})")
      set(_cost ${_each})
      if(DEFINED "_cost_${_suite}.${_one}")
        set(_cost "${_cost_${_suite}.${_one}}")
      endif()
      string(APPEND _content
        "add_test([==[${_test}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.${_one}]==])\n"
        "set_tests_properties([==[${_test}]==] PROPERTIES LABELS [==[${TEST_LABEL}]==] "
        "WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] COST ${_cost})\n")
    endforeach()
    continue()
  endif()
  # A suite's name may recur in another test program: the program's name keeps the tests apart.
  set(_test "${_suite}.* (${TEST_TARGET})")
  # CTest starts the costliest tests first; without the times of an earlier run (a fresh clone),
  # the seconds COSTS gives, or else the number of a suite's tests, stand for its cost, so that the
  # long suites do not start last and run alone at the end.
  set(_cost ${_count_${_suite}})
  if(DEFINED "_cost_${_suite}")
    set(_cost "${_cost_${_suite}}")
  endif()
  string(APPEND _content
    "add_test([==[${_test}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
    "set_tests_properties([==[${_test}]==] PROPERTIES LABELS [==[${TEST_LABEL}]==] "
    "WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] COST ${_cost})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${_content}")
