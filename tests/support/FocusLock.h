// Tests that take the keyboard focus of the shared X display run in their own CTest entries
// (ZT_FOCUS_TESTS=1) that hold the x-input lock; elsewhere they skip.
#pragma once

#include <QtGlobal>

#define ZT_REQUIRE_FOCUS_LOCK()                                                                    \
    do {                                                                                           \
        if (qEnvironmentVariableIsEmpty("ZT_FOCUS_TESTS"))                                         \
            GTEST_SKIP() << "takes the focus: runs in its own CTest entry that holds the x-input lock"; \
    } while (false)
