// Skips a test that needs a display, GL or device feature this machine lacks. Under CI (CI=true) the
// machine is meant to have them all, so a missing one is a broken install and the test fails instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool DisplaySkipUnderCi()
{
    const char* ci = getenv("CI");
    return ci && (strcmp(ci, "true") == 0 || strcmp(ci, "1") == 0);
}

// Returns from the calling test (or SetUp): a skip, or under CI a failure; the reason may be a stream chain.
#define SKIP_WITHOUT_DISPLAY(reason)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (DisplaySkipUnderCi())                                                                            \
            GTEST_FAIL() << "missing under CI: " << reason;                                                  \
        else                                                                                                 \
            GTEST_SKIP() << reason;                                                                          \
    } while (0)
