/*
 * Tests that QuitSignals turns SIGTERM and SIGINT into a QuitRequested signal delivered through
 * the Qt event loop. The static Requested flag is set at once, before any event is processed. Only
 * one instance at a time installs handlers, and when that instance is destroyed the handlers that
 * were in place before it come back.
 */
#include "app/quit_signals.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <signal.h>

namespace telvanto {
namespace {

// The signal arrives as a request on the event loop; the process lives on.
TEST(QuitSignals, TerminationAndInterruptBecomeACloseRequest) {
    for (int sig : {SIGTERM, SIGINT}) {
        QuitSignals quit;
        ASSERT_TRUE(quit.Active());
        // The flag is static and shared by all instances, so it is cleared before each raise.
        QuitSignals::ClearRequested();
        QList<int> received;
        QObject::connect(&quit, &QuitSignals::QuitRequested, [&](int n) { received.append(n); });
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(QuitSignals::Requested());  // seen before the loop runs
        while (received.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        EXPECT_EQ(received, QList<int>{sig});
    }
    QuitSignals::ClearRequested();
}

TEST(QuitSignals, OneAtATimeAndThePreviousHandlersComeBack) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    // SIG_IGN is installed first so the test can tell whether destruction restores the earlier
    // handler.
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &before), 0);
    {
        QuitSignals first;
        EXPECT_TRUE(first.Active());
        QuitSignals second;
        // While the first instance holds the handlers, a second one stays inactive.
        EXPECT_FALSE(second.Active());
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGTERM, &before, nullptr);
    // Handlers can be installed again afterwards.
    QuitSignals again;
    EXPECT_TRUE(again.Active());
}

}  // namespace
}  // namespace telvanto
