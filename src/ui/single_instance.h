#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace telvanto {

// One running instance per user: the first instance listens on a local
// socket; a later start asks it to come to the front and leaves.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket name of this user (TELVANTO_INSTANCE_NAME overrides it, for tests).
    static QString DefaultName();
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    // True when another instance took the request: this one should exit 0.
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
