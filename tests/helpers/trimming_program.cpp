// A test program in a test program's place for the trims check (trims_check.sh): cases that
// play their own tables in part as they run, one named as the optimised test build registers
// ("Shipped/..."), one not. Built twice, as a program the optimised build builds and as one
// it does not (quillo_test_program_trims).

#include <gtest/gtest.h>

#include <vector>

#include "support/trims.h"

namespace {

class PlaysATable : public ::testing::TestWithParam<int> {};

TEST_P(PlaysATable, InPart)
{
    const std::vector<int> played = test_support::Trim<int>({1, 2, 3}, {1});
    EXPECT_FALSE(played.empty());
}

INSTANTIATE_TEST_SUITE_P(Shipped, PlaysATable, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(Plain, PlaysATable, ::testing::Values(1));

} // namespace
