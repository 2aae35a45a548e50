/*
 * Reads and rewrites job file names by fixed character positions: status flag and STAT mark, job
 * number and dictator ID, transcriptionist ID, tail and extension. Status texts and icons come
 * from a table searched by the first character. Extension pairs come from a table searched by the
 * lower-cased extension. JobKey and SameJob both compare positions 3-16 and, unless JobRules asks
 * for short keys, the stem after position 21. EncryptedName and PlainName map a local name to its
 * server name ending in "_" and back again.
 */
#include "job_file_name.h"

#include <QStringList>

#include <array>

namespace telvanto {

QString JobFileName::Extension() const {
    const qsizetype dot = m_name.lastIndexOf(u'.');
    return dot < 0 ? QString() : m_name.mid(dot);
}

QString JobFileName::Stem() const {
    const qsizetype dot = m_name.lastIndexOf(u'.');
    return dot < 0 ? m_name : m_name.left(dot);
}

QString JobFileName::Location() const {
    // mid clips at the end of the name, so a name of exactly 22 characters yields one character,
    // which is still returned when it is a digit.
    const QString loc = m_name.mid(21, 2);
    if (loc.isEmpty()) return {};
    for (QChar c : loc)
        if (c < u'0' || c > u'9') return {};
    return loc;
}

bool HoldsJobFields(const QString& name) {
    // 21 is the length up to the end of the transcriptionist ID (positions 17-21), so an extension
    // cannot start inside the claimed fields.
    return JobFileName(name).Stem().size() >= 21;
}

namespace {

struct StatusEntry {
    char16_t flag;
    const char* routine;
    const char* stat;  // nullptr: the same text whatever position 2 holds
    int icon;
};

// In the order the texts are tested; "N~" has its own icon.
constexpr std::array<StatusEntry, 13> kStatuses{{
    {u'N', "New", "Stat", 1},
    {u'S', "Stat", nullptr, 0},
    {u'D', "Downloaded", "Stat Downloaded", 2},
    {u'C', "Completed", "Stat Completed", 3},
    {u'U', "Uploaded", "Stat Uploaded", 3},
    {u'Q', "Sent for QA", "Stat Sent for QA", 3},
    {u'R', "Being Reviewed", "Stat Being Review", 3},
    {u'A', "Attachment", "Stat Attachment", 3},
    {u'M', "Marked for QA", "Stat Marked for QA", 3},
    {u'T', "Transferred", "Stat Transferred", 2},
    {u'e', "Signature Pending", "Stat Signature Pending", 3},
    {u'E', "Signed Electronically", "Stat Signed Electronically", 3},
    {u'L', "Locked", nullptr, 4},
}};

// Only the first character decides, and the test is case-sensitive, so "e" (signature pending) and
// "E" (signed) are separate entries.
const StatusEntry* FindStatus(QStringView head) {
    if (head.isEmpty()) return nullptr;
    for (const StatusEntry& e : kStatuses)
        if (head[0] == QChar(e.flag)) return &e;
    return nullptr;
}

bool StatMark(QStringView head) {
    return head.size() > 1 && head[1] == u'~';
}

QString ExtOf(const QString& name) {
    return JobFileName(name).Extension();
}

}  // namespace

QString StatusText(QStringView head) {
    const StatusEntry* e = FindStatus(head);
    if (!e) return QStringLiteral("Other");
    // Entries without a STAT text fall back to the routine text, so "S~" reads "Stat" and "L~"
    // reads "Locked"; an empty or unknown head reads "Other".
    if (e->stat && StatMark(head)) return QString::fromLatin1(e->stat);
    return QString::fromLatin1(e->routine);
}

int StatusIcon(QStringView head) {
    // Tested before the table, because the "N" entry alone would give icon 1 to a STAT new job as
    // well.
    if (head.size() > 1 && head[0] == u'N' && head[1] == u'~') return 0;
    const StatusEntry* e = FindStatus(head);
    return e ? e->icon : -1;
}

QString JobKey(const QString& name, const JobRules& rules) {
    QString key = name.mid(2, 14);
    const QString stem = JobFileName(name).Stem();
    if (stem.size() > 21) {
        key += QStringLiteral("?????");
        if (!rules.ShortKeys()) key += stem.mid(21);
    }
    return key;
}

bool SameJob(const QString& a, const QString& b, const JobRules& rules) {
    if (a.mid(2, 14) != b.mid(2, 14)) return false;
    if (rules.ShortKeys()) return true;
    // n is the length of a's stem after position 21; when a has none, the job number and dictator
    // ID decide on their own.
    const qsizetype n = JobFileName(a).Stem().size() - 21;
    return n <= 0 || a.mid(21, n) == b.mid(21, n);
}

bool SamePlainName(const QString& a, const QString& b) {
    auto plain = [](const QString& s) { return s.endsWith(u'_') ? s.left(s.size() - 1) : s; };
    return plain(a) == plain(b);
}

int SizePerMinute(const QString& ext, const JobRules& rules) {
    const QString e = ext.toLower();
    if (e == u".wav" || e == u".wa_") return rules.wavSize;
    if (e == u".dss" || e == u".ds_" || e == u".ds2" || e == u".ds2_") return rules.dssSize;
    if (e == u".mp3" || e == u".mp_") return rules.mp3Size;
    // Any other extension, an empty one included, is sized with the vox setting.
    return rules.voxSize;
}

double Minutes(qint64 bytes, const QString& ext, const JobRules& rules) {
    const int perMinute = SizePerMinute(ext, rules);
    if (perMinute <= 0) return 0.0;
    // The settings are in KB per minute: with a WAV setting of 960, 1,966,080 bytes give 1966080 /
    // (960 × 1024) = 2.0 minutes.
    return static_cast<double>(bytes) / (static_cast<double>(perMinute) * 1024.0);
}

QString WithTransID(const QString& name, const QString& id) {
    // Names of 16 characters or more have positions 17-21 replaced. An ID that is not five
    // characters long therefore shifts the location and tail behind it.
    if (name.size() < 16) return name + id;
    return name.left(16) + id + name.mid(21);
}

QString WithFlag(const QString& name, QChar flag) {
    if (name.isEmpty()) return name;
    QString out = name;
    out[0] = flag;
    return out;
}

bool IsVoiceExt(const QString& ext, const JobRules& rules) {
    if (ext.isEmpty()) return false;
    // A substring test on the joined extension settings, so any run of characters found in them
    // counts as a match.
    return (rules.voiceExts + rules.addlExt1 + rules.addlExt2).toLower().contains(ext.toLower());
}

bool IsDocExt(const QString& ext, const JobRules& rules) {
    if (ext.isEmpty()) return false;
    return rules.docExts.toLower().contains(ext.toLower());
}

bool IsEncryptedName(const QString& name) {
    return name.endsWith(u'_');
}

QString EncryptedVoiceExts() {
    return QStringLiteral(".wa_.vo_.ds_.ds2_.mp_.ms_.dv_.m4a_.mp4_.mpg_.wma_");
}

namespace {

struct ExtPair {
    const char16_t* encrypted;
    const char16_t* plain;
};

// Voice extensions whose encrypted form replaces the last character; every
// other file gets "_" appended.
constexpr std::array<ExtPair, 6> kShortened{{
    {u".wa_", u".wav"},
    {u".vo_", u".vox"},
    {u".mp_", u".mp3"},
    {u".ds_", u".dss"},
    {u".ms_", u".msv"},
    {u".dv_", u".dvf"},
}};

QString ShortenedForm(const QString& ext) {
    return ext.left(ext.size() - 1) + u'_';
}

}  // namespace

QString EncryptedName(const QString& name, const JobRules& rules) {
    const QString ext = ExtOf(name).toLower();
    for (const ExtPair& p : kShortened)
        if (ext == QStringView(p.plain)) return name.left(name.size() - 1) + u'_';
    static const QStringList kAppended = {".ds2", ".m4a", ".mp4", ".mpg", ".wma"};
    // Extensions in kAppended keep every character even when they are configured as additional
    // ones. Other additional extensions are shortened like the table's, and every remaining name
    // gets "_" appended ("x.doc" becomes "x.doc_").
    const bool additional = !ext.isEmpty() && !kAppended.contains(ext) &&
                            (ext == rules.addlExt1.toLower() || ext == rules.addlExt2.toLower());
    if (additional) return name.left(name.size() - 1) + u'_';
    return name + u'_';
}

QString PlainName(const QString& name, const JobRules& rules) {
    if (!IsEncryptedName(name)) return name;
    const QString ext = ExtOf(name);
    const QString lower = ext.toLower();
    const QString stem = name.left(name.size() - ext.size());
    // The restored extension comes from the table in lower case, so "X.WA_" becomes "X.wav".
    for (const ExtPair& p : kShortened)
        if (lower == QStringView(p.encrypted)) return stem + QString::fromUtf16(p.plain);
    for (const QString& addl : {rules.addlExt1, rules.addlExt2}) {
        // An additional extension is restored as the rules spell it; settings shorter than two
        // characters are skipped.
        if (addl.size() > 1 && lower == ShortenedForm(addl.toLower())) return stem + addl;
    }
    // Anything else just drops the appended "_": "x.ds2_" becomes "x.ds2", and "abc_" becomes
    // "abc".
    return name.left(name.size() - 1);
}

}  // namespace telvanto

namespace telvanto {

int AttachmentStateIcon(int files, bool oneDocument, QChar flag) {
    if (files <= 0) return -1;
    // A flag outside the cases below gives -1 even when files were found.
    switch (flag.unicode()) {
        case u'E':
            return 7;
        case u'M':
            return 2;
        case u'Q':
            return 3;
        case u'R':
            return 4;
        case u'e':
            return 5;
        case u'A':
        case u'C':
        case u'D':
        case u'L':
        case u'N':
        case u'S':
        case u'T':
        case u'U':
            // Icon 6 means one file that is a document, 0 one other file, and 1 several files; for
            // example, flag "D" with 3 files gives 1.
            if (files == 1 && oneDocument) return 6;
            return files == 1 ? 0 : 1;
        default:
            return -1;
    }
}

}  // namespace telvanto
