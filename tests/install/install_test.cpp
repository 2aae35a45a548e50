// `cmake --install` of this build into a temporary prefix: every file in its
// XDG place, the launcher and the AppStream description as the desktop's own
// validators judge them, and the installed programs able to run. The signing
// tool is run from there too, against OpenSSL's own command line.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/missing.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kAppId = QStringLiteral(TELVANTO_APP_ID);

struct Ran {
    int code = -1;
    QString out;
};

Ran Execute(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One installation for every case here.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix = std::make_unique<QTemporaryDir>();
        const Ran r = Execute(QStringLiteral(TELVANTO_CMAKE),
                              {"--install", TELVANTO_BUILD_DIR, "--prefix", prefix->path()});
        installLog = r.out;
        installed = r.code == 0;
    }
    static void TearDownTestSuite() { prefix.reset(); }
    void SetUp() override { ASSERT_TRUE(installed) << installLog.toStdString(); }

    static QString At(const QString& relative) { return prefix->path() + u'/' + relative; }
    static void SkipWithout(const QString& tool) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            TELVANTO_MISSING(tool.toStdString() + " is not installed (scripts/deps installs it)");
    }

    static inline std::unique_ptr<QTemporaryDir> prefix;
    static inline QString installLog;
    static inline bool installed = false;
};

TEST_F(InstallTest, EveryFileIsInItsPlace) {
    for (const QString& program : QStringLiteral(TELVANTO_PROGRAMS).split(u',')) {
        const QFileInfo bin(At("bin/" + program));
        EXPECT_TRUE(bin.isFile() && bin.isExecutable()) << program.toStdString();
    }
    // Only programs: nothing of the build's own helpers or tests.
    EXPECT_EQ(QDir(At("bin")).entryList(QDir::Files).size(),
              QStringLiteral(TELVANTO_PROGRAMS).split(u',').size());

    // The blank master template, where the program looks for it from bin/.
    EXPECT_TRUE(Read(At("share/telvanto-transcriptionist/Master.Doc")).startsWith("PK\x03\x04"));

    // Debian's places for the copyright statement and the change log.
    EXPECT_TRUE(Read(At("share/doc/telvanto-transcriptionist/copyright")).startsWith("Format: "));
    EXPECT_TRUE(
        Read(At("share/doc/telvanto-transcriptionist/changelog.gz")).startsWith("\x1f\x8b"));
    EXPECT_EQ(Read(At("share/doc/telvanto-transcriptionist/help/index.html")),
              Read(TELVANTO_SOURCE_DIR "/src/ui/resources/help/index.html"));
    EXPECT_EQ(Read(At("share/icons/hicolor/scalable/apps/" + kAppId + ".svg")),
              Read(TELVANTO_SOURCE_DIR "/src/ui/resources/icons/telvanto.svg"));
    for (const QString& size : QStringLiteral(TELVANTO_ICON_SIZES).split(u',')) {
        const QString png =
            At("share/icons/hicolor/" + size + 'x' + size + "/apps/" + kAppId + ".png");
        const QImage image(png);
        ASSERT_FALSE(image.isNull()) << png.toStdString();
        EXPECT_EQ(image.width(), size.toInt());
        EXPECT_EQ(image.height(), size.toInt());
        // A drawing, not an empty picture: the corners are clear, the middle is not.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << png.toStdString();
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255)
            << png.toStdString();
    }

    // The launcher starts what was installed, with the icon that was installed.
    const QString desktop =
        QString::fromUtf8(Read(At("share/applications/" + kAppId + ".desktop")));
    EXPECT_TRUE(desktop.contains("\nExec=telvanto\n")) << desktop.toStdString();
    EXPECT_TRUE(desktop.contains("\nIcon=" + kAppId + "\n")) << desktop.toStdString();
    // The description names the launcher and this version.
    const QString metainfo =
        QString::fromUtf8(Read(At("share/metainfo/" + kAppId + ".metainfo.xml")));
    EXPECT_TRUE(metainfo.contains("<id>" + kAppId + "</id>"));
    EXPECT_TRUE(metainfo.contains(">" + kAppId + ".desktop</launchable>"));
    EXPECT_TRUE(metainfo.contains("<release version=\"" TELVANTO_VERSION "\""))
        << "a release entry for " TELVANTO_VERSION " is missing";
}

// Every program has its manual page, gzipped, made from what its --help says.
TEST_F(InstallTest, EveryProgramHasAManualPage) {
    for (const QString& program : QStringLiteral(TELVANTO_PROGRAMS).split(u',')) {
        const QString page = At("share/man/man1/" + program + ".1.gz");
        ASSERT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
        const Ran text = Execute(QStringLiteral("gzip"), {"-dc", page});
        ASSERT_EQ(text.code, 0) << page.toStdString();
        EXPECT_TRUE(text.out.startsWith(".TH " + program.toUpper() + " 1 "))
            << text.out.toStdString();
        QString name = program;
        name.replace(u'-', QStringLiteral("\\-"));
        EXPECT_TRUE(text.out.contains("\n.SH NAME\n" + name + " \\- ")) << text.out.toStdString();
        // The usage as the program prints it.
        const Ran help = Execute(At("bin/" + program), {"--help"});
        // (Qt's usage line names the program by the path it was started from.)
        QString firstLine =
            help.out.section(u'\n', 0, 0).trimmed().replace(At("bin/" + program), program);
        ASSERT_FALSE(firstLine.isEmpty()) << program.toStdString();
        EXPECT_TRUE(text.out.contains(firstLine.replace(u'\\', QStringLiteral("\\e"))))
            << program.toStdString() << ": " << firstLine.toStdString();
    }
}

TEST_F(InstallTest, TheLauncherIsValid) {
    SkipWithout(QStringLiteral("desktop-file-validate"));
    const Ran r = Execute(QStringLiteral("desktop-file-validate"),
                          {At("share/applications/" + kAppId + ".desktop")});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(r.out.trimmed(), QString()) << "warnings: " << r.out.toStdString();
}

TEST_F(InstallTest, TheAppStreamDescriptionIsValid) {
    SkipWithout(QStringLiteral("appstreamcli"));
    const Ran r =
        Execute(QStringLiteral("appstreamcli"),
                {"validate", "--no-net", At("share/metainfo/" + kAppId + ".metainfo.xml")});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    // Notes are allowed; warnings and errors are not.
    EXPECT_FALSE(r.out.contains(QRegularExpression("^[EW]:", QRegularExpression::MultilineOption)))
        << r.out.toStdString();
}

TEST_F(InstallTest, TheInstalledProgramRuns) {
    const Ran r = Execute(At("bin/telvanto"), {"--version"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(TELVANTO_VERSION)) << r.out.toStdString();
}

// The maintainers' signing tool as installed: what it signs, the program's
// check and OpenSSL's own command line accept; a changed byte is refused.
TEST_F(InstallTest, TheSigningToolSignsWhatOpenSslVerifies) {
    const QString tool = At("bin/telvanto-sign");
    QTemporaryDir work;
    const QString priv = work.filePath("private.pem"), pub = work.filePath("public.pem");
    const QString package = work.filePath("telvanto-transcriptionist.deb");
    QFile f(package);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300000, 'd'));
    f.close();

    Ran r = Execute(tool, {"keygen", priv, pub});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith("UpdatePublicKey=MCowBQYDK2VwAyEA")) << r.out.toStdString();
    EXPECT_EQ(QFileInfo(priv).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // An existing key is never replaced.
    const QByteArray key = Read(priv);
    EXPECT_EQ(Execute(tool, {"keygen", priv, work.filePath("other.pem")}).code, 1);
    EXPECT_EQ(Read(priv), key);

    r = Execute(tool, {"sign", priv, package});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(QFileInfo(package + ".sig").size(), 64);
    r = Execute(tool, {"verify", pub, package});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    // The one-line form that goes into the settings serves as well: this
    // key's verifies, another key's does not.
    auto writeLine = [&](const QString& name, const QByteArray& text) {
        QFile out(work.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    };
    writeLine("mine.txt", Read(pub).split('\n').at(1) + "\n");
    r = Execute(tool, {"verify", work.filePath("mine.txt"), package});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    r = Execute(tool, {"keygen", work.filePath("p2.pem"), work.filePath("q2.pem")});
    writeLine("other.txt", r.out.toLatin1().mid(QByteArray("UpdatePublicKey=").size()));
    r = Execute(tool, {"verify", work.filePath("other.txt"), package});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("the signature does not match")) << r.out.toStdString();

    if (!QStandardPaths::findExecutable("openssl").isEmpty()) {
        r = Execute("openssl", {"pkeyutl", "-verify", "-pubin", "-inkey", pub, "-rawin", "-in",
                                package, "-sigfile", package + ".sig"});
        EXPECT_EQ(r.code, 0) << r.out.toStdString();
    }

    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(150000);
    f.write("e");
    f.close();
    r = Execute(tool, {"verify", pub, package});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("the signature does not match")) << r.out.toStdString();
    QFile::remove(package + ".sig");
    r = Execute(tool, {"verify", pub, package});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("no signature")) << r.out.toStdString();
    EXPECT_EQ(Execute(tool, {"sign", pub, package}).code, 1) << "a public key signs nothing";
    EXPECT_EQ(Execute(tool, {"frobnicate", pub, package}).code, 2);
}

}  // namespace

namespace {

// The Debian package of this build: what is installed, with the libraries
// the programs are linked with as its dependencies.
TEST(DebianPackage, HoldsTheInstallationAndDependsOnWhatIsLinked) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
        if (QStandardPaths::findExecutable(tool).isEmpty() &&
            !QFileInfo(QFileInfo(TELVANTO_CMAKE).path() + "/" + tool).isExecutable())
            TELVANTO_MISSING(std::string(tool) +
                             " is not installed (dpkg-dev brings dpkg-shlibdeps)");
    QTemporaryDir out;
    const QString cpack = QFileInfo(TELVANTO_CMAKE).path() + "/cpack";
    Ran r = Execute(cpack, {"-G", "DEB", "--config", TELVANTO_BUILD_DIR "/CPackConfig.cmake", "-B",
                            out.path()});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    const QStringList debs = QDir(out.path()).entryList({"*.deb"});
    ASSERT_EQ(debs.size(), 1) << r.out.toStdString();
    const QString deb = out.filePath(debs[0]);
    EXPECT_TRUE(debs[0].startsWith("telvanto-transcriptionist_" TELVANTO_VERSION "_"))
        << debs[0].toStdString();

    r = Execute("dpkg-deb", {"--field", deb, "Depends"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    for (const char* lib :
         {"libqt6widgets6", "libqt6core6", "libssl3", "libcurl4", "libqt6keychain1", "libqt6svg6"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(lib) + " ") ||
                    r.out.contains(QString::fromLatin1(lib) + ","))
            << lib << " in " << r.out.toStdString();

    r = Execute("dpkg-deb", {"--contents", deb});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    for (const QString& program : QStringLiteral(TELVANTO_PROGRAMS).split(u','))
        EXPECT_TRUE(r.out.contains(" ./usr/bin/" + program + "\n")) << program.toStdString();
    EXPECT_TRUE(r.out.contains(" ./usr/share/applications/" + kAppId + ".desktop\n"));
    EXPECT_TRUE(r.out.contains(" ./usr/share/metainfo/" + kAppId + ".metainfo.xml\n"));
    EXPECT_TRUE(r.out.contains(" ./usr/share/icons/hicolor/48x48/apps/" + kAppId + ".png\n"));
    EXPECT_TRUE(r.out.contains(" ./usr/lib/udev/rules.d/70-telvanto-pedals.rules\n"));
    EXPECT_FALSE(r.out.contains("render-icon")) << "a build helper is no part of the package";
}

}  // namespace
