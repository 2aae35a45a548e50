#pragma once

#include "documents/word_processor.h"
#include "jobs/job_rules.h"
#include "workflow/workflow_context.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace telvanto {

// A job's transcript is made from a template by mail merge with the job's
// header file, which holds the patient and report data the user enters in
// the new-document dialog. This file is the dialog's logic: what it shows,
// the checks and questions of OK, the header writer, the naming rule of the
// job's files, and "Transcribe", which decides what a job needs next.

// The header values in file order (HeaderFieldNames()).
enum HeaderField {
    hfAccount,
    hfReportType,
    hfPatientFirstName,
    hfPatientLastName,
    hfMedRecNo,
    hfPatientNo,
    hfDictatingPhysician,
    hfAttendingPhysician,
    hfVisitDate,
    hfReportDate,
    hfMiscField1,
    hfMiscField2,
    hfTransInitials,
};
using HeaderRecord = std::array<QString, 13>;

// Writes a header file: the quoted field names, then the values each in
// double quotes, joined by ",", each line ended by CR LF. A double quote
// inside a value is doubled and a line break becomes a blank, so the reader
// gets back what was written and the file keeps its two lines. Written
// through a temporary file, so a failed write leaves any earlier header
// intact. False (with `error` naming the file) when it cannot be written.
bool WriteHeaderFile(const QString& path, const HeaderRecord& values, QString* error);
// The bytes WriteHeaderFile writes.
QByteArray HeaderFileBytes(const HeaderRecord& values);

// A name part typed by the user (patient names, numbers) made safe to be
// part of one file name: path separators and control characters become "_".
QString SafeNamePart(const QString& text);

// The name of a job's header (`header` true) or document per the job's naming
// rule: the voice file name without its extension, a blank at the end unless
// there is one, character 1 "_" for a header and else "P" (`markQA`) or "U",
// character 2 a blank, the transcriptionist ID at 17-21, then `namePart` and
// `ext`.
QString JobCompanionName(const QString& voiceName, bool header, bool markQA, const QString& transID,
                         const QString& namePart, const QString& ext);
// The first of `folder`/`name`, `folder`/stem + " (2)" + ext, ... " (99)"
// that does not exist; nothing when all are taken, so an existing document is
// never replaced.
std::optional<QString> FreeDocumentPath(const QString& folder, const QString& name);

// The report types: every template of "Templates/". Before listing, a
// template whose content says the other Word format than its extension
// (an OLE file named ".docx", a package named ".doc") is renamed to match,
// unless the other name is taken.
QStringList RefreshReportTypes();
// The physicians: "DocList.txt" when it exists (else `current`), then the
// names of the permission records of physicians ("01" at 35-36) in
// "perm.dat". The accounts: "AcctList.txt" when it exists, else `current`.
QStringList LoadPhysicianList(const QStringList& current);
QStringList LoadAccountList(const QStringList& current);

enum class NewDocMode { Create, Properties };

// What the dialog shows when it opens for a job.
struct NewDocSetup {
    QString caption;
    QStringList reportTypes, physicians, accounts;
    // Labels of the fields, by header field (hfReportDate: the report date's).
    HeaderRecord labels;
    HeaderRecord values;  // the report type is a name of `reportTypes` or ""
    QString voiceFileName, voiceFileSize, dateOfDictation;
    bool specialLayout = false;
};

// The change snapshot: the values as shown, trimmed (the properties dialog
// writes nothing when OK finds them unchanged).
struct NewDocSnapshot {
    HeaderRecord values;
};

// The job the dialog is about: the local row's voice file name and columns.
struct NewDocJob {
    QString voiceName;
    QString size;          // the row's Size column
    QString dateModified;  // the row's Date Modified column
    QStringList header;    // the row's header columns (13 values)
};
NewDocJob JobOfRow(const JobListModel& list, int row);

// Fills the dialog for `job`. `lists` are the physician and account lists the
// dialog had (the built-in ones at first). `today` invalid: the current date.
NewDocSetup PrepareNewDoc(const AppSettings& settings, const UserDirectory& users,
                          const NewDocJob& job, NewDocMode mode, const QStringList& physicians,
                          const QStringList& accounts, bool specialLayoutBefore,
                          const QDate& today = {});

// "Account:" left with a text not in the list: asks, adds it and saves the
// list. True when added.
bool OfferNewAccount(const QString& text, QStringList& accounts, Dialogs& dialogs);
// A physician box left with a text not in the list: asks, adds it to the
// list and appends it to "DocList.txt" when that file exists.
bool OfferNewPhysician(const QString& text, QStringList& physicians, Dialogs& dialogs);

// The "Hints" text.
QString NewDocHints();

struct NewDocResult {
    bool close = false;    // false: the dialog stays open
    QString headerPath;    // written, or ""
    QString documentPath;  // made, or ""
    bool opened = false;   // the document went to the word processor
};

// OK. `values` are the fields as entered (the report type as the list
// shows it). Asks, writes the header and, in create mode, merges the
// template into a new document, inserts the job's merge text and opens the
// document for editing.
NewDocResult NewDocOk(WorkflowContext& ctx, WordProcessor& wp, const NewDocJob& job,
                      NewDocMode mode, const HeaderRecord& values, const NewDocSnapshot& snapshot,
                      bool specialLayout);

// The job's first document that is not a voice file ("Documents/" + name),
// or "".
QString FirstNonVoiceAttachment(const QString& jobName, const JobRules& rules);

// The server brought in line with a local status change (SyncAndSummarize),
// unless a transfer batch is running: its connection is busy, and the batch
// runs the same pass when it ends.
void SyncAfterStatusChange(WorkflowContext& ctx);

// After the dialog closed: the row's header columns and attachment indicator
// read again.
void RefreshJobRow(WorkflowContext& ctx, int localRow);
// After the create dialog opened from the main window: a job that now has a
// document becomes "M" (MarkQA) or "A" with the user's transcriptionist ID,
// the totals are shown again and the server is brought in line.
void AfterNewDocument(WorkflowContext& ctx, int localRow);

// What "Transcribe" does for the selected job.
struct TranscribePlan {
    int row = -1;  // -1: nothing selected (the user has been told)
    bool playFirst = false;
    enum class Open {
        Nothing,
        PlayOnly,
        NewDocument,
        Attachments,
        Properties
    } open = Open::Nothing;
};
TranscribePlan PlanTranscribe(WorkflowContext& ctx);

}  // namespace telvanto
