/*
 * Checks GlobalHotkeys: parsing settings text into a key and modifier chord, the portal trigger
 * text, and the status reported under a private X server and with no desktop session at all. Both
 * session tests change DISPLAY and related variables and set DISPLAY back at the end.
 */
#include "player/global_hotkeys.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "support/missing.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

TEST(Hotkeys, SettingsTextsBecomeKeys) {
    struct {
        const char* text;
        std::optional<HotkeyChord> chord;
    } cases[] = {
        {"F9", HotkeyChord{0xffc6, 0}},
        {"f4", HotkeyChord{0xffc1, 0}},
        {"Ctrl+Shift+F7", HotkeyChord{0xffc4, 4 | 1}},
        {"Alt+P", HotkeyChord{'p', 8}},
        {"Meta+Pause", HotkeyChord{0xff13, 64}},
        {"", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Hyper+F9", std::nullopt},
        {"F99", std::nullopt},
        {"Ctrl+Banana", std::nullopt},
    };
    // Empty text, a trailing plus, an unknown modifier, F99 and an unknown key name all fail to
    // parse; a letter comes back lower-case.
    for (const auto& c : cases) {
        const auto got = ParseHotkey(QLatin1String(c.text));
        ASSERT_EQ(got.has_value(), c.chord.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->keysym, c.chord->keysym) << c.text;
            EXPECT_EQ(got->modifiers, c.chord->modifiers) << c.text;
        }
    }
    EXPECT_EQ(PortalTrigger(QStringLiteral("Ctrl+Shift+F7")), QStringLiteral("CTRL+SHIFT+F7"));
    EXPECT_EQ(PortalTrigger(QStringLiteral("F9")), QStringLiteral("F9"));
}

// On X11 a key that another program holds is reported, not silently dead.
TEST(Hotkeys, X11GrabsAndReportsKeysTakenElsewhere) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) TELVANTO_MISSING("Xvfb is not installed: no X server to grab keys on");
    // The server picks a free display and writes its number once it listens.
    QProcess server;
    // -displayfd 1 makes Xvfb print the display number on its standard output, read below as one
    // line.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine(); }, 10000));
    // The trimmed line is the bare number, so DISPLAY becomes ':' followed by it.
    const QByteArray number = server.readLine().trimmed();
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":" + number);
    // The environment is made to name only the new X server as the session.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");

    const QStringList keys{"F4", "F9", "F7", "F8", "F10", "F11"};
    GlobalHotkeys first;
    first.SetKeys(keys, true);
    ASSERT_TRUE(first.Global()) << first.StatusText().toStdString();
    EXPECT_TRUE(first.StatusText().contains(QLatin1String("work in every window (X11)")));
    EXPECT_FALSE(first.StatusText().contains(QLatin1String("Taken")));

    GlobalHotkeys second;
    // F4 is already held by the first object, and Banana names no key.
    second.SetKeys({"F4", "Ctrl+F9", "", "", "", "Banana"}, true);
    EXPECT_TRUE(second.StatusText().contains(QLatin1String("Taken by another program: F4.")))
        << second.StatusText().toStdString();
    EXPECT_TRUE(second.StatusText().contains(QLatin1String("Not a key: Banana.")));

    // Switching off must release the grabs, which the third object proves by taking F4 without a
    // conflict.
    first.SetKeys(keys, false);  // releases its grabs
    EXPECT_EQ(first.StatusText(), QStringLiteral("Hotkeys are switched off."));
    GlobalHotkeys third;
    third.SetKeys({"F4", "", "", "", "", ""}, true);
    EXPECT_FALSE(third.StatusText().contains(QLatin1String("Taken")))
        << third.StatusText().toStdString();

    server.terminate();
    server.waitForFinished();
    qputenv("DISPLAY", oldDisplay);
}

// Without any desktop session the hotkeys work only inside the window, and say so.
TEST(Hotkeys, NoSessionSaysWhereTheyWork) {
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    GlobalHotkeys keys;
    keys.SetKeys({"F4", "F9", "F7", "F8", "F10", "F11"}, true);
    EXPECT_FALSE(keys.Global());
    EXPECT_TRUE(keys.StatusText().contains(QLatin1String("only in the player window")));
    // DISPLAY is set back only if it had a value; the Wayland and session variables stay cleared.
    if (!display.isEmpty()) qputenv("DISPLAY", display);
}

}  // namespace
}  // namespace telvanto
