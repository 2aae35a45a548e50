// Several connections at once: the connect lists the job folders over the
// pool and a download batch moves several jobs at once. The server, the data
// folder and the lists end as one connection leaves them; a server that
// refuses extra connections leaves the pool smaller; a connection cut in the
// middle of a batch fails its own job only.
#include "workflow/connect.h"
#include "workflow/download.h"
#include "workflow/upload.h"

#include "connect_fixture.h"
#include "support/qt_printing.h"
#include "support/test_certs.h"
#include "workflow/download_fixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

// Every file under `dir` with a digest of its content, in name order.
QStringList Tree(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("log.txt"))) continue;  // times differ
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out << QDir(dir).relativeFilePath(path) + u' ' +
                   QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
    }
    out.sort();
    return out;
}

QStringList Rows(const JobListModel& list) {
    QStringList out;
    for (const JobRow& r : list.Rows()) {
        QString line = r.caption;
        // Every column but the two dates (a local file's is when it was stored).
        for (int col = 1; col <= 8; ++col) line += u'|' + r.Text(col);
        out << line + u'|' + QString::number(r.smallIcon) + u'|' + QString::number(r.stateIcon);
    }
    return out;
}

// What a connect leaves: the server list with its indicators, the folders
// listed in order and the attachments found.
struct Listing {
    QStringList rows, folders, attachments, messages;
    QString granted, statusPanel;
    int poolSize = 0;
    bool operator==(const Listing&) const = default;
};

void PrintTo(const Listing& l, std::ostream* os) {
    *os << l.rows.join(u'\n').toStdString() << "\nfolders: " << l.folders.join(u',').toStdString()
        << "\npool: " << l.poolSize;
}

// `records`: the permissions file's, none when empty (the setting's folders).
Listing ConnectWith(int maxConnections, int maxPerIp, const QStringList& records = {}) {
    ConnectFixture f;
    if (!f.server) return {};
    if (maxPerIp > 0) {
        FtpServer::Options o;
        o.maxConnectionsPerIp = maxPerIp;
        f.server = FtpServer::Start(o, &f.whyNot);
        if (!f.server) return {};
        f.state.settings.FTPPort = f.server->Port();
        f.state.settings.InitDir = QString::fromStdString(f.server->RemoteDir());
    }
    // Six folders, the first far longer than the rest, so that the folders
    // listed together end in another order than they started.
    for (int n = 0; n < 400; ++n)
        f.Put(QStringLiteral("type1/N 0312%1_0012300456.wav").arg(1000 + n));
    for (int t = 2; t <= 6; ++t) {
        f.Put(QStringLiteral("type%1/N 03121234_00123004%2.wav").arg(t).arg(t, 2, 10, QChar(u'0')));
        f.Put(QStringLiteral("type%1/_ 03121234_00123ABCDE.hdr").arg(t), "header");
    }
    f.Put(QStringLiteral("type3/D 03121299_0012300456.wav"));
    f.state.settings.UserType = QStringLiteral("1-6");
    if (!records.isEmpty()) {
        f.PutRecords(records);
        f.state.settings.UserType = QStringLiteral("4");
    }
    f.state.settings.MaxConnections = maxConnections;
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    Listing l;
    l.rows = Rows(f.state.remote);
    l.folders = f.Listed();
    for (const RemoteAttachmentEntry& e : f.state.RemoteAttachments())
        l.attachments << QString::number(e.jobType) + u'/' + e.name;
    l.poolSize = f.state.Transfer().PoolSize();
    l.granted = f.session.grantedTypes;
    l.statusPanel = f.main.ftpPanels.value(1);
    for (const auto& m : f.dialogs.shown) l.messages << m.text;
    EXPECT_FALSE(f.LogText().contains("Logon failed")) << f.LogText().toStdString();
    EXPECT_EQ(f.Disconnect(), ConnectOutcome::NotConnected);
    return l;
}

TEST(ConnectionPool, TheConnectListsTheFoldersTogetherIntoTheSameList) {
    ConnectFixture probe;
    TELVANTO_NEED_SERVER(probe);
    const Listing one = ConnectWith(1, 0);
    ASSERT_EQ(one.rows.size(), 406);
    EXPECT_EQ(one.poolSize, 1);
    Listing three = ConnectWith(3, 0);
    EXPECT_EQ(three.poolSize, 3);
    three.poolSize = 1;
    EXPECT_EQ(three, one);
    // A server that takes two connections of one address: the third is
    // refused (421), and nobody hears of it.
    Listing two = ConnectWith(5, 2);
    EXPECT_EQ(two.poolSize, 2);
    two.poolSize = 1;
    EXPECT_EQ(two, one);

    // The folders the permissions grant, one of them twice, and the user
    // told that the setting does not fit them.
    const QStringList records{PermRecord("00456", "Tess Typist", {"03", "01", "05", "03"})};
    const Listing granted = ConnectWith(1, 0, records);
    EXPECT_EQ(granted.folders, (QStringList{"type3", "type1", "type5"}));
    ASSERT_EQ(granted.messages.size(), 1);
    Listing grantedThree = ConnectWith(3, 0, records);
    EXPECT_EQ(grantedThree.poolSize, 3);
    grantedThree.poolSize = 1;
    EXPECT_EQ(grantedThree, granted);
}

// Over TLS with a certificate the checks refuse: the user is asked once, on
// the main connection, and the extra connections take that certificate.
TEST(ConnectionPool, OneQuestionAboutTheCertificateServesEveryConnection) {
    TempCwd cwd;
    QTemporaryDir certDir;
    TestCertificates certs(certDir.path().toStdString());
    FtpServer::Options o;
    o.kind = FtpServer::Kind::Proftpd;
    o.tls = FtpServer::Tls::Implicit;
    o.certFile = o.keyFile = certs.Make("server", {});
    o.port = 990;
    std::string why;
    const auto server = FtpServer::Start(o, &why);
    if (!server) TELVANTO_MISSING(why);
    ::unsetenv("SSL_CERT_FILE");  // the test CA is no one's: the checks refuse it
    QDir().mkpath(QString::fromStdString(server->LocalDir()) + "/type1");
    Client c(*server, kUser);
    c.state.settings.MaxConnections = 3;
    c.dialogs.chosen = {0};  // "Trust once"
    ASSERT_TRUE(c.Connect()) << TempCwd::Read("log.txt").data();
    TfrmComFunc& ftp = c.state.Transfer();
    ftp.GrowPool();
    for (int i = 0; i < 500 && ftp.PoolLoggingOn() > 0; ++i) QThread::msleep(10);
    EXPECT_EQ(ftp.PoolSize(), 3);
    ASSERT_EQ(c.dialogs.shown.size(), 1);
    EXPECT_EQ(c.dialogs.choices.last(), (QStringList{"Trust once", "Always trust", "Cancel"}));
    EXPECT_TRUE(ftp.FtpLogoff());
}

// The progress dialog of a batch over the pool: the bytes moved over every
// connection, never going back, ending at all of them (at least `atLeast`).
void ExpectPoolProgress(const QStringList& labels, qint64 atLeast) {
    static const QRegularExpression kBytes(QStringLiteral("^Bytes Tranferred:  (\\d+) of (\\d+)$"));
    qint64 last = -1;
    QString end;
    for (const QString& label : labels) {
        const QRegularExpressionMatch m = kBytes.match(label);
        if (!m.hasMatch()) continue;
        const qint64 moved = m.captured(1).toLongLong();
        EXPECT_GE(moved, last) << label.toStdString();
        EXPECT_LE(moved, m.captured(2).toLongLong()) << label.toStdString();
        last = moved;
        end = label;
    }
    EXPECT_GE(last, atLeast) << labels.join(" / ").toStdString();
    EXPECT_EQ(end, QStringLiteral("Bytes Tranferred:  %1 of %1").arg(last));
}

// What a download batch leaves.
struct BatchEnd {
    QStringList server, local, remoteRows, localRows, downloaded, messages;
    int batchSize = 0;
    bool operator==(const BatchEnd&) const = default;
};

void PrintTo(const BatchEnd& e, std::ostream* os) {
    *os << "server:\n " << e.server.join("\n ").toStdString() << "\nlocal:\n "
        << e.local.join("\n ").toStdString() << "\nremote rows:\n "
        << e.remoteRows.join("\n ").toStdString() << "\nlocal rows:\n "
        << e.localRows.join("\n ").toStdString()
        << "\ndownloaded: " << e.downloaded.join(", ").toStdString()
        << "\nmessages: " << e.messages.join(" / ").toStdString();
}

// The files on both sides, the rows of both lists (in name order: a job
// that arrives on the server adds its row when it arrives), the jobs done and
// what the user was told.
BatchEnd EndOf(const Client& c, const QString& serverDir, const QString& localDir,
               const QStringList& jobs, int batchSize) {
    BatchEnd e;
    e.server = Tree(serverDir);
    e.local = Tree(localDir);
    e.remoteRows = Rows(c.state.remote);
    e.remoteRows.sort();
    e.localRows = Rows(c.state.local);
    e.localRows.sort();
    e.downloaded = jobs;
    e.messages = c.Messages();
    e.batchSize = batchSize;
    return e;
}

// Jobs of every kind a batch meets: plain and STAT, with a header and
// documents, encrypted, another's job sent for QA, big voice files; `cut`
// names the job whose voice download cuts its connection.
class PoolBatch : public ::testing::TestWithParam<bool> {
protected:
    BatchEnd Run(int maxConnections, const QString& cut = {}, int* poolAfter = nullptr,
                 bool* connectedAfter = nullptr) {
        TempCwd cwd;
        FtpServer::Options o;
        o.cutOn = "cut";
        std::string why;
        std::unique_ptr<FtpServer> server = FtpServer::Start(o, &why);
        if (!server) return {};
        const QString dir = QString::fromStdString(server->LocalDir()) + "/type1";
        QDir().mkpath(dir);
        auto put = [&](const QString& name, const QByteArray& data) {
            TempCwd::Write(dir + u'/' + name, data);
        };
        Client c(*server, kUser, GetParam());
        c.state.settings.MaxConnections = maxConnections;
        for (int n = 0; n < 9; ++n) {
            const QString job = QStringLiteral("03121%1_00123").arg(240 + n);
            const QString voice = (n % 3 == 1 ? QStringLiteral("S ") : QStringLiteral("N ")) + job +
                                  QStringLiteral("00456") + (job == cut ? "XYcut" : "") + ".wav";
            put(voice, QByteArray(200000 + 1000 * n, char('a' + n)));
            if (n % 2 == 0) put("_ " + job + "ABCDE.hdr", "header " + job.toLatin1());
            if (n % 4 == 0) put("U " + job + "ABCDE Report.docx", "document " + job.toLatin1());
        }
        put("Q 03121260_0012311111.wav", QByteArray(1000, 'q'));
        put("A 03121261_0012311111.wav", "another's attachment job");
        EXPECT_TRUE(c.Connect());
        c.state.remote.ClearSelection();
        for (int i = 0; i < c.state.remote.Count(); ++i) c.state.remote.SetSelected(i, true);
        WorkflowContext ctx = c.Context();
        const DownloadOutcome done = DownloadSelectedFiles(ctx);
        BatchEnd e = EndOf(c, dir, cwd.Path(), done.downloaded, done.batchSize);
        if (poolAfter) *poolAfter = c.state.Transfer().PoolSize();
        if (connectedAfter) *connectedAfter = c.state.Transfer().FtpConnected();
        if (cut.isEmpty()) {
            EXPECT_FALSE(TempCwd::Read("log.txt").contains("Error"))
                << TempCwd::Read("log.txt").data();
            // The nine voice files of 200,000 bytes and more.
            if (maxConnections > 1) ExpectPoolProgress(c.progress.labels, 9 * 200000);
        }
        return e;
    }
};

TEST_P(PoolBatch, ABatchOverThreeConnectionsEndsAsOverOne) {
    const BatchEnd one = Run(1);
    if (one.batchSize == 0) TELVANTO_MISSING("pyftpdlib did not start");
    ASSERT_EQ(one.downloaded.size(), 10) << ::testing::PrintToString(one);
    int pool = 0;
    const BatchEnd three = Run(3, {}, &pool);
    EXPECT_EQ(pool, 3);
    EXPECT_EQ(three, one);
}

// Whichever connection the cut job is on, the main one or an extra one.
TEST_P(PoolBatch, ACutConnectionFailsItsOwnJobOnly) {
    const BatchEnd whole = Run(3);
    if (whole.batchSize == 0) TELVANTO_MISSING("pyftpdlib did not start");
    for (const QString& cut :
         {QStringLiteral("03121240_00123"), QStringLiteral("03121246_00123")}) {
        SCOPED_TRACE(cut.toStdString());
        int pool = 0;
        bool connected = false;
        const BatchEnd e = Run(3, cut, &pool, &connected);
        // Every other job as without the cut; the cut one locked by this
        // user on the server, offered to them again at the next download.
        QStringList others = whole.downloaded;
        others.removeIf([&](const QString& name) { return name.contains(cut); });
        EXPECT_EQ(e.downloaded, others);
        EXPECT_EQ(e.downloaded.size(), whole.downloaded.size() - 1);
        EXPECT_TRUE(e.server.filter(QStringLiteral("XYcut"))
                        .value(0)
                        .startsWith("L " + cut + "77777XYcut.wav"))
            << ::testing::PrintToString(e);
        EXPECT_TRUE(e.local.filter(QStringLiteral("XYcut")).isEmpty());
        // A cut extra connection leaves the pool; a cut main connection
        // leaves the program disconnected, the extra ones still at hand.
        EXPECT_EQ(pool, connected ? 2 : 3);
    }
}

// Typed jobs with headers and documents, one the server has no voice file
// of, one whose header the server holds in its encrypted twin (deleted when
// the plain one arrives): uploaded over one connection and over three.
BatchEnd UploadWith(bool curl, int maxConnections) {
    TempCwd cwd;
    std::string why;
    std::unique_ptr<FtpServer> server = FtpServer::Start({}, &why);
    if (!server) return {};
    const QString dir = QString::fromStdString(server->LocalDir()) + "/type1";
    QDir().mkpath(dir);
    for (int n = 0; n < 8; ++n) {
        const QString job = QStringLiteral("03121%1_00123").arg(240 + n);
        if (n != 5) TempCwd::Write(dir + "/D " + job + "77777.wav", "voice on the server");
        TempCwd::Write("type1/A " + job + "77777.wav", QByteArray(1000 + n, 'v'));
        TempCwd::Write("Headers/_ " + job + "ABCDE.hdr", "header " + job.toLatin1());
        if (n % 2 == 0)
            TempCwd::Write("Documents/U " + job + "ABCDE Report.docx",
                           QByteArray(150000 + n, char('a' + n)));
    }
    TempCwd::Write(dir + "/_ 03121242_00123ABCDE.hdr_", "an older encrypted header");
    Client c(*server, kUser, curl);
    c.state.settings.MaxConnections = maxConnections;
    c.LoadLocal();
    SortJobList(c.state.local, true, 0);
    EXPECT_TRUE(c.Connect());
    WorkflowContext ctx = c.Context();
    const UploadOutcome done = UploadAllFiles(ctx);
    BatchEnd e = EndOf(c, dir, cwd.Path(), done.finished, done.batchSize);
    EXPECT_EQ(c.state.Transfer().PoolSize(), maxConnections);  // the batch grew the pool
    // The attachments the list knows, in any order (each job adds its own
    // as its files arrive).
    QStringList attachments;
    for (const RemoteAttachmentEntry& a : c.state.RemoteAttachments())
        attachments << QString::number(a.jobType) + u'/' + a.name;
    attachments.sort();
    e.messages += attachments;
    EXPECT_FALSE(TempCwd::Read("log.txt").contains("Error")) << TempCwd::Read("log.txt").data();
    // The four documents of 150,000 bytes and more.
    if (maxConnections > 1) ExpectPoolProgress(c.progress.labels, 4 * 150000);
    return e;
}

TEST_P(PoolBatch, AnUploadOverThreeConnectionsEndsAsOverOne) {
    const BatchEnd one = UploadWith(GetParam(), 1);
    if (one.batchSize == 0) TELVANTO_MISSING("pyftpdlib did not start");
    ASSERT_EQ(one.downloaded.size(), 8) << ::testing::PrintToString(one);
    EXPECT_TRUE(one.server.filter(QStringLiteral(".hdr_")).isEmpty());
    EXPECT_EQ(one.server.filter(QStringLiteral("U 03121245_0012377777.wav")).size(), 1)
        << ::testing::PrintToString(one);
    EXPECT_EQ(UploadWith(GetParam(), 3), one);
}

INSTANTIATE_TEST_SUITE_P(Engines, PoolBatch, ::testing::Values(false, true),
                         [](const auto& engine) { return engine.param ? "curl" : "component"; });

}  // namespace
}  // namespace telvanto
