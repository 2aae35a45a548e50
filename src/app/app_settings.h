#pragma once

#include "app/settings_form.h"
#include "jobs/job_rules.h"
#include "platform/ini_profile.h"

#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <variant>

namespace telvanto {

// Every key of section "Startup" of qorv.ini, plus what start-up works out
// about the data folder. The keys' names, defaults and load rules are in one
// table (SettingKeys); a new record holds every key's default.
struct AppSettings {
    AppSettings();

    // Server and transfer.
    QString Host;
    QString UserName;
    QString Password;  // secret: never logged or shown
    int FTPPort;
    bool PassiveMode;
    bool WinInet;
    // How many logged-on connections the FTP engines may hold at once: the
    // connect lists the job folders and a batch moves jobs over all of them.
    // 1 is a single connection.
    int MaxConnections;
    // "SFTP" speaks SFTP over SSH; "FTP" (or nothing) one of the FTP engines,
    // the port deciding TLS.
    QString Protocol;
    // SFTP: a private key file to log on with instead of the password.
    QString KeyFile;
    bool UsesSftp() const {
        return Protocol.trimmed().compare(QLatin1String("SFTP"), Qt::CaseInsensitive) == 0;
    }
    bool Debug;
    bool EncryptFiles;
    QString EncryptPassword;  // secret: never logged or shown
    // The IV phrase loaded before every cipher operation, and the key word of
    // the permissions file. Other clients and the administrators' tools use
    // the same values, so the defaults are what a site runs with.
    QString CipherIVPhrase;
    QString PermissionsKeyWord;  // secret: never logged or shown
    QString InitDir;
    QString UserType;
    QString JobTypes;
    // The user.
    QString TransID;
    int Location;
    // Lists.
    bool LocFilter;
    bool HideComp;
    int FilterDays;
    int TimeZone;
    // Local housekeeping.
    int ArchiveDays;
    int PurgeDays;
    bool DoArchive;
    QString ArchiveDir;  // loaded default: "Archive" in the data folder
    // Documents.
    bool MarkQA;
    bool CreateNewDoc;
    QString TransInitials;
    QString DefaultTemplate;
    QString DefaultAccount;
    int DefaultVisitDate;
    QString MiscField1;
    QString MiscField2;
    bool FMS;
    // Voice files.
    int WavSize;
    int DssSize;
    int Mp3Size;
    int VoxSize;
    QString VoiceExts;
    QString AddlExt1;
    QString AddlExt2;
    QString DocExts;
    // Window state.
    int CurSort1;
    int Ascending1;
    int CurSort2;
    int Ascending2;
    int Height;
    int Width;
    int Splitter;
    int List1Col1Width;
    int List2Col1Width;
    int ShowTips;
    QString DocumentDir;  // loaded default: the user's documents folder
    QString WebUser;
    // The product update server and the package it offers (set by hand).
    QString UpdateHost;
    int UpdatePort;
    QString UpdateUserName;
    QString UpdatePassword;  // secret: never logged or shown
    QString UpdateFile;
    // The Ed25519 key update packages must be signed with; empty for the
    // key the program ships with.
    QString UpdatePublicKey;

    // Not keys.
    QString DataFolder;  // absolute, with a trailing "/"
    bool UseInstallDir = false;
    int TypeFolderCount = 9;
    // Start-up entered the data folder: only then do the shutdown's clean-ups
    // run, since they work on files by names relative to it.
    bool DataFolderEntered = false;

    static QString ProductName() { return QStringLiteral("Telvanto"); }
    static QString WindowTitle() { return QStringLiteral("Telvanto Transcriptionist"); }
    // The settings file in the data folder, in whatever case it is stored.
    static QString FileName();
    static QString Section() { return QStringLiteral("Startup"); }

    // Transcriptionist IDs are always five characters: cut or blank-padded.
    static QString FormatTransID(const QString& id) { return id.left(5).leftJustified(5, u' '); }

    JobRules ToJobRules() const;
};

// Who writes a key back to the settings file.
enum class SettingWriter : unsigned {
    Nobody = 0,
    Dialog = 1,       // the settings dialog, on OK
    WindowState = 2,  // shutdown: sort state, window size, splitter, column widths
    Shutdown = 4,     // shutdown: DocumentDir
    Startup = 8,      // start-up: the InitDir suffix rule
    Tips = 16,        // the tips window
    Connect = 32,     // connect: JobTypes
};

// A key, named by the record field that holds it.
using SettingMember = std::variant<QString AppSettings::*, int AppSettings::*, bool AppSettings::*>;

// How the settings dialog shows a key in its field and takes it back.
enum class FormText {
    None,          // the key has no field in the dialog
    Text,          // the text as typed
    Trimmed,       // the text without blanks around it
    Number,        // a whole number; other text gives the key's default
    Leading,       // the number the text starts with (0 when none)
    TwoDigits,     // as Leading, shown with at least two digits
    Checked,       // a whole number; other text is refused with a message
    EmptyIsNone,   // as Leading; an empty field is -1, and -1 shows empty
    Tick,          // a check box
    TickInverted,  // a check box that shows the opposite of the key
};
// When OK takes a field over: most before the data folder may move, the
// archive and new-document choices after it.
enum class FormStage { BeforeMove, AfterMove };
using FormMember = std::variant<std::monostate, QString SettingsForm::*, bool SettingsForm::*>;
// The job rule a key sets, for the code that works on job names and lists.
using RuleMember = std::variant<std::monostate, QString JobRules::*, int JobRules::*>;

// One row of the key table.
struct SettingKey {
    const char* key;
    const char* section;
    SettingMember member;
    // The value of a missing or unreadable key.
    std::variant<QString, int, bool> def;
    // A default that depends on the data folder, used by the loader in place of `def`.
    QString (*folderDefault)(const QString& dataFolder) = nullptr;
    // At most this many characters are read (-1: all).
    int maxChars = -1;
    // Brings the loaded value into range; runs after every key has been read,
    // so a rule may look at other keys.
    void (*normalise)(AppSettings&) = nullptr;
    unsigned writers = 0;  // SettingWriter flags
    // A password: kept in the desktop's keyring, and in the file only when
    // the user asked for that (see WriteSettings).
    bool secret = false;
    // The settings dialog's field, how it reads, when OK takes it, and
    // whether the load's range rule also bounds what was typed.
    FormMember formField{};
    FormText formText = FormText::None;
    FormStage formStage = FormStage::BeforeMove;
    bool formNormalises = false;
    RuleMember rule{};

    QString Key() const { return QString::fromLatin1(key); }
    QString Section() const { return QString::fromLatin1(section); }
};

// Every key, in the order the settings dialog writes its keys, then the
// window state, then the rest.
std::span<const SettingKey> SettingKeys();
// The row of a field; nullptr for a field that is no key.
const SettingKey* FindSettingKey(const SettingMember& member);
// The key name of a field, for the few writers outside this file.
QString SettingKeyName(const SettingMember& member);
// The text a field is stored as: "1"/"0", decimal, or the string as it stands.
QString SettingText(const AppSettings& s, const SettingMember& member);

// Reads every key with its default and normalisation. `dataFolder` gives the
// default archive folder.
AppSettings LoadAppSettings(const IniProfile& ini, const QString& dataFolder);

// Writes the given keys of `s`, in that order, to `iniPath`, keeping every
// other line of the file. False when the file could not be read or written
// (a file that could not be read is never replaced). Secret keys are never
// written by this one.
bool WriteSettings(const QString& iniPath, const AppSettings& s,
                   std::initializer_list<SettingMember> keys);
// Every key that `writer` writes, in table order; secret keys are left as
// the file has them.
bool WriteSettings(const QString& iniPath, const AppSettings& s, SettingWriter writer);

// What a write does with the line of a secret key.
enum class SecretLine {
    Leave,   // the file keeps whatever it has
    Write,   // the value in clear, where the table's order puts it
    Remove,  // the key's line goes
};
// Every key that `writer` writes, in table order, with each secret key
// treated as `secretLine` says.
bool WriteSettings(const QString& iniPath, const AppSettings& s, SettingWriter writer,
                   const std::function<SecretLine(const SettingKey&)>& secretLine);
// Removes the keys' lines from `iniPath`, keeping every other byte of the file.
// True when the file holds none of them afterwards.
bool RemoveSettings(const QString& iniPath, std::initializer_list<SettingMember> keys);
// The keys that hold passwords.
QList<const SettingKey*> SecretSettingKeys();

// The dialog's fields of the keys as the settings hold them (numbers in
// decimal, the location with two digits, an empty visit date for -1).
void FillSettingsForm(const AppSettings& s, SettingsForm& form);
// The text of the first field that must be a whole number and is not.
std::optional<QString> InvalidNumberField(const SettingsForm& form);
// Takes over the fields of `stage` into the settings.
void TakeSettingsForm(AppSettings& s, const SettingsForm& form, FormStage stage);

// Writes the sort state, window size, splitter and first-column widths.
// False when the file could not be written.
bool WriteWindowState(const QString& iniPath, const AppSettings& s);

}  // namespace telvanto
