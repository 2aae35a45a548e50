#pragma once

#include <QByteArray>

#include <gtest/gtest.h>

// A real component a test needs (an FTP server, the keyring, LibreOffice, an
// X server, a program of the distribution) is not here. On a developer's
// machine the test is skipped with the reason; in CI (CI=true, which .ci/run
// sets) that is a failure, because CI installs everything the tests use.
#define TELVANTO_MISSING(why)                                                   \
    do {                                                                        \
        if (::telvanto::test::InContinuousIntegration()) GTEST_FAIL() << (why); \
        GTEST_SKIP() << (why);                                                  \
    } while (0)

namespace telvanto::test {

inline bool InContinuousIntegration() {
    return qgetenv("CI") == "true";
}

}  // namespace telvanto::test
