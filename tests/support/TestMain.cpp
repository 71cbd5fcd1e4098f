// The test executables' main: the runtime's application object (tests run under Xvfb) around
// GoogleTest.
#include "ZTRuntimeApplication.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names and must not need a display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    zentrel::ZTRuntimeApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
