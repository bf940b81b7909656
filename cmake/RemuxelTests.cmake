# remuxel_add_tests(<library> [LIBS extra...])
# Every <library>/tests/*_test.cpp becomes its own test program, so a test file
# that does not build yet never blocks the others. Tests are labelled after the
# library and run with the build tree's scratch folder as working directory.
function(remuxel_add_tests lib)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  set(scratch ${CMAKE_BINARY_DIR}/testdata/${lib})
  file(MAKE_DIRECTORY ${scratch})
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${lib}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${lib} ${ARG_LIBS} remuxel_testsupport GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${target} PRIVATE
      REMUXEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      REMUXEL_SCRATCH_DIR="${scratch}")
    # *_slow_test.cpp files also carry the label "slow" (ctest -LE slow skips them).
    set(labels ${lib})
    if(name MATCHES "_slow_test$")
      list(APPEND labels slow)
    endif()
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${scratch}
      PROPERTIES LABELS "${labels}"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
