#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace telvanto {

namespace {

// The user id of the process at the other end of a connected local socket,
// or -1 when it cannot be told.
long PeerUid(qintptr fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (fd < 0 || ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return static_cast<long>(cred.uid);
}

bool SameUser(const QLocalSocket& socket) {
    return PeerUid(socket.socketDescriptor()) == static_cast<long>(::geteuid());
}

// A folder that the caller's private folder is made in: "telvanto-<uid>",
// created 0700 when missing, and accepted only when it passes the check (a
// name taken first by someone else is passed over).
QString OwnFolderIn(const QString& base) {
    if (base.isEmpty()) return {};
    const QString path = QDir(base).filePath(QStringLiteral("telvanto-%1").arg(::geteuid()));
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return SingleInstance::IsPrivateFolder(path) ? path : QString();
}

}  // namespace

bool SingleInstance::IsPrivateFolder(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

QString SingleInstance::PrivateFolder(const QString& runtimeDir, const QString& tempDir,
                                      const QString& cacheDir) {
    if (IsPrivateFolder(runtimeDir)) return runtimeDir;
    for (const QString& base : {tempDir, cacheDir}) {
        if (base.isEmpty()) continue;
        if (!QDir(base).exists()) QDir().mkpath(base);
        const QString own = OwnFolderIn(base);
        if (!own.isEmpty()) return own;
    }
    return {};
}

QString SingleInstance::DefaultName() {
    const QByteArray overridden = qgetenv("TELVANTO_INSTANCE_NAME");
    if (!overridden.isEmpty()) return QString::fromLocal8Bit(overridden);
    const QString folder =
        PrivateFolder(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")), QStringLiteral("/tmp"),
                      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    if (folder.isEmpty()) return {};
    const QString path = QDir(folder).filePath(QStringLiteral("telvanto-transcriptionist"));
    // A socket path longer than the address can hold cannot be used.
    if (QFile::encodeName(path).size() >= static_cast<qsizetype>(sizeof(sockaddr_un{}.sun_path)))
        return {};
    return path;
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name)) {}

bool SingleInstance::AskRunningInstance() {
    if (m_name.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(1000)) return false;  // none running, or it cannot be reached
    if (!SameUser(socket)) return false;               // not ours: start normally
    socket.write("raise\n");
    if (!socket.waitForBytesWritten(1000)) return false;
    // The first instance answers once it has the request.
    return socket.waitForReadyRead(2000) && socket.readAll().startsWith("ok");
}

bool SingleInstance::Listen() {
    if (m_name.isEmpty()) return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        QLocalServer::removeServer(m_name);  // left behind by a crashed instance
        if (!m_server->listen(m_name)) return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (!SameUser(*s)) {
                s->abort();
                s->deleteLater();
                continue;
            }
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("raise")) {
                    emit RaiseRequested();
                    s->write("ok\n");
                    s->flush();
                }
            });
        }
    });
    return true;
}

}  // namespace telvanto
