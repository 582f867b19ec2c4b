# Run after a test program is linked (cmake -P): lists its GoogleTest cases and writes the
# CTest file that registers them.
#
# A test process costs about half a second before its first case runs (the sanitizers'
# start, a large program's static set-up), which over ~1,700 cases was the larger part of a
# two-core `make test`. So the cases of one GoogleTest suite run in one process, as one
# CTest test named after the suite; a suite listed in ALONE (suites whose cases each take
# seconds: whole program runs, long play-throughs) gets one process per case instead, so
# that ctest spreads them over the cores and each stays far inside its time limit.
#
# Variables: EXE, OUT (the file to write), WORKDIR, ALONE (;-list of suite names), ONLY (a
# regular expression: only the cases whose full names match are registered; empty: all),
# TIMEOUT, ENVIRONMENT (;-list, passed through with | in place of ;), GOLDEN (the program
# is flagged as holding golden cases, and the optimised test build builds it; unflagged, it
# must hold none), OPTIMISED (in a build that trims: the expression of the cases the
# optimised test build registers; each case the program leaves out must match it, in a
# program flagged GOLDEN: the optimised build builds no other, tests/support/trims.h).
cmake_policy(VERSION 3.25)

# The program's cases (Suite.Case), in its order, listed with the environment's assignments.
function(list_cases out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} "${EXE}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  set(suite "")
  foreach(line IN LISTS lines)
    # Parameterised suites and cases carry "  # GetParam() = ..." comments.
    string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      list(APPEND names "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

list_cases(names)
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
string(REPLACE "|" ";" ALONE "${ALONE}")

if(NOT OPTIMISED STREQUAL "")
  # What the program registers untrimmed is what the optimised build's copy of it holds,
  # when there is one.
  list_cases(untrimmed QUILLO_UNTRIMMED=1)
  set(unplayed "")
  foreach(name IN LISTS untrimmed)
    if(NOT name IN_LIST names AND (NOT GOLDEN OR NOT name MATCHES "${OPTIMISED}"))
      string(APPEND unplayed "\n  ${name}")
    endif()
  endforeach()
  if(NOT unplayed STREQUAL "" AND NOT GOLDEN)
    message(FATAL_ERROR "${EXE} leaves these cases out of the sanitizer build, and the optimised test build "
                        "does not build it (its quillo_add_test_suite is not flagged GOLDEN):${unplayed}\n"
                        "Flag it GOLDEN with the cases named to match ${OPTIMISED}, or play them in both "
                        "builds (tests/support/trims.h)")
  elseif(NOT unplayed STREQUAL "")
    message(FATAL_ERROR "${EXE} leaves these cases out of the sanitizer build, and the optimised test build, "
                        "which registers the cases matching ${OPTIMISED}, does not register them either:"
                        "${unplayed}\nName them to match, or play them in both builds (tests/support/trims.h)")
  endif()
endif()

set(suites "")
foreach(name IN LISTS names)
  string(REGEX REPLACE "\\..*$" "" suite "${name}")
  if(name MATCHES "Golden" AND NOT GOLDEN)
    message(FATAL_ERROR "${EXE} holds the golden case ${name}: flag its quillo_add_test_suite GOLDEN, "
                        "so that the optimised test build runs it")
  endif()
  if(ONLY STREQUAL "" OR name MATCHES "${ONLY}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(NOT DEFINED cases_${key})
      list(APPEND suites "${suite}")
      set(cases_${key} "")
    endif()
    list(APPEND cases_${key} "${name}")
  endif()
endforeach()

set(content "# Written by QuilloDiscoverTests.cmake from ${EXE}\n")
macro(register test_name filter)
  string(APPEND content "add_test([==[${test_name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND content "set_tests_properties([==[${test_name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
                        " TIMEOUT ${TIMEOUT} ENVIRONMENT [==[${environment}]==]")
  # A skip marks the whole CTest test skipped, so only a single case may report one.
  if(NOT "${filter}" MATCHES "[*:]")
    string(APPEND content " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  string(APPEND content ")\n")
endmacro()
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  if(suite IN_LIST ALONE)
    foreach(name IN LISTS cases_${key})
      register("${name}" "${name}")
    endforeach()
  elseif(ONLY STREQUAL "")
    register("${suite}" "${suite}.*")
  else()
    string(REPLACE ";" ":" filter "${cases_${key}}")
    register("${suite}" "${filter}")
  endif()
endforeach()
file(WRITE "${OUT}.new" "${content}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
