#pragma once

#include "jobs/job_rules.h"
#include "platform/ini_profile.h"

#include <QString>

namespace telvanto {

// Every key of section "Startup" of qorv.ini, with the program's defaults,
// plus what start-up works out about the data folder.
struct AppSettings {
    // Server and transfer.
    QString Host = QStringLiteral("localhost");
    QString UserName = QStringLiteral("sample");
    QString Password = QStringLiteral("ravine");  // secret: never logged or shown
    int FTPPort = 21;
    bool PassiveMode = false;
    bool WinInet = false;
    bool Debug = false;
    bool EncryptFiles = false;
    QString EncryptPassword = QStringLiteral("tumbrels");  // secret: never logged or shown
    // The IV phrase loaded before every cipher operation, and the key word of
    // the permissions file. Other clients and the administrators' tools use
    // the same values, so these defaults are what a site runs with.
    QString CipherIVPhrase = QStringLiteral("Duzoze27");
    QString PermissionsKeyWord = QStringLiteral("lanternfish");  // secret: never logged or shown
    QString InitDir;
    QString UserType = QStringLiteral("1");
    QString JobTypes;
    // The user.
    QString TransID = QStringLiteral("0000 ");
    int Location = 0;
    // Lists.
    bool LocFilter = false;
    bool HideComp = false;
    int FilterDays = 120;
    int TimeZone = 0;
    // Local housekeeping.
    int ArchiveDays = 120;
    int PurgeDays = 2;
    bool DoArchive = false;
    QString ArchiveDir;  // default: "Archive" in the data folder
    // Documents.
    bool MarkQA = false;
    bool CreateNewDoc = true;
    QString TransInitials = QStringLiteral("XYZ");
    QString DefaultTemplate = QStringLiteral("Discharge Summary.docx");
    QString DefaultAccount = QStringLiteral("University Hospital");
    int DefaultVisitDate = 1;
    QString MiscField1 = QStringLiteral("Misc Field 1");
    QString MiscField2 = QStringLiteral("Misc Field 2");
    bool FMS = false;
    // Voice files.
    int WavSize = 60;
    int DssSize = 102;
    int Mp3Size = 350;
    int VoxSize = 180;
    QString VoiceExts = QStringLiteral(".wav.vox.dss.ds2.mp3.msv.dvf.m4a.mp4.mpg.wma");
    QString AddlExt1 = QStringLiteral(".aif");
    QString AddlExt2 = QStringLiteral(".wma");
    QString DocExts = QStringLiteral(".doc.doc_.wpd.wpd_.docx.docx_");
    // Window state.
    int CurSort1 = 9;
    int Ascending1 = 0;
    int CurSort2 = 9;
    int Ascending2 = 0;
    int Height = 442;
    int Width = 604;
    int Splitter = 120;
    int List1Col1Width = 165;
    int List2Col1Width = 165;
    int ShowTips = 1;
    QString DocumentDir;  // default: the user's documents folder
    QString WebUser;

    // Not keys.
    QString DataFolder;  // absolute, with a trailing "/"
    bool UseInstallDir = false;
    int TypeFolderCount = 9;

    static QString ProductName() { return QStringLiteral("Telvanto"); }
    static QString WindowTitle() { return QStringLiteral("Telvanto Transcriptionist"); }
    static QString FileName() { return QStringLiteral("qorv.ini"); }
    static QString Section() { return QStringLiteral("Startup"); }

    // Transcriptionist IDs are always five characters: cut or blank-padded.
    static QString FormatTransID(const QString& id) { return id.left(5).leftJustified(5, u' '); }

    JobRules ToJobRules() const;
};

// Reads every key with its default and normalisation. `dataFolder` gives the
// default archive folder.
AppSettings LoadAppSettings(const IniProfile& ini, const QString& dataFolder);

// Writes the sort state, window size, splitter and first-column widths.
// False when the file could not be written.
bool WriteWindowState(const QString& iniPath, const AppSettings& s);

}  // namespace telvanto
