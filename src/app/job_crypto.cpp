#include "job_crypto.h"

#include <QFile>
#include <QFileInfo>

namespace telvanto {

namespace {
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }
}  // namespace

std::string JobFileCipher::PhraseBytes(const QString& phrase) {
    for (QChar c : phrase)
        if (c.unicode() > 0xff) return phrase.toStdString();
    return phrase.toLatin1().toStdString();
}

void JobFileCipher::Key(const QString& phrase) {
    m_cipher.SetCipherMode(TCipherMode::ECB);
    m_cipher.SetKeySize(TKeySize::Large256);
    m_cipher.LoadIVString(PhraseBytes(m_settings.CipherIVPhrase));
    m_cipher.InitialiseString(PhraseBytes(phrase));
}

void JobFileCipher::EncryptJobFile(const QString& source, const QString& dest) {
    m_view.ProcessEvents();
    Key(m_settings.EncryptPassword);
    m_cipher.EncFile(Native(source), Native(dest));
    m_cipher.Burn();
}

bool JobFileCipher::DecryptJobFile(const QString& source, const QString& dest) {
    m_view.ProcessEvents();
    const QFileInfo info(source);
    if (!info.exists() || info.size() == 0) {
        // An empty file was never encrypted: it travels as it is.
        QFile::remove(dest);
        return QFile::copy(source, dest);
    }
    try {
        Key(m_settings.EncryptPassword);
        m_cipher.DecFile(Native(source), Native(dest));
        m_cipher.Burn();
        return true;
    } catch (const std::exception&) {
        // The key stays until the next call keys the cipher again; burn it now
        // all the same, nothing needs it.
        m_cipher.Burn();
        const QString text = QStringLiteral("Error: Decrypting ") + dest;
        m_log.LogLine(text);
        m_dialogs.Message(text, Dialogs::ProductCaption(), MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
}

QString JobFileCipher::ChooseTempFile() {
    const QString first = QStringLiteral("x.tmp");
    if (!QFileInfo::exists(first) || QFile::remove(first)) return first;
    return QStringLiteral("x_.tmp");
}

}  // namespace telvanto
