# quillo_add_test_suite(<name> SOURCES <files...> LIBS <targets...> [ALONE <suites...>] [GOLDEN])
# One GoogleTest executable per source folder. The cases of each GoogleTest suite run as one
# CTest test named after the suite; the suites named after ALONE (cases that take seconds
# each) run one CTest test per case, named Suite.Case (cmake/QuilloDiscoverTests.cmake).
# Tests run headless; their main (tests/support/test_main.cpp) points HOME and the XDG
# folders at a temporary folder of their own and removes it at the end.
#
# QUILLO_TESTS_ONLY: a regular expression over Suite.Case; only matching cases are
# registered, and only the programs flagged GOLDEN are built. In the full build, a program
# with cases named *Golden* that is not flagged stops the build, so the optimised build never
# misses one.
#
# The optimised test build (`make test`'s second, QUILLO_OPTIMISED_TESTS_ONLY) registers the
# cases that match QUILLO_OPTIMISED_TESTS: the golden cases, whose pictures and samples must
# not depend on the build, and the tables the sanitizer build plays in part (the shipped
# levels' players, the screens' shapes, the floating texts' set-ups). Whatever the sanitizer
# build leaves out must be among them, in a program flagged GOLDEN (the others it does not
# build); tests/support/trims.h is the one way a test trims, and the sanitizer build checks
# each of its programs' trims when it lists their cases.
set(QUILLO_OPTIMISED_TESTS "Golden|^Shipped/|^Shapes/|^Frames/")
option(QUILLO_OPTIMISED_TESTS_ONLY "Register only the test cases the optimised test build runs (QUILLO_OPTIMISED_TESTS)" OFF)
set(QUILLO_TESTS_ONLY "" CACHE STRING "Register only the test cases whose Suite.Case matches this expression")
if(QUILLO_OPTIMISED_TESTS_ONLY)
  set(QUILLO_TESTS_ONLY "${QUILLO_OPTIMISED_TESTS}")
endif()

# A test that asked the compiler whether it runs under the sanitizers could leave cases out
# unseen by that check: every trim goes through tests/support/trims.h. The helper programs
# and fuzz targets are no test cases.
file(GLOB_RECURSE quillo_test_texts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp)
foreach(path ${quillo_test_texts})
  if(path MATCHES "/tests/(.*/)?(helpers|fuzz)/|_fuzz\\.cpp$|/tests/support/trims\\.cpp$")
    continue()
  endif()
  file(READ ${path} text)
  if(text MATCHES "__SANITIZE_ADDRESS__|__has_feature\\([ ]*address_sanitizer")
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    message(FATAL_ERROR "${relative} asks the compiler whether it runs under the sanitizers: trim through "
                        "tests/support/trims.h, so that the build can check that the optimised test build "
                        "plays what the sanitizer build leaves out")
  endif()
endforeach()

# Tells a test program (tests/support/trims_program.cpp) whether the optimised test build
# builds it (GOLDEN), so that a case of it that trims its own table as it runs fails when the
# rest of the table would run nowhere.
function(quillo_test_program_trims name golden)
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/trims_program.cpp)
  target_compile_definitions(${name} PRIVATE QUILLO_OPTIMISED_BUILD_BUILDS_IT=$<BOOL:${golden}>)
endfunction()

function(quillo_add_test_suite name)
  cmake_parse_arguments(ARG "GOLDEN" "" "SOURCES;LIBS;ALONE" ${ARGN})
  find_package(GTest REQUIRED)
  if(NOT TARGET quillo_test_main)
    add_library(quillo_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp
                                        ${PROJECT_SOURCE_DIR}/tests/support/trims.cpp)
    target_include_directories(quillo_test_main PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(quillo_test_main PUBLIC GTest::gtest)
    target_compile_definitions(quillo_test_main PRIVATE "QUILLO_OPTIMISED_TESTS=\"${QUILLO_OPTIMISED_TESTS}\"")
  endif()
  if(NOT QUILLO_TESTS_ONLY STREQUAL "" AND NOT ARG_GOLDEN)
    # Nothing of it runs in this build.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  elseif(NOT QUILLO_TESTS_ONLY STREQUAL "")
    # Only the test files that name a matching case are compiled, with the support files
    # (those without test cases): the optimised build compiles a fraction of the tests.
    set(sources "")
    foreach(source ${ARG_SOURCES})
      get_filename_component(path ${source} ABSOLUTE)
      if(path MATCHES "\\.(cpp|cc)$" AND EXISTS ${path})
        file(READ ${path} text)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
        if(text MATCHES "(^|\n)(TEST|TEST_F|TEST_P|TYPED_TEST)\\(" AND NOT text MATCHES "${QUILLO_TESTS_ONLY}")
          # The expression may be anchored to a case's full name ("^Shipped/"), which the
          # file's text never starts with: its cases' names are tried too, each as far as the
          # source spells it ("Suite.Case", and "Prefix/Suite" for an instantiation).
          string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)\\([ \t\n]*[A-Za-z0-9_]+,[ \t\n]*[A-Za-z0-9_]+"
                 declared "${text}")
          set(named FALSE)
          foreach(declaration ${declared})
            if(declaration MATCHES "^INSTANTIATE_TEST_SUITE_P\\([ \t\n]*([A-Za-z0-9_]+),[ \t\n]*([A-Za-z0-9_]+)")
              set(case_name "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
            else()
              string(REGEX REPLACE "^[A-Z_]+\\([ \t\n]*([A-Za-z0-9_]+),[ \t\n]*([A-Za-z0-9_]+)" "\\1.\\2" case_name
                     "${declaration}")
            endif()
            if(case_name MATCHES "${QUILLO_TESTS_ONLY}")
              set(named TRUE)
              break()
            endif()
          endforeach()
          if(NOT named)
            continue()
          endif()
        endif()
      endif()
      list(APPEND sources ${source})
    endforeach()
    add_executable(${name} ${sources})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest quillo_test_main GTest::gmock)
  quillo_test_program_trims(${name} ${ARG_GOLDEN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Test files are mostly template instantiations and inline code that every file repeats
  # (GoogleTest's assertions, the engine's headers): compiled eight to a unit they cost about
  # a third, which is most of a two-core `make test`. Helpers in a test file's anonymous
  # namespace must therefore be unique among the files of its program.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # Every test file parses GoogleTest and much of the standard library: once per unit.
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <set> <sstream> <string> <thread> <vector>)

  if(NOT QUILLO_TESTS_ONLY STREQUAL "" AND NOT ARG_GOLDEN)
    return()
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_ctest.cmake)
  # A time limit only catches a hang. The slowest tests take 20 to 40 s of processor time
  # under the sanitizers (the menus' texts read at full HD, double clicks played through the
  # game's screens; the scripted players play a level a case, 10 to 20 s); a machine that
  # other work keeps busy (two busy loops a processor beside `make test`) gives a test a third
  # of a processor or less, about 150 s for them. The limit is four times that.
  set(timeout 600)
  set(environment "QUILLO_HEADLESS=1|ASAN_OPTIONS=detect_leaks=1|UBSAN_OPTIONS=print_stacktrace=1")
  string(REPLACE ";" "|" alone "${ARG_ALONE}")
  # Only the sanitizer build trims (tests/support/trims.h); what the optimised build registers
  # of a program it does not build (not GOLDEN) is nothing, which the check knows by GOLDEN.
  set(trims_checked_against "")
  if(QUILLO_SANITIZE)
    set(trims_checked_against "${QUILLO_OPTIMISED_TESTS}")
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D OUT=${ctest_file}
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} "-D ALONE=${alone}" "-D ONLY=${QUILLO_TESTS_ONLY}"
            -D TIMEOUT=${timeout} "-D ENVIRONMENT=${environment}" -D GOLDEN=${ARG_GOLDEN}
            "-D OPTIMISED=${trims_checked_against}"
            -P ${PROJECT_SOURCE_DIR}/cmake/QuilloDiscoverTests.cmake
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\n"
    "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
