#pragma once

#include "jobs/job_rules.h"

#include <QString>
#include <QStringView>

namespace telvanto {

// A job's voice file name, read by fixed 1-based character positions:
// 1 status flag, 2 STAT mark ("~"), 3-10 job number, 11 separator,
// 12-16 dictator ID, 17-21 transcriptionist ID, 22-23 location code, then a
// free tail and the extension. A name shorter than a field gives a shorter or
// empty field; no name is rejected for its length.
class JobFileName {
public:
    explicit JobFileName(QString name) : m_name(std::move(name)) {}

    const QString& Name() const { return m_name; }
    QString Extension() const;  // from the last ".", dot included; "" when none
    QString Stem() const;       // the name without its extension

    QChar Flag() const { return m_name.isEmpty() ? QChar() : m_name[0]; }
    bool IsStat() const { return m_name.size() > 1 && m_name[1] == u'~'; }
    QString Head() const { return m_name.left(2); }
    QString JobNumber() const { return m_name.mid(2, 8); }
    QString DictatorID() const { return m_name.mid(11, 5); }
    QString TransID() const { return m_name.mid(16, 5); }
    // Positions 22-23 when every character there is a digit, else "".
    QString Location() const;
    QString Tail() const { return Stem().mid(23); }

private:
    QString m_name;
};

// True when the name's stem reaches position 21, so that every field a job
// is claimed by (flag, job number, dictator and transcriptionist ID) is
// there. A shorter name is read all the same but is no job to claim: the
// user's ID would land in its extension.
bool HoldsJobFields(const QString& name);

// List text of positions 1-2 of a name ("New", "Stat Downloaded", "Other", ...).
QString StatusText(QStringView head);
// Small icon of positions 1-2: 0 STAT new, 1 new, 2 downloaded, 3 finished, 4 locked, -1 none.
int StatusIcon(QStringView head);

// Wildcard pattern that matches every file of the job whatever its head and
// transcriptionist; callers put "??" in front and "*" + extension behind.
QString JobKey(const QString& name, const JobRules& rules);
bool SameJob(const QString& a, const QString& b, const JobRules& rules);
// Equal after one trailing "_" is removed from each (a file and its encrypted copy).
bool SamePlainName(const QString& a, const QString& b);

// KB per minute of dictation for an extension (encrypted forms count like plain ones).
int SizePerMinute(const QString& ext, const JobRules& rules);
// Minutes of dictation in `bytes` of a file with `ext`; 0 when the setting is not positive.
double Minutes(qint64 bytes, const QString& ext, const JobRules& rules);

QString WithTransID(const QString& name, const QString& id);
QString WithFlag(const QString& name, QChar flag);

// Extension vocabulary; `ext` with its dot, compared lower-cased.
bool IsVoiceExt(const QString& ext, const JobRules& rules);
bool IsDocExt(const QString& ext, const JobRules& rules);
bool IsEncryptedName(const QString& name);
// Encrypted voice extensions looked for on the server.
QString EncryptedVoiceExts();
// The name a file gets on the server when it is uploaded encrypted.
QString EncryptedName(const QString& name, const JobRules& rules);
// The local name of a downloaded encrypted file; other names are returned unchanged.
QString PlainName(const QString& name, const JobRules& rules);

}  // namespace telvanto

namespace telvanto {

// The attachment indicator of a row: `files` found for the job, `oneDocument`
// when that was exactly one file with a document extension. -1 for none.
int AttachmentStateIcon(int files, bool oneDocument, QChar flag);

}  // namespace telvanto
