/*
 * Sets up the demo for one UI test. The seed script first builds the job tree and the data folder.
 * A Python FTPS server is then started and waited on until it writes a port file saying it speaks
 * explicit TLS on port 2500. A second seeding then writes that port into the program's settings.
 * Start must have returned a site before DataFolder, Setting or ServerFolderOf are used, since
 * they read what the seeding and the server left under the same directory. The destructor stops
 * the server.
 */
#include "demo_site.h"

#include "platform/ini_profile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

namespace telvanto::test {

namespace {

const QString kScripts = QStringLiteral(TELVANTO_DEMO_SCRIPTS);
const int kTlsPort = 2500;

// Runs the demo's seeding; the reason it failed, or "".
std::string Seed(const QStringList& args) {
    QProcess seed;
    seed.setProcessChannelMode(QProcess::MergedChannels);
    // Output and error are merged so a failed seeding reports both. The script gets two minutes.
    seed.start(QStringLiteral("/usr/bin/python3"), QStringList{kScripts + "/seed"} + args);
    if (!seed.waitForFinished(120000) || seed.exitStatus() != QProcess::NormalExit ||
        seed.exitCode() != 0)
        return "the demo could not be seeded: " + seed.readAll().toStdString() +
               seed.errorString().toStdString();
    return {};
}

}  // namespace

std::unique_ptr<DemoSite> DemoSite::Start(const QString& dir, std::string* whyNot) {
    std::unique_ptr<DemoSite> site(new DemoSite);
    site->m_dir = dir;
    *whyNot = Seed({dir, QStringLiteral("--crypt"), QStringLiteral(TELVANTO_CRYPT)});
    if (!whyNot->empty()) return nullptr;
    const QString portFile = dir + "/server.port";
    // Another test may hold the port for some seconds (the FTPS upload
    // tests use it too): tries for about a quarter of a minute.
    for (int attempt = 0; attempt < 15; ++attempt) {
        // The old port file is removed first, so the wait below cannot take an earlier, dead
        // server's word for it.
        QFile::remove(portFile);
        auto server = std::make_unique<QProcess>();
        server->setProcessChannelMode(QProcess::MergedChannels);
        server->setStandardOutputFile(dir + "/server.log", QIODevice::Append);
        // A test that is killed takes its server along, so the port is free again.
        server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server->start(
            QStringLiteral("/usr/bin/python3"),
            {kScripts + "/demo_server.py", "--root", dir + "/server", "--password-file",
             dir + "/ftp-password", "--cert", dir + "/cert.pem", "--key", dir + "/key.pem",
             "--port", QString::number(kTlsPort), "--tls", "explicit", "--port-file", portFile});
        const QDeadlineTimer deadline(30000);
        // Polls every 50 ms until the port file has content, the server exits, or 30 seconds pass.
        while (!QFileInfo(portFile).size() && !deadline.hasExpired())
            if (server->waitForFinished(50)) break;
        const QString info = QString::fromUtf8([&] {
            QFile f(portFile);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        // Both marks are needed. A server on another port or speaking plain FTP is killed, and its
        // log becomes the reason if no later attempt succeeds.
        if (info.contains(QStringLiteral("tls=explicit")) &&
            info.contains(QStringLiteral("port=%1").arg(kTlsPort))) {
            site->m_server = std::move(server);
            break;
        }
        server->kill();
        server->waitForFinished();
        QFile log(dir + "/server.log");
        log.open(QIODevice::ReadOnly);
        *whyNot =
            "the demo server could not speak FTPS on port 2500: " + log.readAll().toStdString();
        QThread::msleep(1000);
    }
    if (!site->m_server) return nullptr;
    // A reason left by an earlier failed attempt must not survive a later success.
    whyNot->clear();
    *whyNot =
        Seed({dir, "--set", QStringLiteral("FTPPort=%1").arg(kTlsPort), "--set", "ShowTips=0"});
    if (!whyNot->empty()) return nullptr;
    return site;
}

DemoSite::~DemoSite() {
    if (m_server) {
        // terminate asks first; the server gets ten seconds before it is killed.
        m_server->terminate();
        if (!m_server->waitForFinished(10000)) {
            m_server->kill();
            m_server->waitForFinished();
        }
    }
}

QString DemoSite::DataFolder() const {
    return m_dir + "/home/data/Orrindel/Telvanto Transcriptionist";
}

QString DemoSite::Setting(const QString& key) const {
    return IniProfile::ReadString(DataFolder() + "/qorv.ini", QStringLiteral("Startup"), key,
                                  QString());
}

QString DemoSite::ServerFolderOf(const QString& voiceFile) const {
    // Skips the flag at index 0 and the character after it. For example, "D
    // 03121234_0012300456.wav" gives "03121234_00123", so the job is found whatever flag it now
    // carries.
    const QString key = voiceFile.mid(2, 14);  // job number, separator, dictator
    const QDir root(m_dir + "/server");
    for (const QString& folder : root.entryList({"type*"}, QDir::Dirs))
        for (const QString& name : QDir(root.filePath(folder)).entryList(QDir::Files))
            if (name.mid(2, 14) == key && name.mid(0, 1) != "_" &&
                (name.endsWith(".wav") || name.endsWith(".wa_")))
                return root.filePath(folder);
    return {};
}

}  // namespace telvanto::test
