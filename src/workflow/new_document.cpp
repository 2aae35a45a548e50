/*
 * Backs the "Create New Word Document" and "File Properties" dialogs. PrepareNewDoc fills the
 * dialog's lists and starting values from the job's row, the settings and any existing header.
 * NewDocOk checks what the user entered, writes the header file and, when creating, merges a
 * template into a new file in "Documents", inserts any dictated text and opens the result for
 * editing. AfterNewDocument then refreshes the row and, once the job has a non-voice attachment,
 * flags it and runs the synchronisation pass. PlanTranscribe picks what the Transcribe command
 * opens from the job's flag and attachments.
 */
#include "workflow/new_document.h"

#include "jobs/header_file.h"
#include "jobs/job_file_name.h"
#include "jobs/local_jobs.h"
#include "platform/file_system.h"
#include "workflow/local_ops.h"
#include "workflow/status_sync.h"
#include "workflow/templates_and_lists.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace telvanto {

namespace {

// Columns of a local row. JobOfRow reads the size and the modified date, then kHeaderFieldCount
// header fields in order starting at kFirstHeaderColumn.
constexpr int kSizeColumn = 7;
constexpr int kDateModifiedColumn = 9;
constexpr int kFirstHeaderColumn = 11;

QString Caption() {
    return Dialogs::ProductCaption();
}

// Visit and report dates go into header values in this short system-locale form.
QString ShortDate(const QDate& d) {
    return QLocale::system().toString(d, QLocale::ShortFormat);
}

// A header value inside its quotes: the reader takes "" for one quote, and a
// line break would give the file a third line.
QString QuotedValue(const QString& value) {
    QString v = value;
    // Quotes are doubled before the outer quotes are added, so say "hi" becomes "say ""hi""" with
    // its own quotes around it.
    v.replace(u'"', QStringLiteral("\"\""));
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return u'"' + v + u'"';
}

// Letter case is ignored, so "smith" counts as present when the list holds "Smith", and AskToAdd
// then offers nothing.
bool ContainsName(const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
}

// The entry of `list` that a stored report type names: the same text, else
// the same name without its extension (headers keep the template's name
// without extension).
QString MatchReportType(const QStringList& list, const QString& value) {
    // A blank or whitespace-only stored type matches nothing, and the Report Type box starts
    // empty.
    if (value.trimmed().isEmpty()) return {};
    for (const QString& entry : list)
        if (entry.compare(value, Qt::CaseInsensitive) == 0) return entry;
    // This pass runs only after the first loop found no exact match, so an exact match always
    // wins. For example, a stored "Consult" finds "Consult.docx" here.
    for (const QString& entry : list)
        if (QFileInfo(entry).completeBaseName().compare(value, Qt::CaseInsensitive) == 0)
            return entry;
    return {};
}

// Cuts at the last dot: "Consult.docx" gives "Consult", "a.b.doc" gives "a.b", and a name without
// a dot stays whole.
QString WithoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

// A name typed into a list box that the list lacks: whether the user wants it added.
bool AskToAdd(const QString& name, const QStringList& names, const QString& listName,
              Dialogs& dialogs) {
    // Empty names and names already listed, in any letter case, never raise the question. False
    // tells the caller to leave its list unchanged.
    if (name.isEmpty() || ContainsName(names, name)) return false;
    return dialogs.Message(u'"' + name + QStringLiteral("\" is not in the ") + listName +
                               QStringLiteral(".  Do you wish to add it?"),
                           Caption(), MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes;
}

// The user name for the dictator ID that the voice file's name carries, used to fill the Dictating
// Physician box.
QString DictatorName(const UserDirectory& users, const QString& voiceName) {
    const QString name = users.LookupUserName(JobFileName(voiceName).DictatorID());
    // An ID that names no user comes back as itself: leave the box empty.
    if (name.size() == 5 && name[0] <= u'9') return {};
    return name;
}

}  // namespace

// Two UTF-8 lines, each ending in CRLF: the quoted field names, then the quoted values, each
// joined by commas. The values are written in the record's order, so that order must match
// HeaderFieldNames().
QByteArray HeaderFileBytes(const HeaderRecord& values) {
    QStringList quoted;
    for (const QString& name : HeaderFieldNames()) quoted << u'"' + name + u'"';
    QStringList data;
    for (const QString& v : values) data << QuotedValue(v);
    return (quoted.join(u',') + QStringLiteral("\r\n") + data.join(u',') + QStringLiteral("\r\n"))
        .toUtf8();
}

// QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
// leaves an earlier header as it was. `error` must point to a string, because it receives the
// message on failure.
bool WriteHeaderFile(const QString& path, const HeaderRecord& values, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(HeaderFileBytes(values)) < 0 ||
        !file.commit()) {
        *error = QStringLiteral("Unable to write the header file \"%1\".").arg(path);
        return false;
    }
    return true;
}

// Slashes, backslashes, control characters below 32 and DEL each become "_". For example,
// "Smith/Jones" becomes "Smith_Jones", so the result stays a single name inside its folder.
QString SafeNamePart(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c == u'/' || c == u'\\' || c.unicode() < 32 || c.unicode() == 127) c = u'_';
    return out;
}

// Builds the name from the voice file's stem. A trailing space is added when missing, which also
// makes stem[0] always valid. The first character then becomes "_" for a header, or "P" (MarkQA)
// or "U" for a document, and the second character a blank. The transcriptionist ID is written in,
// and the result is cleaned by SafeNamePart.
QString JobCompanionName(const QString& voiceName, bool header, bool markQA, const QString& transID,
                         const QString& namePart, const QString& ext) {
    QString stem = JobFileName(voiceName).Stem();
    if (!stem.endsWith(u' ')) stem += u' ';
    stem[0] = header ? u'_' : (markQA ? u'P' : u'U');
    if (stem.size() > 1) stem[1] = u' ';
    stem = WithTransID(stem, AppSettings::FormatTransID(transID));
    return SafeNamePart(stem + namePart + ext);
}

// Tries the name itself first, then "stem (2).ext" up to "stem (99).ext". For example, with "U
// Smith.doc" and "U Smith (2).doc" taken, the result is "U Smith (3).doc". When all 99 are taken,
// nullopt makes NewDocOk write the header without creating a document.
std::optional<QString> FreeDocumentPath(const QString& folder, const QString& name) {
    const auto taken = [&](const QString& n) { return FileExists(folder + u'/' + n); };
    if (!taken(name)) return folder + u'/' + name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    for (int n = 2; n <= 99; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + ext;
        if (!taken(candidate)) return folder + u'/' + candidate;
    }
    return std::nullopt;
}

// Before listing the templates, renames those whose first two bytes disagree with their extension.
// Folders, dot files and extensions that do not contain ".doc" are skipped.
QStringList RefreshReportTypes() {
    const QString folder = ResolveFixedName({}, QStringLiteral("Templates"));
    for (const DirEntry& e : FindFiles(folder + QStringLiteral("/*.*"))) {
        if (e.isDir || e.name.startsWith(u'.')) continue;
        const QString ext = JobFileName(e.name).Extension().toLower();
        if (!ext.contains(QStringLiteral(".doc"))) continue;
        const QString path = folder + u'/' + e.name;
        if (!QFileInfo(path).isFile()) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray head = f.read(2);
        f.close();
        // Files shorter than two bytes, or whose first two bytes hold a newline or 0xFF, are left
        // as they are.
        if (head.size() < 2 || head.contains('\n') || head.contains('\xFF')) continue;
        const QString stem = WithoutExtension(e.name);
        QString target;
        // Only two swaps happen: a ".docx" starting with these two bytes becomes ".doc", and a
        // ".doc" starting with "PK" becomes ".docx". Any other combination keeps its name.
        if (head == QByteArray("\xD0\xCF", 2) && ext == u".docx")
            target = stem + QStringLiteral(".doc");
        if (head == "PK" && ext == u".doc") target = stem + QStringLiteral(".docx");
        // The rename never replaces another template.
        if (!target.isEmpty() && !FileExists(folder + u'/' + target))
            QFile::rename(path, folder + u'/' + target);
    }
    return TemplateNames();
}

// Starts from the list file's names, or from `current` when the file cannot be read. When
// "perm.dat" exists, each record with "01" at characters 34-35 adds its characters 5-29, trimmed.
QStringList LoadPhysicianList(const QStringList& current) {
    QStringList names = ReadNames(Physicians()).value_or(current);
    const QString perm = ResolveFixedName({}, QStringLiteral("perm.dat"));
    if (FileExists(perm)) {
        UserDirectory records;
        records.ReloadPermissionList(perm);
        for (const QString& value : records.Records())
            if (value.mid(34, 2) == u"01") names << value.mid(5, 25).trimmed();
    }
    return names;
}

QStringList LoadAccountList(const QStringList& current) {
    return ReadNames(Accounts()).value_or(current);
}

// An out-of-range row gives an empty job. Otherwise the header always gets exactly
// kHeaderFieldCount values.
NewDocJob JobOfRow(const JobListModel& list, int row) {
    NewDocJob job;
    if (row < 0 || row >= list.Count()) return job;
    const JobRow& r = list.Row(row);
    job.voiceName = r.caption;
    job.size = r.Text(kSizeColumn);
    job.dateModified = r.Text(kDateModifiedColumn);
    for (int k = 0; k < kHeaderFieldCount; ++k) job.header << r.Text(kFirstHeaderColumn + k);
    return job;
}

NewDocSetup PrepareNewDoc(const AppSettings& settings, const UserDirectory& users,
                          const NewDocJob& job, NewDocMode mode, const QStringList& physicians,
                          const QStringList& accounts, bool specialLayoutBefore,
                          const QDate& today) {
    NewDocSetup s;
    // An invalid `today` means the current date, so a caller can pass a fixed day to get
    // repeatable dates.
    const QDate day = today.isValid() ? today : QDate::currentDate();
    const JobRules rules = settings.ToJobRules();
    s.caption = mode == NewDocMode::Create ? QStringLiteral("Create New Word Document")
                                           : QStringLiteral("File Properties");
    s.reportTypes = RefreshReportTypes();
    s.physicians = LoadPhysicianList(physicians);
    s.accounts = LoadAccountList(accounts);

    const QString misc1 =
        settings.MiscField1.isEmpty() ? QStringLiteral("Misc Field 1") : settings.MiscField1;
    const QString misc2 =
        settings.MiscField2.isEmpty() ? QStringLiteral("Misc Field 2") : settings.MiscField2;
    // The special layout stays on once it was on, and also turns on when WebUser's first eight
    // characters equal that literal.
    s.specialLayout = specialLayoutBefore || settings.WebUser.left(8) == u"qs020";
    if (s.specialLayout) {
        s.labels = {"Halvern:",
                    "Report Type:",
                    "Patient First Name:",
                    "Patient Last Name:",
                    "Provider Reference#:",
                    "WCB Claim Number:",
                    "Dictating Physician:",
                    "Dictating Assessor:",
                    "Assessment Date:",
                    "Report Date:",
                    misc1 + u':',
                    misc2 + u':',
                    "Trans Initials:"};
    } else {
        s.labels = {"Account:",
                    "Report Type:",
                    "Patient First Name:",
                    "Patient Last Name:",
                    "Med Rec No.:",
                    settings.FMS ? QStringLiteral("Consultant ID:") : QStringLiteral("Patient No."),
                    "Dictating Physician:",
                    "Attending Physician:",
                    "Visit Date:",
                    "Report Date:",
                    misc1 + u':',
                    misc2 + u':',
                    "Trans. Initials:"};
    }

    // DefaultVisitDate counts days back from today. For example, 1 on the 10th gives the 9th, and
    // a negative value leaves the visit date empty.
    const QString visit = settings.DefaultVisitDate < 0
                              ? QString()
                              : ShortDate(day.addDays(-settings.DefaultVisitDate));
    const QString dictator = DictatorName(users, job.voiceName);
    const bool hasHeader =
        !FindCompanionFile(job.voiceName, QStringLiteral(".hdr"), rules).isEmpty();
    // Properties mode, or a job that already has a header, starts from the row's header columns.
    // The stored report type is matched again against the current templates and becomes empty when
    // its template is gone.
    if (mode == NewDocMode::Properties || hasHeader) {
        for (int k = 0; k < kHeaderFieldCount && k < job.header.size(); ++k)
            s.values[k] = job.header[k];
        s.values[hfReportType] = MatchReportType(s.reportTypes, s.values[hfReportType]);
        // In Create mode, only blank fields take defaults. A report type emptied by the match
        // above therefore falls back to DefaultTemplate.
        if (mode == NewDocMode::Create) {
            const auto fill = [&](HeaderField f, const QString& def) {
                if (s.values[f].trimmed().isEmpty()) s.values[f] = def;
            };
            fill(hfAccount, settings.DefaultAccount);
            fill(hfReportType, MatchReportType(s.reportTypes, settings.DefaultTemplate));
            fill(hfDictatingPhysician, dictator);
            if (settings.DefaultVisitDate >= 0) fill(hfVisitDate, visit);
            fill(hfReportDate, ShortDate(day));
            fill(hfTransInitials, settings.TransInitials);
        }
    } else {
        // A new job without a header gets the defaults only; every other field stays empty.
        s.values[hfAccount] = settings.DefaultAccount;
        s.values[hfReportType] = MatchReportType(s.reportTypes, settings.DefaultTemplate);
        s.values[hfDictatingPhysician] = dictator;
        s.values[hfVisitDate] = visit;
        s.values[hfReportDate] = ShortDate(day);
        s.values[hfTransInitials] = settings.TransInitials;
    }
    s.voiceFileName = job.voiceName;
    s.voiceFileSize = job.size;
    s.dateOfDictation = job.dateModified;
    return s;
}

// The name is added, the list sorted and the whole list saved. True as soon as the user agrees,
// even when saving fails: the warning is shown and the name stays in the in-memory list.
bool OfferNewAccount(const QString& text, QStringList& accounts, Dialogs& dialogs) {
    const QString name = text.trimmed();
    if (!AskToAdd(name, accounts, QStringLiteral("Account List"), dialogs)) return false;
    accounts << name;
    SortNames(accounts);
    if (!SaveNames(Accounts(), accounts))
        dialogs.Message(QStringLiteral("Unable to write \"%1\".").arg(Accounts().file), Caption(),
                        MsgIcon::Warning, MsgButtons::Ok);
    return true;
}

bool OfferNewPhysician(const QString& text, QStringList& physicians, Dialogs& dialogs) {
    const QString name = text.trimmed();
    if (!AskToAdd(name, physicians, QStringLiteral("Physician List"), dialogs)) return false;
    physicians << name;
    // The list file gets the name as its new last line; a missing list file
    // is not created (the built-in names stay in use until one is saved).
    const QString file = ResolveFixedName({}, Physicians().file);
    bool written = false;
    if (FileExists(file)) {
        QFile f(file);
        if (f.open(QIODevice::ReadWrite)) {
            QByteArray tail;
            // The file's last byte is checked so that a file not ending in a newline gets a CRLF
            // first. For example, "Dr A" with no newline becomes "Dr A\r\nDr B\r\n", while an
            // empty file gets just the new line.
            if (f.size() > 0 && f.seek(f.size() - 1)) tail = f.read(1);
            f.seek(f.size());
            QByteArray line = name.toUtf8() + "\r\n";
            if (!tail.isEmpty() && tail != "\n") line.prepend("\r\n");
            written = f.write(line) == line.size();
        }
    }
    if (!written)
        dialogs.Message(
            QStringLiteral("Unable to add \"%1\" to \"%2\".").arg(name, Physicians().file),
            Caption(), MsgIcon::Warning, MsgButtons::Ok);
    // True even when the file was not written. The name stays in the list, unsorted, at its end.
    return true;
}

QString NewDocHints() {
    return QStringLiteral(
        "To quickly select an item from a dropdown list, type the first few characters of an "
        "entry and press the down arrow on your keyboard.\n\nTo set default values for Visit "
        "Date, Transcriptionist Initials or the Miscellaneous Field names, select Tools | Settings "
        "from the main menu.\n\nTo move forward through the fields, use the Tab key.  To move "
        "backwards, use Shift+Tab.  To close the word processor, use Alt+F4.");
}

NewDocResult NewDocOk(WorkflowContext& ctx, WordProcessor& wp, const NewDocJob& job,
                      NewDocMode mode, const HeaderRecord& values, const NewDocSnapshot& snapshot,
                      bool specialLayout) {
    NewDocResult result;
    const AppSettings& s = ctx.state.settings;
    const JobRules rules = ctx.state.Rules();
    HeaderRecord trimmed;
    // Every later step works on the trimmed values, apart from the FMS patient number below.
    for (size_t k = 0; k < values.size(); ++k) trimmed[k] = values[k].trimmed();

    if (mode == NewDocMode::Properties) {
        // An unchanged Properties dialog closes without writing anything.
        if (trimmed == snapshot.values) {
            result.close = true;
            return result;
        }
        // The note appears when FindCompanionFile finds a companion of this job with any
        // extension.
        if (!FindCompanionFile(job.voiceName, QStringLiteral(".*"), rules).isEmpty())
            ctx.dialogs.Message(
                QStringLiteral("Modified fields are not automatically updated in the attached "
                               "Word document.  Patient information in the Word document must be "
                               "edited separately."),
                Caption(), MsgIcon::Information, MsgButtons::Ok);
    }

    const QString reportType = trimmed[hfReportType];
    const QString templates = ResolveFixedName({}, QStringLiteral("Templates"));
    // A report type is a name of the templates folder, never a path.
    const bool plainType = !reportType.isEmpty() && SafeNamePart(reportType) == reportType &&
                           reportType != u"." && reportType != u"..";
    // Only a plain type is looked up inside the templates folder. Any other type is joined as it
    // stands and refused in Create mode. In Properties mode no document is made, so only its
    // extension is ever used.
    const QString templatePath =
        plainType ? ResolveFixedName(templates, reportType) : templates + u'/' + reportType;
    const QString templateShown = s.DataFolder + QStringLiteral("Templates/") + reportType;

    // Any refusal or "No" returns without setting `close`, so the dialog's values stay for another
    // try.
    if (mode == NewDocMode::Create) {
        if (!plainType || !QFileInfo(templatePath).isFile()) {
            ctx.dialogs.Message(QStringLiteral("Template \"%1\" does not exist.  Please select a "
                                               "valid Report Type.")
                                    .arg(templateShown),
                                Caption(), MsgIcon::Warning, MsgButtons::Ok);
            return result;
        }
        if (trimmed[hfPatientFirstName].isEmpty() &&
            ctx.dialogs.Message(
                QStringLiteral("Patient First Name field is empty.  Do you wish to continue?"),
                Caption(), MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes)
            return result;
        if (trimmed[hfPatientLastName].isEmpty() &&
            ctx.dialogs.Message(
                QStringLiteral("Patient Last Name field is empty.  Do you wish to continue?"),
                Caption(), MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes)
            return result;
    }

    // "Last, First", for example "Smith, Ann", or just ", " when both are empty.
    const QString patient =
        trimmed[hfPatientLastName] + QStringLiteral(", ") + trimmed[hfPatientFirstName];
    QString namePart = patient;
    // FMS puts the patient number, as typed, and "_ " in front, for example "123_ Smith, Ann". The
    // special layout puts Misc Field 2 and Med Rec No. in front, separated by spaces.
    if (s.FMS)
        namePart = values[hfPatientNo] + QStringLiteral("_ ") + patient;
    else if (specialLayout)
        namePart = trimmed[hfMiscField2] + u' ' + trimmed[hfMedRecNo] + u' ' + patient;

    const QString documents = ResolveFixedName({}, QStringLiteral("Documents"));
    // The document's free name is found before the header is written. In Properties mode it is
    // never used.
    const auto documentPath =
        FreeDocumentPath(documents, JobCompanionName(job.voiceName, false, s.MarkQA, s.TransID,
                                                     namePart, DocumentExtensionFor(templatePath)));

    // An existing header is rewritten in place, keeping its name. Otherwise a new "_" name is made
    // in "Headers" from the same parts as the document's name.
    QString headerPath = FindCompanionFile(job.voiceName, QStringLiteral(".hdr"), rules);
    if (headerPath.isEmpty())
        headerPath = ResolveFixedName({}, QStringLiteral("Headers")) + u'/' +
                     JobCompanionName(job.voiceName, true, s.MarkQA, s.TransID, namePart,
                                      QStringLiteral(".hdr"));
    HeaderRecord header = trimmed;
    // The header keeps the report type without its extension, and MatchReportType maps it back to
    // the template on the next setup.
    header[hfReportType] = WithoutExtension(reportType);
    QString error;
    if (!WriteHeaderFile(headerPath, header, &error)) {
        ctx.dialogs.Message(error, Caption(), MsgIcon::Error, MsgButtons::Ok);
        // A failed header write closes the dialog after the error message, and no document is
        // made.
        result.close = true;
        return result;
    }
    result.headerPath = headerPath;
    result.close = true;
    // Properties mode, or no free document name, ends with the header written and no document
    // path.
    if (mode == NewDocMode::Properties || !documentPath) return result;

    const QString document = QFileInfo(*documentPath).absoluteFilePath();
    // A failed merge leaves the header written and `documentPath` empty.
    if (!wp.MergeToNewDocument(QFileInfo(templatePath).absoluteFilePath(),
                               QFileInfo(headerPath).absoluteFilePath(), document, nullptr,
                               &error)) {
        ctx.dialogs.Message(error, Caption(), MsgIcon::Warning, MsgButtons::Ok);
        return result;
    }
    result.documentPath = *documentPath;
    // The dictated text goes in before the document is handed to the editor,
    // which would otherwise hold an older copy of the file.
    const QString mergeText = FindCompanionFile(job.voiceName, QStringLiteral("_wav.txt"), rules);
    if (!mergeText.isEmpty()) {
        const auto text = ReadMergeText(mergeText, &error);
        // A failed read and a failed insert share one message, filled in by whichever step failed.
        // The document is still opened afterwards.
        if (!text || !wp.InsertText(document, *text, &error))
            ctx.dialogs.Message(error, Caption(), MsgIcon::Warning, MsgButtons::Ok);
    }
    // The document and the job's new state stay when no word processor
    // takes it: the user is told which one is missing.
    result.opened = wp.OpenForEditing(document, &error);
    if (!result.opened) ctx.dialogs.Message(error, Caption(), MsgIcon::Warning, MsgButtons::Ok);
    return result;
}

QString FirstNonVoiceAttachment(const QString& jobName, const JobRules& rules) {
    const QString documents = ResolveFixedName({}, QStringLiteral("Documents"));
    for (const DirEntry& e : FindFiles(documents + QStringLiteral("/??") + JobKey(jobName, rules) +
                                       QStringLiteral("*.*"))) {
        if (e.isDir || e.name.startsWith(u'~')) continue;
        if (IsVoiceExt(JobFileName(e.name).Extension(), rules)) continue;
        return documents + u'/' + e.name;
    }
    return {};
}

// Reads the header columns again and recounts the attachments. The state icon then follows the new
// count, whether any document exists, and the flag.
void RefreshJobRow(WorkflowContext& ctx, int localRow) {
    JobListModel& local = ctx.state.local;
    if (localRow < 0 || localRow >= local.Count()) return;
    const JobRules rules = ctx.state.Rules();
    JobRow row = local.Row(localRow);
    ReadHeaderColumns(row, rules);
    const AttachmentCount att = CountLocalAttachments(row.caption, rules);
    row.stateIcon =
        AttachmentStateIcon(att.files, att.anyDocument, JobFileName(row.caption).Flag());
    local.ReplaceRow(localRow, std::move(row));
}

void SyncAfterStatusChange(WorkflowContext& ctx) {
    // Skipped while the progress display is visible.
    if (!ctx.progress.ProgressVisible()) SyncAndSummarize(ctx);
}

// Runs after the editor step. The row is refreshed first; only a job that now has a document is
// flagged M (with MarkQA) or A, with the user's ID.
void AfterNewDocument(WorkflowContext& ctx, int localRow) {
    RefreshJobRow(ctx, localRow);
    JobListModel& local = ctx.state.local;
    if (localRow < 0 || localRow >= local.Count()) return;
    const AppSettings& s = ctx.state.settings;
    if (FirstNonVoiceAttachment(local.Row(localRow).caption, ctx.state.Rules()).isEmpty()) return;
    ChangeLocalStatus(ctx, localRow, s.MarkQA ? u'M' : u'A', AppSettings::FormatTransID(s.TransID));
    ShowListTotals(local, ctx.main);
    SyncAfterStatusChange(ctx);
}

// Only D (downloaded) jobs play first. With attachments, a downloaded job that has a "_wav.txt"
// opens a new document when CreateNewDoc is set; in every other case it opens the attachments.
// Without attachments, a downloaded job opens a new document or nothing, depending on
// CreateNewDoc. U and E open Properties, and any other flag only plays.
TranscribePlan PlanTranscribe(WorkflowContext& ctx) {
    TranscribePlan plan;
    const JobListModel& local = ctx.state.local;
    plan.row = local.FirstSelected();
    if (plan.row < 0) {
        ctx.dialogs.Message(QStringLiteral("Please select a file to transcribe."), Caption(),
                            MsgIcon::Warning, MsgButtons::Ok);
        plan.open = TranscribePlan::Open::Nothing;
        return plan;
    }
    const JobRules rules = ctx.state.Rules();
    const QString name = local.Row(plan.row).caption;
    const QChar flag = JobFileName(name).Flag();
    const bool downloaded = flag == u'D';
    plan.playFirst = downloaded;
    const bool createNew = ctx.state.settings.CreateNewDoc;
    if (CountLocalAttachments(name, rules).files > 0) {
        const bool mergeText =
            !FindCompanionFile(name, QStringLiteral("_wav.txt"), rules).isEmpty();
        plan.open = mergeText && downloaded && createNew ? TranscribePlan::Open::NewDocument
                                                         : TranscribePlan::Open::Attachments;
    } else if (downloaded) {
        plan.open = createNew ? TranscribePlan::Open::NewDocument : TranscribePlan::Open::Nothing;
    } else if (flag == u'U' || flag == u'E') {
        plan.open = TranscribePlan::Open::Properties;
    } else {
        plan.open = TranscribePlan::Open::PlayOnly;
    }
    return plan;
}

}  // namespace telvanto
