# remuxel_add_tests(<library> [LIBS extra...] [OWN_PROGRAM name...] [COST weight] [SHARDS count])
# All <library>/tests/*_test.cpp files make one test program, <library>_tests, so that the sanitizer
# build links one program per library instead of one per file. A file named under OWN_PROGRAM (its
# name without .cpp) configures process-wide state before main (a packet memory policy, a fake
# clock) and gets a program of its own, <library>_<name>. ctest still lists every test case on
# its own, labelled after the library (and "slow" for the cases of *_slow_test.cpp files), so
# `ctest -L <library>` and `ctest -R <Suite.Case>` select as before; the program itself takes
# --gtest_filter. Tests run with the build tree's scratch folder of the library as working directory.
#
# By default ctest runs each program as a few shards (gtest's own sharding: every case runs once,
# in one of the shards), so a program starts a handful of times rather than once per case and the
# fixtures a program makes in memory serve all the cases of its shard; that halves the test time
# of a sanitizer build. -DREMUXEL_TEST_PER_CASE=ON lists every case on its own instead (ctest -R
# then selects single cases; labels "<library>" and, for *_slow_test.cpp files, "slow").
option(REMUXEL_TEST_PER_CASE "ctest lists every test case on its own" OFF)

# One ctest entry per shard: roughly one shard per three test files, at most 16, unless SHARDS of
# remuxel_add_tests names the count (a library whose cases take long: the shards are cut by time,
# not by files, so that no shard holds a parallel run up at its end; gtest deals the cases out in
# turn, so each table's rows spread over all shards). `cost` (COST of remuxel_add_tests) lets ctest
# start those shards first. Every shard requires the ctest fixture "ffmpeg_fixtures", whose
# cleanup, fixture_digests (testsupport), compares the ffmpeg-made files they leave with the
# committed listing once they are all done.
option(REMUXEL_TEST_UNITY "Compile the test sources a few to a unit in the Sanitize build" ON)
include(${CMAKE_CURRENT_LIST_DIR}/TestUnits.cmake)

function(remuxel_add_test_shards lib target test_sources scratch cost shards)
  if(NOT shards)
    list(LENGTH test_sources files)
    math(EXPR shards "(${files} + 2) / 3")
    if(shards GREATER 16)
      set(shards 16)
    endif()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name ${target}/${index})
    add_test(NAME ${name} COMMAND ${target} --gtest_brief=1 WORKING_DIRECTORY ${scratch})
    set_tests_properties(${name} PROPERTIES LABELS "${lib}"
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}" COST ${cost}
      FIXTURES_REQUIRED ffmpeg_fixtures)
  endforeach()
endfunction()
function(remuxel_add_tests lib)
  cmake_parse_arguments(ARG "" "COST;SHARDS" "LIBS;OWN_PROGRAM" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 1)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  set(shared_sources "")
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    if(name IN_LIST ARG_OWN_PROGRAM)
      remuxel_add_test_program(${lib} ${lib}_${name} "${src}" "${ARG_LIBS}" 1 "")
    else()
      list(APPEND shared_sources ${src})
    endif()
  endforeach()
  if(shared_sources)
    remuxel_add_test_program(${lib} ${lib}_tests "${shared_sources}" "${ARG_LIBS}" ${ARG_COST} "${ARG_SHARDS}")
  endif()
endfunction()

# remuxel_test_paths(<target> NAME path [NAME path ...]): the folders and programs a test program
# is told of, as NAME (a macro the sources use like a string: std::string(NAME), NAME in an
# argument list). Their paths are not compiled into the test sources: each NAME stands for a call
# of a function, declared by testsupport/TestPaths.h, that a small source made for the program
# alone defines. So the objects of the test sources are the same in every checkout, and ccache
# gives a clone or worktree the objects another one compiled (an object holding the paths would
# differ in each, and one taken from another checkout would name that checkout's folders).
function(remuxel_test_paths target)
  set(pairs ${ARGN})
  set(body "// Made by cmake/RemuxelTests.cmake: the folders and programs ${target} is told of.\n")
  while(pairs)
    list(POP_FRONT pairs name path)
    string(TOLOWER ${name} function)
    string(APPEND body "extern \"C\" const char* ${function}() { return \"${path}\"; }\n")
    target_compile_definitions(${target} PRIVATE "${name}=${function}()")
  endwhile()
  get_target_property(count ${target} REMUXEL_TEST_PATH_SOURCES)
  if(NOT count)
    set(count 0)
    target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/testsupport/TestPaths.h)
  endif()
  math(EXPR count "${count} + 1")
  set_target_properties(${target} PROPERTIES REMUXEL_TEST_PATH_SOURCES ${count})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths_${count}.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "${body}")
  target_sources(${target} PRIVATE ${source})
endfunction()

function(remuxel_add_test_program lib target test_sources libs cost shards)
  set(scratch ${CMAKE_BINARY_DIR}/testdata/${lib})
  file(MAKE_DIRECTORY ${scratch})
  add_executable(${target} ${test_sources})
  target_link_libraries(${target} PRIVATE ${lib} ${libs} remuxel_testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  # A library's tests may reach its internals; nothing else does.
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/Src)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Src)
  endif()
  remuxel_test_paths(${target} REMUXEL_TEST_DATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                     REMUXEL_SCRATCH_DIR "${scratch}")
  # The test sources themselves are mostly assertions: compiled without optimisation and without
  # UBSan's checks they build in a fraction of the time (they dominate the build), while the code
  # under test keeps the build's own flags and AddressSanitizer still watches every test.
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
    # Every test source parses the same large headers (GoogleTest, the JSON reader, Qt): compiled
    # a few to a unit they build in well under half the time. cmake/TestUnits.cmake, made by
    # scripts/test-units.py, says which sources go together: never two that define a file-local
    # name alike. A source it does not list is compiled on its own.
    # Each unit is a source of the build tree that includes its files by paths relative to it
    # (CMake's own unity sources name them by absolute paths, so that no other checkout could
    # take a unit's object from ccache).
    if(REMUXEL_TEST_UNITY)
      get_cmake_property(unit_variables VARIABLES)
      list(FILTER unit_variables INCLUDE REGEX "^REMUXEL_TEST_UNIT_${target}_[0-9]+$")
      foreach(unit ${unit_variables})
        set(unit_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_units/${unit}.cpp)
        set(body "// Made by cmake/RemuxelTests.cmake from cmake/TestUnits.cmake.\n")
        foreach(src ${test_sources})
          get_filename_component(name ${src} NAME_WE)
          if(name IN_LIST ${unit})
            file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR}/${target}_units ${src})
            string(APPEND body "#include \"${relative}\"\n")
            set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
          endif()
        endforeach()
        file(CONFIGURE OUTPUT ${unit_source} CONTENT "${body}")
        target_sources(${target} PRIVATE ${unit_source})
      endforeach()
      # A source included into a unit reads to the compiler as a header, so each fixture class in an
      # anonymous namespace would be reported as a type other files could not see.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(NOT REMUXEL_TEST_PER_CASE)
    remuxel_add_test_shards(${lib} ${target} "${test_sources}" ${scratch} ${cost} "${shards}")
    return()
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${scratch}
    PROPERTIES LABELS "${lib}" FIXTURES_REQUIRED ffmpeg_fixtures
    DISCOVERY_TIMEOUT 120)
  # Cases of *_slow_test.cpp files also carry the label "slow" (ctest -LE slow skips them): their
  # suites are named after the file, so the label is set by suite name after discovery.
  set(slow_suites "")
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    if(name MATCHES "_slow_test$")
      file(STRINGS ${src} suite_lines REGEX "^TEST(_F|_P)?\\(")
      foreach(line ${suite_lines})
        string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+).*" "\\2" suite "${line}")
        list(APPEND slow_suites ${suite})
      endforeach()
    endif()
  endforeach()
  if(slow_suites)
    list(REMOVE_DUPLICATES slow_suites)
    set(extra ${CMAKE_CURRENT_BINARY_DIR}/${target}_slow.cmake)
    set(body "")
    foreach(suite ${slow_suites})
      string(APPEND body "foreach(t IN LISTS ${target}_TESTS)\n  if(t MATCHES \"^(.*/)?${suite}\\\\.\")\n    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${lib};slow\")\n  endif()\nendforeach()\n")
    endforeach()
    file(WRITE ${extra} "${body}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${extra})
  endif()
endfunction()
