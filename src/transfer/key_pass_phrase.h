// The pass phrase of an SSH private key file: asked once, masked, and kept
// in the keyring beside the FTP password, under an entry of its own.
#pragma once

#include "app/secret_store.h"
#include "platform/ui_seam.h"

#include <QString>

#include <optional>

namespace telvanto {

// Where the SFTP engine gets the pass phrase of a protected key file. The
// engine asks for the one stored first; only when there is none, or it
// turned out wrong, is the user asked. A pass phrase that opened the key is
// kept: in the keyring when there is one, else for the session. A stored one
// that no longer opens the key (the key file was replaced or given a new
// pass phrase) is dropped, so it is never tried again.
//
// Nothing here logs, traces or shows a pass phrase; the texts name the key
// file only.
class KeyPassPhrases {
public:
    explicit KeyPassPhrases(Dialogs& dialogs) : m_dialogs(dialogs) {}

    // The keyring and the data folder whose entry holds the pass phrase; no
    // store keeps it for the session only.
    void SetStore(SecretStore* store, QString dataFolder);
    // The keyring's entry key for the pass phrase.
    static QString EntryKey() { return QStringLiteral("KeyFilePassPhrase"); }

    std::optional<QString> Stored();
    // Asks for the pass phrase of `keyFile` in a masked box; `wrongBefore`
    // says the last one did not open the key. Nothing when cancelled.
    std::optional<QString> Ask(const QString& keyFile, bool wrongBefore);
    // The pass phrase opened the key. A problem of the keyring is returned,
    // for the log; the pass phrase is then kept for the session.
    QString Keep(const QString& phrase);
    // The stored pass phrase did not open the key.
    void Drop();

private:
    Dialogs& m_dialogs;
    SecretStore* m_store = nullptr;
    QString m_dataFolder;
    std::optional<QString> m_session;  // when the keyring could not keep it
};

}  // namespace telvanto
