// The program's command line answered on a terminal with no display at all:
// no X server, no Wayland, no platform plugin chosen.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// One run's outcome. A code of -1 means the run timed out or did not exit normally; out and err
// are the two streams decoded with the local 8-bit codec.
struct Answer {
    int code = -1;
    QString out;
    QString err;
};

Answer RunWithoutDisplay(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these three variables removed, Qt has no display and no platform named, so a help or
    // version path that built a widget would fail here rather than pass by luck.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TELVANTO_BIN), args);
    // After 20 seconds the child is killed and a default Answer comes back: code -1 and no text,
    // which fails every case.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(CommandLineTest, HelpAndVersionNeedNoDisplay) {
    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--screenshot <file>"},
        {{"-h"}, 0, "--connect"},
        {{"--version"}, 0, "Telvanto Transcriptionist " TELVANTO_VERSION},
        {{"-v"}, 0, TELVANTO_VERSION},
        {{"--no-such-option"}, 1, "Unknown option 'no-such-option'"},
    };
    for (const Case& c : cases) {
        const Answer a = RunWithoutDisplay(c.args);
        const std::string args = c.args.join(' ').toStdString();
        EXPECT_EQ(a.code, c.code) << args << "\n" << a.err.toStdString();
        // Both streams are searched together, so each case holds whichever stream the program
        // prints that answer on.
        EXPECT_TRUE((a.out + a.err).contains(QString::fromUtf8(c.says)))
            << args << "\n"
            << a.out.toStdString() << a.err.toStdString();
    }
}

}  // namespace
