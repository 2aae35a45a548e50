// Several connections at once: the connect lists the job folders over the
// pool and a download batch moves several jobs at once. The server, the data
// folder and the lists end as one connection leaves them; a server that
// refuses extra connections leaves the pool smaller; a connection cut in the
// middle of a batch fails its own job only.
#include "workflow/connect.h"
#include "workflow/download.h"

#include "connect_fixture.h"
#include "support/qt_printing.h"
#include "workflow/download_fixture.h"

#include <QCryptographicHash>
#include <QDirIterator>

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
    QStringList rows, folders, attachments;
    int poolSize = 0;
    bool operator==(const Listing&) const = default;
};

void PrintTo(const Listing& l, std::ostream* os) {
    *os << l.rows.join(u'\n').toStdString() << "\nfolders: " << l.folders.join(u',').toStdString()
        << "\npool: " << l.poolSize;
}

Listing ConnectWith(int maxConnections, int maxPerIp) {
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
    f.state.settings.MaxConnections = maxConnections;
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    Listing l;
    l.rows = Rows(f.state.remote);
    l.folders = f.Listed();
    for (const RemoteAttachmentEntry& e : f.state.RemoteAttachments())
        l.attachments << QString::number(e.jobType) + u'/' + e.name;
    l.poolSize = f.state.Transfer().PoolSize();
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
        BatchEnd e;
        e.server = Tree(dir);
        e.local = Tree(cwd.Path());
        e.remoteRows = Rows(c.state.remote);
        e.localRows = Rows(c.state.local);
        e.localRows.sort();
        e.downloaded = done.downloaded;
        e.messages = c.Messages();
        e.batchSize = done.batchSize;
        if (poolAfter) *poolAfter = c.state.Transfer().PoolSize();
        if (connectedAfter) *connectedAfter = c.state.Transfer().FtpConnected();
        if (cut.isEmpty()) {
            EXPECT_FALSE(TempCwd::Read("log.txt").contains("Error"))
                << TempCwd::Read("log.txt").data();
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

INSTANTIATE_TEST_SUITE_P(Engines, PoolBatch, ::testing::Values(false, true),
                         [](const auto& engine) { return engine.param ? "curl" : "component"; });

}  // namespace
}  // namespace telvanto
