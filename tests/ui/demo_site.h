#pragma once

#include <QProcess>
#include <QString>

#include <memory>
#include <string>

namespace telvanto::test {

// The demo of scripts/run for one test: a freshly seeded job tree and data
// folder in `dir`, and the demo's server for them on 127.0.0.1:2500, the
// port the program speaks explicit FTPS on, with the demo's self-signed
// certificate. Stopped with the object.
class DemoSite {
public:
    // Null, with the reason in `whyNot`, when the demo cannot run here (no
    // Python or pyftpdlib, or port 2500 held by another program).
    static std::unique_ptr<DemoSite> Start(const QString& dir, std::string* whyNot);
    ~DemoSite();

    // The program's data folder as the demo set it up.
    QString DataFolder() const;
    // A key of the data folder's qorv.ini, section "Startup".
    QString Setting(const QString& key) const;
    // The server's job folder (on disk) that holds the job of this voice
    // file, whatever its flag now; "" when no folder holds it.
    QString ServerFolderOf(const QString& voiceFile) const;

private:
    DemoSite() = default;
    QString m_dir;
    std::unique_ptr<QProcess> m_server;
};

}  // namespace telvanto::test
