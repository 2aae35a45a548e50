/*
 * Tests how SingleInstance chooses a folder that only the current user can use, how it names its
 * socket, and that it does not mistake another user's listener for a running copy of the program.
 * The folder tests build candidate folders with chosen modes and owners under a QTemporaryDir,
 * then check which one PrivateFolder returns. EnvOverride swaps environment variables for one test
 * and puts them back afterwards. The last two tests use real sockets: one talks to a forked child
 * running as another user, the other to a second copy of the built program. Tests that need a
 * second user are skipped unless run as root.
 */
#include "ui/single_instance.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace telvanto {
namespace {

constexpr uid_t kOtherUser = 65534;  // "nobody"

// Creates the folder and any missing parents, then sets its mode, so an existing folder is also
// forced to that mode. Errors from either step are ignored.
QString Make(const QString& path, mode_t mode) {
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// Sets an environment variable for the test's lifetime.
class EnvOverride {
public:
    // A null QByteArray unsets the variable, while an empty non-null one sets it to the empty
    // string. The old value and whether it was set are saved first, so the destructor can tell an
    // unset variable from an empty one.
    EnvOverride(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvOverride() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Stored as the pointer that was passed in, so the name must outlive the override; the tests
    // pass literals.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

TEST(SingleInstanceFolder, OnlyAFolderOfTheUsersOwnWithModeSevenHundred) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString uid = QString::number(::geteuid());
    const QString good = Make(root + "/run-good", 0700);
    EXPECT_EQ(SingleInstance::PrivateFolder(good, root + "/tmp", root + "/cache"), good);

    // Open to others, or a link: the private folder of ours in the temporary folder is used.
    const QString open = Make(root + "/run-open", 0755);
    ASSERT_EQ(::symlink(QFile::encodeName(good).constData(),
                        QFile::encodeName(root + "/run-link").constData()),
              0);
    Make(root + "/tmp", 01777);
    // Each rejected candidate leads to the same fallback, <tmp>/telvanto-<uid>. The first pass
    // creates it and later passes must accept it as already private. The link points at the good
    // folder, so the link itself is what gets refused. The empty string stands for having no
    // runtime folder at all.
    for (const QString& runtime : {open, root + "/run-link", root + "/missing", QString()}) {
        const QString got = SingleInstance::PrivateFolder(runtime, root + "/tmp", root + "/cache");
        EXPECT_EQ(got, root + "/tmp/telvanto-" + uid) << runtime.toStdString();
        EXPECT_TRUE(SingleInstance::IsPrivateFolder(got));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(root + "/tmp/telvanto-" + uid).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(SingleInstanceFolder, FoldersOfAnotherUserArePassedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make folders of another user";
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString theirs = Make(root + "/run-theirs", 0700);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kOtherUser, kOtherUser), 0);
    // Someone else took our name in the shared temporary folder first.
    Make(root + "/tmp", 01777);
    const QString squatted = Make(root + "/tmp/telvanto-" + QString::number(::geteuid()), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), kOtherUser, kOtherUser), 0);
    // Both candidates have mode 0700 but belong to kOtherUser, so ownership alone rules them out
    // and the cache folder is used.
    const QString got = SingleInstance::PrivateFolder(theirs, root + "/tmp", root + "/cache");
    EXPECT_EQ(got, root + "/cache/telvanto-" + QString::number(::geteuid()));
    EXPECT_TRUE(SingleInstance::IsPrivateFolder(got));
}

TEST(SingleInstanceFolder, TheDefaultNameLivesInTheRuntimeFolder) {
    QTemporaryDir tmp;
    const QString run = Make(tmp.path() + "/run", 0700);
    EnvOverride noName("TELVANTO_INSTANCE_NAME", QByteArray());
    EnvOverride runtime("XDG_RUNTIME_DIR", QFile::encodeName(run));
    EXPECT_EQ(SingleInstance::DefaultName(), run + "/telvanto-transcriptionist");
    // This second override of the same variable is destroyed first, restoring the unset state;
    // then noName restores the value from before the test.
    EnvOverride named("TELVANTO_INSTANCE_NAME", "telvanto-test-name");
    EXPECT_EQ(SingleInstance::DefaultName(), "telvanto-test-name");
}

// A process of another user listens where we look and answers "ok" to
// everything: we must not take that for our own running instance.
TEST(SingleInstanceTest, AnAnswerFromAnotherUserDoesNotStopTheStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    QTemporaryDir tmp;
    // The sticky, world-writable folder lets the child running as kOtherUser create its socket
    // there. The chmod of the parent lets that user reach the folder.
    const QString shared = Make(tmp.path() + "/shared", 01777);
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QByteArray path = QFile::encodeName(shared + "/telvanto-squatted");
    // The pipe holds the parent back until the child is listening. If the child exits early, its
    // end of the pipe closes, the read returns 0 and the assertion fails instead of hanging.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain system calls only: this is a forked copy of a threaded process.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path was zero-filled, so copying at most one byte less than its size always leaves a
        // terminating zero.
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4) != 0)
            ::_exit(3);
        ::chmod(path.constData(), 0777);
        char one = 1;
        (void)!::write(ready[1], &one, 1);
        // Accepts one connection, answers at once, then reads until the peer closes, so the
        // connection stays open while AskRunningInstance runs.
        const int c = ::accept(s, nullptr, nullptr);
        (void)!::write(c, "ok\n", 3);
        char buf[64];
        while (::read(c, buf, sizeof buf) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);

    SingleInstance second(QString::fromLocal8Bit(path));
    EXPECT_FALSE(second.AskRunningInstance());
    // The child may still be blocked in accept or read, so it is ended with SIGTERM and reaped
    // rather than waited for.
    int status = 0;
    ::kill(child, SIGTERM);
    ::waitpid(child, &status, 0);
}

// The whole way: a second program started with no name override finds the
// first through the user's runtime folder.
TEST(SingleInstanceTest, ASecondStartFindsTheFirstInTheRuntimeFolder) {
    QTemporaryDir tmp;
    const QString run = Make(tmp.path() + "/run", 0700);
    EnvOverride noName("TELVANTO_INSTANCE_NAME", QByteArray());
    EnvOverride runtime("XDG_RUNTIME_DIR", QFile::encodeName(run));
    SingleInstance first(SingleInstance::DefaultName());
    ASSERT_TRUE(first.Listen());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(run + "/telvanto-transcriptionist").constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);  // the user's own access only
    bool raised = false;
    QObject::connect(&first, &SingleInstance::RaiseRequested, [&] { raised = true; });
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TELVANTO_INSTANCE_NAME");
    env.insert("XDG_RUNTIME_DIR", run);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(TELVANTO_BIN, {});
    QElapsedTimer t;
    t.start();
    // Running this process's events lets first accept and answer the second copy during the wait.
    // Each waitForFinished(20) sleeps only briefly, and the whole wait is capped at 20 seconds.
    while (second.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QCoreApplication::processEvents();
        second.waitForFinished(20);
    }
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished();
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // raised is set only through RaiseRequested, so the request really reached first; an exit code
    // of 0 alone would not show that.
    EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace telvanto
