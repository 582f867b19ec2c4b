/*
 * Collects the cases to leave out, takes them off Google Test's filter, and answers whether this
 * run trims. LeaveOut runs in static initializers through QUILLO_OPTIMISED_BUILD_ONLY, so the list
 * is full before main calls ExcludeLeftOutCases, which must follow InitGoogleTest so the parsed
 * filter is extended, not overwritten.
 */
#include "support/trims.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace test_support {

namespace {

// A function-local static, so it exists whichever file's static initializer calls LeaveOut first.
std::vector<std::string>& left_out()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

bool Trimmed()
{
#if defined(__SANITIZE_ADDRESS__)
    return std::getenv("QUILLO_UNTRIMMED") == nullptr;
#else
    return false;
#endif
}

bool TrimmedInCase()
{
    if (!Trimmed())
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Asked outside a running case: trims with no check.
    if (test == nullptr)
        return true;
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    if (!OptimisedBuildBuildsThisProgram()) {
        ADD_FAILURE() << name << " plays its table in part under the sanitizers, and the optimised test build "
                      << "does not build this program (its quillo_add_test_suite is not flagged GOLDEN): flag it, "
                      << "with the case named to match " << QUILLO_OPTIMISED_TESTS << ", or play the table whole";
    } else if (!std::regex_search(name, std::regex(QUILLO_OPTIMISED_TESTS))) {
        ADD_FAILURE() << name << " plays its table in part under the sanitizers, and the optimised test build, "
                      << "which registers the cases matching " << QUILLO_OPTIMISED_TESTS
                      << ", does not play the rest: name the case to match, or play the table whole";
    }
    // Trims even after a failure, so the case still plays only its kept part.
    return true;
}

bool LeaveOut(const char* name)
{
    left_out().emplace_back(name);
    return true;
}

void ExcludeLeftOutCases()
{
    if (!Trimmed() || left_out().empty())
        return;
    std::string filter = GTEST_FLAG_GET(filter);
    for (const std::string& name : left_out()) {
        // The first name opens the negative part and later ones join it: "*" becomes "*-A.B", then
        // "*-A.B:C.D".
        filter += filter.find('-') == std::string::npos ? "-" : ":";
        filter += name;
    }
    GTEST_FLAG_SET(filter, filter);
}

} // namespace test_support
