#include "job_crypto.h"

#include "crypto/streams.h"
#include "platform/file_system.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <array>

namespace telvanto {

namespace {

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Forgets the key however an operation ends, exceptions included: the pass
// phrase is needed for one file only.
class BurnOnExit {
public:
    explicit BurnOnExit(TRijndael& cipher) : m_cipher(cipher) {}
    ~BurnOnExit() { m_cipher.Burn(); }
    BurnOnExit(const BurnOnExit&) = delete;
    BurnOnExit& operator=(const BurnOnExit&) = delete;

private:
    TRijndael& m_cipher;
};

// Copies `source` to `dest` through a new file that takes the destination's
// place only when complete. Throws std::runtime_error on failure.
void CopyReplacing(const QString& source, const QString& dest) {
    TFileStream in(Native(source), TFileStream::Mode::Read);
    TOutputFile out(Native(dest));
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const std::size_t n = in.Read(buffer.data(), buffer.size());
        if (n == 0) break;
        if (out.Stream().Write(buffer.data(), n) != n) throw std::runtime_error("write error");
    }
    out.Commit();
}

// Removes every entry of the current folder that is `name` in some letter
// case: a left-over file, or a link (never its target). True when none is
// left.
bool ClearName(const QString& name) {
    bool clear = true;
    for (const DirEntry& e : FindFiles(name))
        if (::unlink(QFile::encodeName(e.name).constData()) != 0) clear = false;
    return clear;
}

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
    const BurnOnExit burn(m_cipher);
    Key(m_settings.EncryptPassword);
    m_cipher.EncFile(Native(ResolvePath(source)), Native(ResolvePath(dest)));
}

bool JobFileCipher::DecryptJobFile(const QString& source, const QString& dest) {
    m_view.ProcessEvents();
    const BurnOnExit burn(m_cipher);
    try {
        const QString from = ResolvePath(source);
        const QString to = ResolvePath(dest);
        const QFileInfo info(from);
        if (!info.exists() || info.size() == 0) {
            // An empty file was never encrypted: it travels as it is. A file
            // that is not there fails to copy and is reported below.
            CopyReplacing(from, to);
        } else {
            Key(m_settings.EncryptPassword);
            m_cipher.DecFile(Native(from), Native(to));
        }
        return true;
    } catch (const std::exception&) {
        const QString text = QStringLiteral("Error: Decrypting ") + dest;
        m_log.LogLine(text);
        m_dialogs.Message(text, Dialogs::ProductCaption(), MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
}

QString JobFileCipher::ChooseTempFile() {
    // The data folder's names do not depend on letter case: "X.TMP" left
    // from an earlier run is "x.tmp". Links at these names go too, so a
    // transfer never writes through one.
    const QString first = QStringLiteral("x.tmp");
    if (ClearName(first)) return first;
    const QString second = QStringLiteral("x_.tmp");
    ClearName(second);
    return ResolvePath(second);
}

}  // namespace telvanto
