#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace telvanto {

// One running instance per user: the first instance listens on a local
// socket; a later start asks it to come to the front and leaves.
//
// The socket lives in a folder only the user can enter (the session's
// runtime folder, or a private folder of ours), is made with user-only
// access, and both ends check that the other is the same user: another
// local user can neither reach a running instance nor, by taking the name
// first, keep the program from starting.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket path of this user (TELVANTO_INSTANCE_NAME overrides it, for
    // tests). Empty when no private folder could be had: the program then
    // starts without the single-instance check.
    static QString DefaultName();
    // The folder for the socket: `runtimeDir` (XDG_RUNTIME_DIR) when it is a
    // real folder owned by this user with mode 0700; else "telvanto-<uid>" in
    // `tempDir`, else in `cacheDir`, each created 0700 and checked the same
    // way. Empty when none passes.
    static QString PrivateFolder(const QString& runtimeDir, const QString& tempDir,
                                 const QString& cacheDir);
    // True when `path` is a folder (not a link) owned by this user with mode 0700.
    static bool IsPrivateFolder(const QString& path);

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    // True when another instance of this user took the request: this one
    // should exit 0. An answer from a process of another user is ignored.
    bool AskRunningInstance();
    // Listens for later starts; a stale socket of a crashed instance is replaced.
    bool Listen();

signals:
    void RaiseRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};

}  // namespace telvanto
