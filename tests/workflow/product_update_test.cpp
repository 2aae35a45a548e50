// The product update check against a real FTP server holding a signed, an
// unsigned and a tampered package: only the signed one reaches the desktop's
// installer, the others are deleted and reported. Keys are made here; the
// program's own key signs nothing in these tests.
#include "workflow/product_update.h"

#include "app/update_check.h"
#include "support/ftp_servers.h"
#include "support/qt_printing.h"
#include "workflow/workflow_fakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace telvanto {
namespace {

using namespace test;

const QString kAsk = QStringLiteral("Do you wish to check online for product updates?");
const QString kNone = QStringLiteral("No updates available at this time.");
const QString kUnverified =
    QStringLiteral("The downloaded update could not be verified and was not installed.");
const QByteArray kPackage = "!<arch>\ndebian-binary   a package of ours\n";

// The middle line of a PEM public key: what a site puts in UpdatePublicKey.
QString OneLine(const QByteArray& pem) {
    QString body;
    for (const QByteArray& line : pem.split('\n'))
        if (!line.startsWith("-----")) body += QString::fromLatin1(line.trimmed());
    return body;
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The update server: a real pyftpdlib server whose start folder holds the
// packages, and the program's state pointed at it.
class ProductUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server = FtpServer::Start({}, &whyNot);
        if (!server) TELVANTO_MISSING(whyNot);
        const std::optional<UpdateKeyPair> pair = GenerateUpdateKeyPair();
        ASSERT_TRUE(pair);
        keys = *pair;
        AppSettings& s = app.state.settings;
        s.UpdateHost = QStringLiteral("127.0.0.1");
        s.UpdatePort = server->Port();
        s.UpdateUserName = QString::fromStdString(server->User());
        s.UpdatePassword = QString::fromStdString(server->Password());
        s.UpdatePublicKey = OneLine(keys.publicPem);
        // The job server's settings, which the check must leave as they are.
        s.Host = QStringLiteral("jobs.clinic.example");
        s.UserName = QStringLiteral("ann");
        s.Password = QStringLiteral("job secret");
        s.FTPPort = 2500;
        s.PassiveMode = false;
    }

    QString Root() const { return QString::fromStdString(server->LocalDir()); }
    void Put(const QString& name, const QByteArray& data) {
        TempCwd::Write(Root() + u'/' + name, data);
    }
    // A package and its signature with `privatePem`.
    void PutSigned(const QString& name, const QByteArray& data, const QByteArray& privatePem) {
        Put(name, data);
        const std::optional<QByteArray> sig = SignEd25519(data, privatePem);
        ASSERT_TRUE(sig);
        Put(name + ".sig", *sig);
    }
    UpdateOutcome Check(const QString& name) {
        app.state.settings.UpdateFile = name;
        app.dialogs.shown.clear();
        app.shell.opened.clear();
        WorkflowContext ctx = app.Context();
        return CheckForUpdates(ctx, temp.path());
    }
    QString Log() const { return QString::fromUtf8(TempCwd::Read(QStringLiteral("log.txt"))); }
    void ExpectJobServerSettingsKept() {
        const AppSettings& s = app.state.settings;
        EXPECT_EQ(s.Host, "jobs.clinic.example");
        EXPECT_EQ(s.UserName, "ann");
        EXPECT_EQ(s.Password, "job secret");
        EXPECT_EQ(s.FTPPort, 2500);
        EXPECT_FALSE(s.PassiveMode);
    }

    std::unique_ptr<FtpServer> server;
    WorkflowFakes app;
    QTemporaryDir temp;
    UpdateKeyPair keys;
};

// Over both engines: what reaches the installer, what is deleted, what is said.
TEST_F(ProductUpdateTest, OnlyASignedPackageIsHandedToTheInstaller) {
    const std::optional<UpdateKeyPair> other = GenerateUpdateKeyPair();
    ASSERT_TRUE(other);
    PutSigned("signed.deb", kPackage, keys.privatePem);
    Put("unsigned.deb", kPackage);
    PutSigned("tampered.deb", kPackage, keys.privatePem);
    QByteArray changed = kPackage;
    changed[20] = 'X';
    Put("tampered.deb", changed);
    PutSigned("stranger.deb", kPackage, other->privatePem);
    // A signature file that is not 64 bytes long.
    Put("short.deb", kPackage);
    Put("short.deb.sig", "not a signature");

    struct Case {
        const char* name;
        UpdateOutcome outcome;
        const char* logged;  // what the log says of it
    };
    const Case cases[] = {
        {"signed.deb", UpdateOutcome::Handed, "Update verified and opened: "},
        {"unsigned.deb", UpdateOutcome::NotVerified,
         "Update not installed: unsigned.deb: no signature"},
        {"tampered.deb", UpdateOutcome::NotVerified,
         "Update not installed: tampered.deb: the signature does not match"},
        {"stranger.deb", UpdateOutcome::NotVerified,
         "Update not installed: stranger.deb: the signature does not match"},
        {"short.deb", UpdateOutcome::NotVerified,
         "Update not installed: short.deb: the signature does not match"},
    };
    for (bool winInet : {false, true}) {
        app.state.settings.WinInet = winInet;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (winInet ? " libcurl" : " component"));
            QDir(temp.path()).removeRecursively();
            QDir().mkpath(temp.path());
            EXPECT_EQ(Check(c.name), c.outcome);
            ASSERT_FALSE(app.dialogs.shown.isEmpty());
            EXPECT_EQ(app.dialogs.shown[0].text, kAsk);
            EXPECT_EQ(app.dialogs.shown[0].caption, "Telvanto");
            EXPECT_EQ(app.dialogs.shown[0].icon, MsgIcon::Information);
            EXPECT_EQ(app.dialogs.shown[0].buttons, MsgButtons::YesNo);
            EXPECT_TRUE(Log().contains(QString::fromLatin1(c.logged))) << Log().toStdString();
            EXPECT_FALSE(app.progress.visible);
            EXPECT_FALSE(app.state.Transfer().FtpConnected());
            ExpectJobServerSettingsKept();
            if (c.outcome == UpdateOutcome::Handed) {
                // The package alone, as the server had it, in a folder of its own.
                EXPECT_EQ(app.dialogs.shown.size(), 1);
                ASSERT_EQ(app.shell.opened.size(), 1);
                const QString opened = app.shell.opened[0];
                EXPECT_TRUE(opened.startsWith(temp.path() + "/telvanto-update-"))
                    << opened.toStdString();
                EXPECT_TRUE(opened.endsWith("/signed.deb"));
                EXPECT_EQ(TempCwd::Read(opened), kPackage);
                EXPECT_EQ(Entries(QFileInfo(opened).path()), QStringList({"signed.deb"}));
                EXPECT_EQ(QFileInfo(QFileInfo(opened).path()).permissions() & 0x0077, 0);
            } else {
                EXPECT_TRUE(app.shell.opened.isEmpty());
                ASSERT_EQ(app.dialogs.shown.size(), 2);
                EXPECT_EQ(app.dialogs.shown[1].text, kUnverified);
                EXPECT_EQ(app.dialogs.shown[1].caption, "Product Updates");
                EXPECT_EQ(app.dialogs.shown[1].icon, MsgIcon::Warning);
                EXPECT_EQ(app.dialogs.shown[1].buttons, MsgButtons::Ok);
                EXPECT_EQ(Entries(temp.path()), QStringList()) << "nothing is left behind";
            }
        }
    }
}

// Without a key of its own the program takes only what its makers signed: a
// package signed with any other key is refused.
TEST_F(ProductUpdateTest, TheShippedKeyIsInForceWhenNoneIsSet) {
    PutSigned("signed.deb", kPackage, keys.privatePem);
    app.state.settings.UpdatePublicKey.clear();
    EXPECT_EQ(Check("signed.deb"), UpdateOutcome::NotVerified);
    EXPECT_TRUE(app.shell.opened.isEmpty());
    EXPECT_EQ(Entries(temp.path()), QStringList());

    // A key setting that is no key refuses everything, and says why in the log.
    app.state.settings.UpdatePublicKey = QStringLiteral("not a key");
    EXPECT_EQ(Check("signed.deb"), UpdateOutcome::NotVerified);
    EXPECT_EQ(app.dialogs.shown.last().text, kUnverified);
    EXPECT_TRUE(Log().contains("Update not installed: signed.deb: UpdatePublicKey is no Ed25519"));
}

TEST_F(ProductUpdateTest, NoPackageOnTheServerMeansNoUpdate) {
    for (bool winInet : {false, true}) {
        SCOPED_TRACE(winInet ? "libcurl" : "component");
        app.state.settings.WinInet = winInet;
        EXPECT_EQ(Check("telvanto-transcriptionist.deb"), UpdateOutcome::NoUpdate);
        ASSERT_EQ(app.dialogs.shown.size(), 2);
        EXPECT_EQ(app.dialogs.shown[1].text, kNone);
        EXPECT_EQ(app.dialogs.shown[1].caption, "Product Updates");
        EXPECT_EQ(app.dialogs.shown[1].icon, MsgIcon::None);
        EXPECT_EQ(app.dialogs.shown[1].buttons, MsgButtons::Ok);
        EXPECT_TRUE(app.shell.opened.isEmpty());
        EXPECT_EQ(Entries(temp.path()), QStringList());
        ExpectJobServerSettingsKept();
    }
    // An update server that refuses the account.
    app.state.settings.UpdatePassword = QStringLiteral("wrong");
    EXPECT_EQ(Check("telvanto-transcriptionist.deb"), UpdateOutcome::NoUpdate);
    EXPECT_EQ(app.dialogs.shown.last().text, kNone);
}

// Only names the desktop's installer takes are fetched at all: a signed
// script would otherwise be opened, and perhaps run, by the desktop.
TEST_F(ProductUpdateTest, OnlyPackageNamesAreFetched) {
    PutSigned("setup.sh", "#!/bin/sh\n", keys.privatePem);
    EXPECT_EQ(Check("setup.sh"), UpdateOutcome::NoUpdate);
    EXPECT_EQ(app.dialogs.shown.last().text, kNone);
    EXPECT_TRUE(app.shell.opened.isEmpty());
    EXPECT_TRUE(Log().contains("Update not fetched: not a .deb or AppImage name: setup.sh"));
}

// The job server's connection: untouched when the user says No, ended
// before the update server is asked.
TEST_F(ProductUpdateTest, NoLeavesTheConnectionAndYesEndsIt) {
    AppSettings& s = app.state.settings;
    s.Host = QStringLiteral("127.0.0.1");
    s.FTPPort = server->Port();
    s.UserName = QString::fromStdString(server->User());
    s.Password = QString::fromStdString(server->Password());
    TfrmComFunc& ftp = app.state.Transfer();
    ASSERT_TRUE(ftp.FtpLogon());

    app.dialogs.answers = {MsgAnswer::No};
    EXPECT_EQ(Check("telvanto-transcriptionist.deb"), UpdateOutcome::Declined);
    EXPECT_EQ(app.dialogs.shown.size(), 1);
    EXPECT_TRUE(ftp.FtpConnected());
    EXPECT_EQ(app.progress.shows, 0);

    EXPECT_EQ(Check("telvanto-transcriptionist.deb"), UpdateOutcome::NoUpdate);
    EXPECT_FALSE(ftp.FtpConnected());
    EXPECT_EQ(app.main.connectStates.last(), false);
    EXPECT_EQ(s.Host, "127.0.0.1");
    EXPECT_EQ(app.progress.fileNames.last(), "FileName:  telvanto-transcriptionist.deb");

    // While a transfer batch runs, the command only brings its dialog forward.
    app.progress.visible = true;
    EXPECT_EQ(Check("telvanto-transcriptionist.deb"), UpdateOutcome::Declined);
    EXPECT_TRUE(app.dialogs.shown.isEmpty());
    EXPECT_EQ(app.progress.raises, 1);
}

// A desktop that cannot open the package: the program stays, the package too.
TEST_F(ProductUpdateTest, APackageTheDesktopCannotOpenIsKept) {
    class NoOpener : public FakeShell {
    public:
        bool OpenPath(const QString& path) override {
            FakeShell::OpenPath(path);
            return false;
        }
    } shell;
    PutSigned("signed.AppImage", kPackage, keys.privatePem);
    app.state.settings.UpdateFile = QStringLiteral("signed.AppImage");
    WorkflowContext ctx{app.state, app.main, app.busy, app.progress, app.dialogs, shell};
    EXPECT_EQ(CheckForUpdates(ctx, temp.path()), UpdateOutcome::NotOpened);
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(TempCwd::Read(shell.opened[0]), kPackage);
    EXPECT_EQ(app.dialogs.shown.last().text,
              "The update could not be opened.  It was saved as " + shell.opened[0] + ".");
}

// ---- the signature and the key, without a server ----

TEST(UpdateSignature, KeysAreReadInTheFormsASiteWrites) {
    const std::optional<UpdateKeyPair> pair = GenerateUpdateKeyPair();
    ASSERT_TRUE(pair);
    const std::optional<QByteArray> fromPem =
        UpdateKeyFromSetting(QString::fromLatin1(pair->publicPem));
    ASSERT_TRUE(fromPem);
    // SubjectPublicKeyInfo of Ed25519: 12 bytes of header, 32 of key.
    const QByteArray raw = fromPem->right(32);
    struct Case {
        QString text;
        bool key;
    };
    const Case cases[] = {
        {OneLine(pair->publicPem), true},
        {"  " + OneLine(pair->publicPem) + "\r\n", true},
        {QString::fromLatin1(raw.toBase64()), true},
        {QString::fromLatin1(raw.left(31).toBase64()), false},
        {QStringLiteral("MCowBQYDK2VwAyEA"), false},
        {QStringLiteral("not base64 at all!"), false},
        {QString::fromLatin1(pair->privatePem), false},
        {OneLine(pair->privatePem), false},  // a private key is no public key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QByteArray> key = UpdateKeyFromSetting(c.text);
        EXPECT_EQ(key.has_value(), c.key);
        if (key) {
            EXPECT_EQ(*key, *fromPem);
        }
    }
    // The program's own key, with nothing set.
    const std::optional<QByteArray> shipped = UpdateKeyFromSetting(QString());
    ASSERT_TRUE(shipped);
    EXPECT_EQ(UpdateKeyFromSetting(QString::fromLatin1(ShippedUpdateKeyPem())), shipped);
    EXPECT_NE(*shipped, *fromPem);
}

TEST(UpdateSignature, ASignatureCoversEveryByteAndOnlyItsKey) {
    const std::optional<UpdateKeyPair> a = GenerateUpdateKeyPair(), b = GenerateUpdateKeyPair();
    ASSERT_TRUE(a && b);
    const QByteArray keyA = *UpdateKeyFromSetting(QString::fromLatin1(a->publicPem));
    const QByteArray keyB = *UpdateKeyFromSetting(QString::fromLatin1(b->publicPem));
    const QByteArray data(100000, 'p');
    const QByteArray sig = *SignEd25519(data, a->privatePem);
    EXPECT_EQ(sig.size(), 64);
    EXPECT_TRUE(VerifyEd25519(data, sig, keyA));
    EXPECT_FALSE(VerifyEd25519(data, sig, keyB));
    QByteArray flipped = data;
    flipped[99999] = 'q';
    EXPECT_FALSE(VerifyEd25519(flipped, sig, keyA));
    EXPECT_FALSE(VerifyEd25519(data + 'p', sig, keyA));
    EXPECT_FALSE(VerifyEd25519(data, sig.left(63), keyA));
    EXPECT_FALSE(VerifyEd25519(data, sig + '\0', keyA));
    EXPECT_FALSE(VerifyEd25519(data, sig, QByteArray("garbage")));
    EXPECT_EQ(PublicPemOf(a->privatePem), a->publicPem);
    EXPECT_FALSE(SignEd25519(data, a->publicPem));
    EXPECT_FALSE(SignEd25519(data, "not a key"));

    // An empty package is signed and checked like any other.
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.deb");
    TempCwd::Write(empty, {});
    TempCwd::Write(empty + ".sig", *SignEd25519({}, a->privatePem));
    EXPECT_TRUE(VerifyPackage(empty, empty + ".sig", keyA).Valid());
    EXPECT_EQ(VerifyPackage(empty, empty + ".sig", "x").check, PackageCheck::BadKey);
    EXPECT_EQ(VerifyPackage(dir.filePath("none.deb"), empty + ".sig", keyA).check,
              PackageCheck::Unreadable);
    EXPECT_EQ(VerifyPackage(empty, dir.filePath("none.sig"), keyA).check,
              PackageCheck::NoSignature);
}

TEST(UpdateSignature, PackageNames) {
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"telvanto-transcriptionist.deb", true},
        {"Telvanto.AppImage", true},
        {"TELVANTO.DEB", true},
        {"telvanto.appimage", true},
        {"", false},
        {".deb", false},
        {"../telvanto.deb", false},
        {"sub/telvanto.deb", false},
        {"sub\\telvanto.deb", false},
        {"telvanto.deb.sh", false},
        {"setup.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInstallablePackageName(QString::fromLatin1(c.name)), c.ok) << c.name;
}

}  // namespace
}  // namespace telvanto
