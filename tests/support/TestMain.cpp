// The test executables' main: the runtime's application object (tests run under Xvfb) around
// GoogleTest.
#include "ZTRuntimeApplication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names and must not need a display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // A run opens GL contexts; the driver must stay loaded so that LeakSanitizer can name (and
    // the suppressions can match) what it keeps at exit.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    zentrel::ZTRuntimeApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
