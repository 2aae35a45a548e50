#include "permissions.h"

#include "app/data_folder.h"
#include "app/job_crypto.h"
#include "crypto/rijndael.h"

#include <QFile>
#include <QFileInfo>

namespace telvanto {

namespace {

const QString kEncrypted = QStringLiteral("enc.prm");
const QString kDecrypted = QStringLiteral("perm.dat");

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The cipher is keyed for this one file and forgets the key however the
// decryption ends.
class PermissionsCipher {
public:
    explicit PermissionsCipher(const AppSettings& s) {
        m_cipher.SetCipherMode(TCipherMode::ECB);
        m_cipher.SetKeySize(TKeySize::Large256);
        m_cipher.LoadIVString(JobFileCipher::PhraseBytes(s.CipherIVPhrase));
        m_cipher.InitialiseString(JobFileCipher::PhraseBytes(s.PermissionsKeyWord));
    }
    ~PermissionsCipher() { m_cipher.Burn(); }
    PermissionsCipher(const PermissionsCipher&) = delete;
    PermissionsCipher& operator=(const PermissionsCipher&) = delete;

    void DecFile(const QString& in, const QString& out) {
        m_cipher.DecFile(Native(in), Native(out));
    }

private:
    TRijndael m_cipher;
};

enum class Decrypted { Ok, WrongKey, Unreadable };

Decrypted DecryptPermissions(const AppSettings& settings, const QString& encrypted,
                             const QString& plain) {
    // No encryption ever writes an empty file or one that is not whole
    // blocks: such a file is damaged, not written under another key.
    const qint64 size = QFileInfo(encrypted).size();
    if (size <= 0 || size % 16 != 0) return Decrypted::Unreadable;
    try {
        PermissionsCipher cipher(settings);
        cipher.DecFile(encrypted, plain);
        return Decrypted::Ok;
    } catch (const EInputError&) {
        // Whole blocks that do not end in padding: another key word.
        return Decrypted::WrongKey;
    } catch (const std::exception&) {
        return Decrypted::Unreadable;
    }
}

}  // namespace

int LoadPermissions(WorkflowContext& ctx, const QString& userId) {
    AppState& state = ctx.state;
    const QString encrypted = DataFile(kEncrypted);
    QFile::remove(encrypted);
    if (!state.Transfer().FtpDownload(kEncrypted, encrypted)) {
        state.permission.Clear();
        return PermissionsResult::kNoFile;
    }
    ctx.main.ProcessEvents();

    switch (DecryptPermissions(state.settings, encrypted, DataFile(kDecrypted))) {
        case Decrypted::Ok:
            break;
        case Decrypted::WrongKey:
            return PermissionsResult::kDenied;
        case Decrypted::Unreadable:
            ctx.dialogs.Message(QStringLiteral("Error reading permissions.  Contact the "
                                               "administrator to check permissions."),
                                QStringLiteral("Telvanto Error"), MsgIcon::Warning, MsgButtons::Ok);
            return PermissionsResult::kUnreadable;
    }

    // The same reader as at start-up, so names are looked up in exactly the
    // records the user's own record was chosen from.
    state.users.ReloadPermissionList(DataFile(kDecrypted));
    const QString id = userId.left(5);
    bool found = false;
    for (const QString& record : state.users.Records()) {
        // Other roles (reviewers, dictators) share the ID space: only a
        // user's own record ("00") gives rights. A later one wins.
        if (record.left(5) != id || record.mid(34, 2) != QLatin1String("00")) continue;
        state.permission.Set(record);
        found = true;
    }
    if (!found) return PermissionsResult::kDenied;
    ctx.main.SetLocalPanel(
        3, QStringLiteral("User ") + userId + QStringLiteral(" validated, permissions set"));
    return PermissionsResult::kGranted;
}

}  // namespace telvanto
