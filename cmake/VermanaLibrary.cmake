# Source files compiled alone, outside the batches: each defines a file-local name (in an anonymous
# namespace) that another file of its layer defines too, and the two would meet in one batch. The
# cursor's files (a folder: a name ending in /) keep an object each, which scripts/cursor_graph.py reads.
set(VERMANA_UNITY_ALONE
  engine/core/cursor/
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
    set_target_properties(vermana_${name} PROPERTIES UNITY_BUILD ${VERMANA_UNITY_LIBRARIES} UNITY_BUILD_BATCH_SIZE 8)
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
  # Tests find their data files below the source folder, wherever they are run from.
  target_compile_definitions(test_${name} PRIVATE VERMANA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(test_${name}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
