/*
 * Keeps the pass phrase either as a session copy or in the keyring entry EntryKey under the data
 * folder. Stored prefers the session copy. Keep writes to a usable keyring and keeps a session
 * copy only when there is no keyring or the write fails. Drop clears both.
 */
#include "key_pass_phrase.h"

namespace telvanto {

void KeyPassPhrases::SetStore(SecretStore* store, QString dataFolder) {
    // A new store or data folder drops the session copy, so a phrase kept for one never answers
    // for another.
    if (store != m_store || dataFolder != m_dataFolder) m_session.reset();
    m_store = store;
    m_dataFolder = std::move(dataFolder);
}

std::optional<QString> KeyPassPhrases::Stored() {
    if (m_session) return m_session;
    if (!m_store || !m_store->Usable()) return std::nullopt;
    const SecretResult r = m_store->Read(m_dataFolder, EntryKey());
    // An empty entry is what a keyring without removal leaves behind.
    if (r.status != SecretStatus::Ok || r.value.isEmpty()) return std::nullopt;
    return r.value;
}

std::optional<QString> KeyPassPhrases::Ask(const QString& keyFile, bool wrongBefore) {
    const QString prompt = QStringLiteral("Pass phrase for the key file %1:").arg(keyFile);
    return m_dialogs.Password(
        QStringLiteral("SFTP Key Pass Phrase"),
        wrongBefore ? QStringLiteral("The pass phrase is wrong.  ") + prompt : prompt);
}

QString KeyPassPhrases::Keep(const QString& phrase) {
    m_session.reset();
    if (m_store && m_store->Usable()) {
        const SecretResult w = m_store->Write(m_dataFolder, EntryKey(), phrase);
        if (w.status == SecretStatus::Ok) return {};
        m_session = phrase;
        // A failed write that gives no error text is reported as a missing keyring service.
        return w.error.isEmpty() ? QStringLiteral("no keyring service") : w.error;
    }
    m_session = phrase;
    return {};
}

void KeyPassPhrases::Drop() {
    m_session.reset();
    if (m_store && m_store->Usable()) m_store->Remove(m_dataFolder, EntryKey());
}

}  // namespace telvanto
