/*
 * Carries out the settings dialog's work without its widgets. ApplySettingsOk checks the ID, the
 * job type and the whole-number fields before it changes anything. It then takes the form over in
 * two stages around an optional data-folder move, writes the settings file and the passwords, and
 * checks the archive folder; its result tells the dialog to stay open, to close, or to close the
 * program. AfterSettingsClose runs after the dialog whatever its result: it applies the port and
 * engine rules and makes type folders up to the count that HighestJobType reads from the job-type
 * text.
 */
#include "settings_apply.h"

#include "app/data_folder.h"
#include "jobs/local_jobs.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

namespace telvanto {

namespace {

// Lets "/data" and "/data/" compare equal to the stored folder, and lets a file name be appended
// straight on.
QString WithSlash(QString path) {
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

bool Contains(const QStringList& list, const QString& name) {
    return list.contains(name, Qt::CaseInsensitive);
}

MsgAnswer Tell(Dialogs& dialogs, const QString& text, MsgIcon icon) {
    return dialogs.Message(text, Dialogs::ProductCaption(), icon, MsgButtons::Ok);
}

// OK moves the data folder only after the user agreed.
// The folder is made and entered first: when that fails nothing has been
// stored, and the user is told why.
bool MoveDataFolder(AppSettings& s, const SettingsServices& services, Dialogs& dialogs,
                    const QString& newFolder, bool useInstallDir) {
    // Kept before s.DataFolder is overwritten, because the shared lists are copied from it
    // afterwards.
    const QString oldFolder = s.DataFolder;
    QString reason;
    if (!EnterDataFolder(newFolder, &reason)) {
        Tell(dialogs,
             QStringLiteral("The data folder \"%1\" cannot be used: %2.").arg(newFolder, reason),
             MsgIcon::Warning);
        return false;
    }
    // The keys are stored only after EnterDataFolder succeeded, so a refused folder leaves the
    // stored location untouched.
    const QString group = QStringLiteral("Settings");
    services.store.WriteString(group, QStringLiteral("AppDataDir"), newFolder);
    services.store.WriteString(group, QStringLiteral("UseInstallDir"),
                               useInstallDir ? QStringLiteral("1") : QStringLiteral("0"));
    s.DataFolder = newFolder;
    s.UseInstallDir = useInstallDir;
    // The shared lists come along unless the new folder has its own; a failed
    // copy is not reported.
    for (const char* name : {"AcctList.txt", "DocList.txt"}) {
        const QString file = QString::fromLatin1(name);
        // A list the new folder already has is kept, never overwritten by the old one.
        if (FileExists(ResolveFixedName(newFolder, file))) continue;
        const QString from = ResolveFixedName(oldFolder, file);
        // Joining by plain concatenation relies on newFolder ending in a slash, as WithSlash
        // ensures.
        if (IsRegularFile(from)) QFile::copy(from, newFolder + file);
    }
    return true;
}

// The archive folder OK stores must exist. False after the invalid-folder message.
bool CheckArchiveFolder(const QString& folder, Dialogs& dialogs) {
    const QString invalid =
        QStringLiteral("Archive folder is invalid.  Please enter a valid archive folder.");
    if (folder.isEmpty()) {
        Tell(dialogs, invalid, MsgIcon::Information);
        return false;
    }
    if (QFileInfo(folder).isDir()) return true;
    const MsgAnswer create = dialogs.MessageWithDefault(
        QStringLiteral("The archive folder does not exist.  Do you wish to create folder \"") +
            folder + QStringLiteral("\"?"),
        Dialogs::ProductCaption(), MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No);
    // No is the default answer; a refusal, a failed mkpath, or a path that is still no directory
    // all end in the invalid-folder message.
    if (create == MsgAnswer::Yes && QDir().mkpath(folder) && QFileInfo(folder).isDir()) return true;
    Tell(dialogs, invalid, MsgIcon::Information);
    return false;
}

}  // namespace

SettingsForm FormFromSettings(const AppSettings& s) {
    SettingsForm f;
    FillSettingsForm(s, f);
    f.appData = s.DataFolder;
    f.useInstallDir = s.UseInstallDir;
    return f;
}

QString NormaliseExtension(const QString& text) {
    if (text.isEmpty()) return text;
    return (text.startsWith(u'.') ? text : u'.' + text).toLower();
}

SettingsOkResult ApplySettingsOk(WorkflowContext& ctx, const SettingsServices& services,
                                 SettingsForm& form) {
    Dialogs& dialogs = ctx.dialogs;
    AppSettings& s = ctx.state.settings;

    // Only the length is checked here; a four-character ID is padded, so "1234" becomes "1234 ".
    if (form.transID.size() < 4 || form.transID.size() > 5) {
        Tell(dialogs, QStringLiteral("Transcription ID must be 4 or 5 numeric digits."),
             MsgIcon::None);
        return SettingsOkResult::StayOpen;
    }
    if (form.transID.size() == 4) form.transID += u' ';
    // Only the first number of the job-type text is checked, so "5,120" passes on its 5.
    const int firstType = LeadingNumber(form.userType);
    if (firstType < 1 || firstType > 99) {
        Tell(dialogs, QStringLiteral("User's Job Type is invalid.  Please enter a valid integer."),
             MsgIcon::None);
        return SettingsOkResult::StayOpen;
    }
    // Every number that must be whole is checked before anything is taken
    // over, so a refused OK leaves the settings as they were.
    if (const std::optional<QString> text = InvalidNumberField(form)) {
        Tell(dialogs, QStringLiteral("'%1' is not a valid integer value").arg(*text),
             MsgIcon::Error);
        return SettingsOkResult::StayOpen;
    }

    // This stage is taken before the move question, so declining the move still stores these
    // fields; only the dialog stays open.
    TakeSettingsForm(s, form, FormStage::BeforeMove);
    // List columns 21 and 22 take the names of the two misc fields.
    ctx.state.local.SetColumnCaption(21, s.MiscField1);
    ctx.state.local.SetColumnCaption(22, s.MiscField2);

    // A default missing from the form's list falls back to its first entry, or to an empty string
    // when the list is empty.
    if (!Contains(form.templates, s.DefaultTemplate)) s.DefaultTemplate = form.templates.value(0);
    if (!Contains(form.accounts, s.DefaultAccount)) s.DefaultAccount = form.accounts.value(0);

    SettingsOkResult result = SettingsOkResult::Close;
    const QString newFolder = WithSlash(form.appData);
    // A change of folder or of the install-directory choice alone is enough to ask.
    if (newFolder != s.DataFolder || form.useInstallDir != s.UseInstallDir) {
        const MsgAnswer move = dialogs.Message(
            QStringLiteral("You are about to change the location of the data folder to \"") +
                form.appData +
                QStringLiteral(
                    "\".  All data in the previous location will not be visible and some "
                    "settings will be lost and must be reentered.  The application will close "
                    "and need to be restarted.  Do you with to proceed?"),
            Dialogs::ProductCaption(), MsgIcon::Warning, MsgButtons::YesNo);
        // A failed move returns before the second stage and before anything is written; a declined
        // one continues with the result StayOpen.
        if (move != MsgAnswer::Yes)
            result = SettingsOkResult::StayOpen;
        else if (MoveDataFolder(s, services, dialogs, newFolder, form.useInstallDir))
            result = SettingsOkResult::CloseProgram;
        else
            return SettingsOkResult::StayOpen;
    }

    TakeSettingsForm(s, form, FormStage::AfterMove);

    // The settings file of the current directory: the new data folder after a move.
    const QString iniPath = AppSettings::FileName();
    // The secrets are saved first, because their fileRule tells WriteSettings how the passwords go
    // into the file.
    const SecretSave secrets = SaveSecrets(s, iniPath, services.secrets, form.storePasswordsInFile);
    if (!WriteSettings(iniPath, s, SettingWriter::Dialog, secrets.fileRule))
        Tell(dialogs,
             QStringLiteral("The settings could not be saved to \"%1\".")
                 .arg(QFileInfo(iniPath).absoluteFilePath()),
             MsgIcon::Warning);
    // Only the first refused entry is named.
    if (!secrets.refused.isEmpty())
        Tell(dialogs,
             QStringLiteral("The passwords could not be stored in the keyring (%1).  They are "
                            "kept until the program closes.")
                 .arg(secrets.refused.first()),
             MsgIcon::Warning);

    // After the invalid-folder message every key is stored already; the
    // dialog stays open so that the folder can be corrected, unless the data
    // folder has moved, which ends the program whatever else happens.
    if (s.DoArchive && !CheckArchiveFolder(s.ArchiveDir, dialogs) &&
        result != SettingsOkResult::CloseProgram)
        return SettingsOkResult::StayOpen;
    return result;
}

std::optional<QString> AskDefaultDataFolder(const SettingsServices& services, Dialogs& dialogs,
                                            const QString& shown) {
    const QString folder = DefaultDataFolder(services.Sources());
    // No question is asked when the field already shows the default folder.
    if (folder == shown) return std::nullopt;
    const MsgAnswer answer = dialogs.Message(
        QStringLiteral("Do you wish to change the location of the data folder to \"") + folder +
            QStringLiteral("\"?"),
        Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::YesNo);
    if (answer != MsgAnswer::Yes) return std::nullopt;
    // The mkpath result is not checked; the caller gets the folder either way.
    QDir().mkpath(folder);
    return folder;
}

int HighestJobType(const QString& userType) {
    // The floor of 9 means that "1,3,5-8" gives 9, and "12,4" gives 12.
    int highest = 9;
    int number = 0, digits = 0;
    // Closes a number; the digit count keeps a run of separators from counting as 0.
    const auto end = [&] {
        if (digits > 0) highest = std::max(highest, number);
        number = digits = 0;
    };
    for (QChar c : userType.left(48)) {
        // Blanks are skipped, so "1 2" reads as 12.
        if (c == u' ') continue;
        if (c >= u'0' && c <= u'9') {
            // Digits past the second are dropped, so "123" reads as 12.
            if (digits++ < 2) number = number * 10 + (c.unicode() - u'0');
        } else {
            end();
        }
    }
    // Closes a number that runs to the end of the text.
    end();
    return highest;
}

void AfterSettingsClose(WorkflowContext& ctx, bool winInetBefore) {
    AppSettings& s = ctx.state.settings;
    TfrmComFunc& ftp = ctx.state.Transfer();
    // On the main server, port 21 is turned into 990 before the engine rule below looks at the
    // port.
    if (s.Host.toLower() == MainServerHost() && s.FTPPort == 21) s.FTPPort = 990;
    if (s.FTPPort == 2500 || s.FTPPort == 990) s.WinInet = false;
    // Only a switch from on to off while connected logs off, so that the next connect uses the new
    // engine.
    if (!s.WinInet && winInetBefore && ftp.FtpConnected()) ftp.FtpLogoff();

    // Kept so that the folders and the list are rebuilt only when the count grew.
    const int before = s.TypeFolderCount;
    s.TypeFolderCount = HighestJobType(s.UserType);
    // Folders from Type10 up to the count are made under the current directory; since the count is
    // at least 9, none are made for a count of 9.
    for (int n = 10; n <= s.TypeFolderCount; ++n) MakeDir(QStringLiteral("Type%1").arg(n));
    if (s.TypeFolderCount > before) {
        // The next connect lists the new job types.
        if (ftp.FtpConnected()) ftp.FtpLogoff();
        // The local list is reloaded with the new count so that the new type folders are listed.
        const JobRules rules = ctx.state.Rules();
        LoadLocalJobs(
            {ctx.state.local, rules, ctx.state.users, s.TypeFolderCount, ctx.main, ctx.busy, {}});
    }
}

}  // namespace telvanto
