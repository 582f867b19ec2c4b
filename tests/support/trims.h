#pragma once

// What the sanitizer build leaves to the optimised one. The sanitizers run the code several
// times slower, so the sanitizer build plays some tables in part (a screen shape of each list,
// a seed of each player's, each level by one scripted player) and leaves a few cases out; the
// optimised test build (make test's second) registers the cases named to match
// QUILLO_OPTIMISED_TESTS (cmake/QuilloTesting.cmake) and plays them whole. Every trim goes
// through this file, so that the build can check that what one build leaves out the other
// plays (the configure step refuses a test that asks the compiler about the sanitizers).
// The optimised build builds only the programs flagged GOLDEN (quillo_add_test_suite): a
// case of another program that matches the expression runs there no more than any other.
//  - a case left out, or a shorter list of a suite's parameters, shows in the program's list
//    of cases, which the sanitizer build compares with the list the program gives untrimmed;
//    a case only the untrimmed list holds that the optimised build does not register (it
//    registers none of a program it does not build) stops the build, named
//    (cmake/QuilloDiscoverTests.cmake);
//  - a running case that plays its own table in part (Trim) fails when the optimised build
//    does not register it, or does not build its program: a trim made as the case runs
//    shows in no list.
// QUILLO_UNTRIMMED set in the environment plays everything whole under the sanitizers too.

#include <vector>

namespace test_support {

// Whether this run trims: the sanitizer build does, unless QUILLO_UNTRIMMED is set. For the
// lists that register cases, and for checks of what they register; a case that plays its own
// table in part takes it through Trim.
bool Trimmed();

// Trimmed(), asked by a running case about its own table: when the optimised build does not
// register the case, the case fails, as the rest of its table would never be played.
bool TrimmedInCase();

// The table whole, or, trimmed, the part kept (asked as TrimmedInCase inside a running case).
template <typename T>
std::vector<T> Trim(std::vector<T> whole, std::vector<T> kept)
{
    return TrimmedInCase() ? std::move(kept) : std::move(whole);
}

// Whether the optimised test build builds this program (its quillo_add_test_suite is flagged
// GOLDEN); each test program compiles its own answer (tests/support/trims_program.cpp).
bool OptimisedBuildBuildsThisProgram();

// Leaves the case (Suite.Case) out of a run that trims; used through QUILLO_OPTIMISED_BUILD_ONLY.
bool LeaveOut(const char* name);
// Takes the cases left out off the run's filter, when the run trims (the test programs' main).
void ExcludeLeftOutCases();

} // namespace test_support

// Before a case that only the optimised test build plays (a long run that the sanitizers
// would make take minutes): the sanitizer build does not register it.
#define QUILLO_OPTIMISED_BUILD_ONLY(suite, name) \
    [[maybe_unused]] static const bool quillo_left_out_##suite##_##name = ::test_support::LeaveOut(#suite "." #name)
