#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

// Every field of the dialog as text or tick.
struct SettingsForm {
    // "FTP"
    QString host, userName, password, initDir, transID, userType, ftpPort, location, filterDays;
    QString encryptPassword;
    QString protocol, keyFile;  // "FTP" or "SFTP"; the SFTP key file
    QString maxConnections;     // connections at once
    bool encryptFiles = false, passive = false, locFilter = false, enableSSL = true;
    bool hideComp = false;
    // "General"
    QString transInit, miscFld1, miscFld2, defVisitDate;
    QString wavSize, dssSize, mp3Size, voxSize, purgeDays, addlExt1, addlExt2, timeZone;
    bool createNewDoc = true, markQA = false;
    // "Advanced"
    QString appData;
    bool useInstallDir = false;
    bool archive = false;
    QString archiveDir, archiveDays;
    // Offered only when no keyring can be reached: the user's explicit
    // choice to keep the passwords in clear in the settings file.
    bool storePasswordsInFile = false;
    // The templates and accounts lists as the dialog shows them.
    QStringList templates, accounts;
};

// The number a text starts with, as C's atoi reads it: leading blanks, an
// optional sign, then digits (0 when there are none). Saturates instead of
// overflowing.
int LeadingNumber(const QString& text);
// A whole integer with optional blanks around it, or nothing.
std::optional<int> WholeNumber(const QString& text);
// The port field after the protocol choice changed: a port that is still one
// of the other protocol's defaults becomes this protocol's default (22 for
// SFTP; 21 for FTP); a port the user chose stays.
QString PortForProtocol(bool sftp, const QString& port);

}  // namespace telvanto
