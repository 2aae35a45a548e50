#pragma once

#include "app/activity_log.h"
#include "app/app_settings.h"
#include "crypto/rijndael.h"
#include "platform/ui_seam.h"

#include <QString>

#include <string>

namespace telvanto {

// Encrypts and decrypts job files with the job-file pass phrase: AES-256 in
// ECB over the program's one cipher instance, keyed afresh for every file.
class JobFileCipher {
public:
    JobFileCipher(TRijndael& cipher, const AppSettings& settings, ActivityLog& log,
                  Dialogs& dialogs, MainView& view)
        : m_cipher(cipher), m_settings(settings), m_log(log), m_dialogs(dialogs), m_view(view) {}

    // Both find their files without regard to letter case and put the new
    // destination in place only when it is complete: on failure the file
    // that stood there stays as it was. The key is burnt on every way out.

    // Throws the cipher's exception on failure; the caller handles it.
    void EncryptJobFile(const QString& source, const QString& dest);
    // Never throws: an empty source is copied as it is; a failure (a missing
    // source, a wrong pass phrase, a damaged file) is logged and shown as
    // "Error: Decrypting " + dest. True on success.
    bool DecryptJobFile(const QString& source, const QString& dest);

    // The temporary file of a transfer: "x.tmp" in the data folder, or "x_.tmp"
    // when "x.tmp" exists and cannot be deleted. A left-over file or link of
    // that name in any letter case is removed first.
    static QString ChooseTempFile();

    // The bytes a pass phrase stands for: its Western code page form where it
    // has one (as the other clients wrote it), else UTF-8.
    static std::string PhraseBytes(const QString& phrase);

private:
    void Key(const QString& phrase);

    TRijndael& m_cipher;
    const AppSettings& m_settings;
    ActivityLog& m_log;
    Dialogs& m_dialogs;
    MainView& m_view;
};

}  // namespace telvanto
