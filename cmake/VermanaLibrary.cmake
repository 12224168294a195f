# Source files compiled alone, outside the batches: each defines a file-local name (in an anonymous
# namespace) that another file of its layer defines too, and the two would meet in one batch.
set(VERMANA_UNITY_ALONE
  engine/core/filters/cursor_filters.cpp
  platform/runtime/number_text.cpp
  engine/lib/expr/syntax.cpp
  engine/lib/interchange/import_export.cpp
  engine/core/cursor/indexes.cpp
  engine/core/database/backup.cpp
  engine/core/database/directory.cpp
  engine/core/database/lock_file.cpp
  engine/core/files/engine_file.cpp
  engine/core/files/session.cpp
  engine/core/files/write_journal.cpp
  engine/core/maintenance/upgrade.cpp
  engine/core/remote/requests.cpp
  engine/sql/definition/prepare.cpp
  engine/server/data/server_session.cpp
  app/registers/common/party_steps.cpp
  app/registers/clients/client_forms.cpp
  app/registers/suppliers/supplier_forms.cpp
  app/reports/listings/listing_forms.cpp
  app/reports/statements/statements.cpp
  app/tools/maintenance/maintenance_forms.cpp)
# The cursor's files (a folder: a name ending in /) keep an object each, which
# scripts/cursor_graph.py reads (with cursor_filters.cpp's, alone above); a build the graph is not
# read from batches them like the others.
if(VERMANA_CURSOR_OBJECTS)
  list(APPEND VERMANA_UNITY_ALONE engine/core/cursor/)
endif()

# One static library per folder: every .cpp in the folder belongs to it.
# A folder without sources yet becomes an interface library so that the layer order stays declared.
function(vermana_library name dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  # A main.cpp is a program's entry point and stays out of the layer's library, as do the files of
  # a program/ folder (what one program alone links in).
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER _sources EXCLUDE REGEX "/program/")
  if(_sources)
    add_library(vermana_${name} STATIC ${_sources})
    target_include_directories(vermana_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    # The layer's files are compiled in batches of eight, like the tests: most of a file's compile time
    # is parsing the headers it shares with its neighbours.
    set(_batched ${VERMANA_UNITY_LIBRARIES})
    if(name IN_LIST VERMANA_UNBATCHED_LIBRARIES)
      set(_batched OFF)
    endif()
    set_target_properties(vermana_${name} PROPERTIES UNITY_BUILD ${_batched} UNITY_BUILD_BATCH_SIZE 8)
    foreach(_source IN LISTS _sources)
      file(RELATIVE_PATH _relative ${CMAKE_SOURCE_DIR} ${_source})
      foreach(_alone IN LISTS VERMANA_UNITY_ALONE)
        string(FIND "${_relative}" "${_alone}" _at)
        if(_relative STREQUAL _alone OR (_alone MATCHES "/$" AND _at EQUAL 0))
          set_source_files_properties(${_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
    set(_scope PUBLIC)
  else()
    add_library(vermana_${name} INTERFACE)
    target_include_directories(vermana_${name} INTERFACE ${CMAKE_SOURCE_DIR})
    set(_scope INTERFACE)
  endif()
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "::")
      target_link_libraries(vermana_${name} ${_scope} ${dep})
    else()
      target_link_libraries(vermana_${name} ${_scope} vermana_${dep})
    endif()
  endforeach()
endfunction()

# One test executable per test folder, labelled with its layer.
function(vermana_test_folder name dir label)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  # Every test process gets a temporary folder of its own (tests/support/private_temp.cpp).
  add_executable(test_${name} ${_sources} ${CMAKE_SOURCE_DIR}/tests/support/private_temp.cpp)
  target_link_libraries(test_${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # Test files are compiled in batches (one translation unit per few files): the test framework's
  # and Qt's headers are then parsed once per batch instead of once per file.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ${VERMANA_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/private_temp.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # The test code itself is compiled without optimisation (the code under test keeps the build's):
  # it is most of the build's time, and optimising it buys little.
  target_compile_options(test_${name} PRIVATE -O0)
  # With clang, the test framework's and the standard library's headers are parsed once per test
  # program into a precompiled header that every batch loads: that took a third off the core tests'
  # compile. g++'s precompiled headers cost about as much to write as they save.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_precompile_headers(test_${name} PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <functional> <filesystem>)
  endif()
  # Tests find their data files below the source folder, wherever they are run from.
  target_compile_definitions(test_${name} PRIVATE VERMANA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(VERMANA_TEST_PROCESS_PER_SUITE)
    vermana_suite_tests(test_${name} ${label})
  else()
    gtest_discover_tests(test_${name}
      PROPERTIES LABELS ${label}
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
endfunction()

# One CTest test per GoogleTest suite of the test program target, found once it is linked (as
# gtest_discover_tests finds each test). A suite's tests then share one process: where a process's
# start and end cost much (a sanitizer's set-up, its leak check at exit), one per test would cost
# more than most tests themselves.
function(vermana_suite_tests target label)
  set(_tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(_include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${_tests_file}"
    COMMAND "${CMAKE_COMMAND}"
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_TARGET=${target}"
      -D "TEST_LABEL=${label}"
      -D "TEST_WORKING_DIR=${CMAKE_BINARY_DIR}"
      -D "CTEST_FILE=${_tests_file}"
      -D "SPLIT_SUITES=${VERMANA_SPLIT_SUITES}"
      -D "COSTS=${VERMANA_SUITE_COSTS}"
      -P "${CMAKE_SOURCE_DIR}/cmake/SuiteTests.cmake"
    VERBATIM)
  file(WRITE "${_include_file}"
    "if(EXISTS \"${_tests_file}\")\n"
    "  include(\"${_tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include_file}")
endfunction()
