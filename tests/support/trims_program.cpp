// Compiled into each test program, with QUILLO_OPTIMISED_BUILD_BUILDS_IT set by the
// program's quillo_add_test_suite (cmake/QuilloTesting.cmake): 1 when it is flagged GOLDEN.

#include "support/trims.h"

namespace test_support {

bool OptimisedBuildBuildsThisProgram()
{
    return QUILLO_OPTIMISED_BUILD_BUILDS_IT != 0;
}

} // namespace test_support
