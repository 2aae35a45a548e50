/*
 * Parses INI bytes into a list of lines, each keeping its raw bytes and its own line break, so
 * ToBytes gives back every untouched line byte for byte. Reads find the first matching section
 * header, then the first matching key before the next header, and clean its value. Write and
 * Remove edit only the lines concerned. Text is UTF-8 when the whole file is valid UTF-8, else
 * Latin-1, and new text is encoded the same way. The static helpers wrap one open, read or write,
 * and save cycle on a path.
 */
#include "ini_profile.h"

#include "platform/file_system.h"

#include <QSaveFile>
#include <QStringDecoder>

namespace telvanto {

// The whole buffer is decoded at once, so one invalid sequence anywhere sends all of it to
// Latin-1, which maps every byte to a character.
QString DecodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);
}

namespace {

QByteArray Trimmed(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.mid(b, e - b);
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<QString> SectionName(const QByteArray& raw) {
    QByteArray t = Trimmed(raw);
    if (!t.startsWith('[')) return std::nullopt;
    // A header missing its ']' takes the rest of the line as its name, so "[Main" gives "Main".
    qsizetype close = t.indexOf(']');
    if (close < 0) close = t.size();
    return DecodeText(Trimmed(t.mid(1, close - 1)));
}

// Key and value of a "key=value" line; comments and other lines have none.
bool SplitKeyLine(const QByteArray& raw, QByteArray* key, QByteArray* value) {
    qsizetype eq = raw.indexOf('=');
    if (eq < 0) return false;
    QByteArray k = Trimmed(raw.left(eq));
    // A ';' before the first '=' marks a comment line such as ";a=b", which has no key. The value
    // is returned untrimmed for CleanValue.
    if (k.isEmpty() || k.startsWith(';')) return false;
    *key = k;
    *value = raw.mid(eq + 1);
    return true;
}

QString CleanValue(const QByteArray& rawValue) {
    QByteArray v = Trimmed(rawValue);
    // One pair of matching quotes is removed after trimming: '  "a b" ' gives 'a b', while '"x''
    // stays as it is. A lone quote is kept, since the check needs two characters.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return DecodeText(v);
}

bool SameName(const QByteArray& stored, const QString& wanted) {
    return DecodeText(stored).compare(wanted.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

IniProfile::IniProfile(const QString& path) {
    QByteArray bytes;
    // Any status other than Read leaves the default profile: no lines, LF for added lines, and
    // UTF-8.
    if (ReadSmallFile(path, kMaxFileBytes, &bytes) == SmallFileStatus::Read)
        *this = FromBytes(bytes);
}

IniProfile IniProfile::FromBytes(const QByteArray& bytes) {
    IniProfile p;
    if (bytes.isEmpty()) return p;
    // The first line's break decides the ending for added lines. "a\r\nb" gives CR LF, a file with
    // a CR but no LF gives CR, and anything else keeps LF.
    qsizetype firstLf = bytes.indexOf('\n');
    if (firstLf > 0 && bytes[firstLf - 1] == '\r')
        p.m_eol = "\r\n";
    else if (firstLf < 0 && bytes.indexOf('\r') >= 0)
        p.m_eol = "\r";
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);  // the decoder works only when its result is taken
    p.m_latin1 = utf8.hasError();
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && bytes[i] != '\n' && bytes[i] != '\r') ++i;
        // A CR directly followed by LF counts as one two-byte break. "a\r\n\nb" gives "a" with CR
        // LF, "" with LF, and "b" with no break. A file ending in a break gets no empty line after
        // it.
        const qsizetype eolLen = i >= n                                                    ? 0
                                 : (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2
                                                                                           : 1;
        p.m_lines.append({bytes.mid(start, i - start), bytes.mid(i, eolLen)});
        start = i + eolLen;
    }
    return p;
}

int IniProfile::FindSection(const QString& section) const {
    for (int i = 0; i < m_lines.size(); ++i) {
        auto name = SectionName(m_lines[i].raw);
        if (name && name->compare(section.trimmed(), Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

int IniProfile::FindKey(int sectionLine, const QString& key) const {
    for (int i = sectionLine + 1; i < m_lines.size(); ++i) {
        // The next header ends the section, so a same-named key of a later section is never
        // reached. Of repeated keys, the first one wins.
        if (SectionName(m_lines[i].raw)) break;
        QByteArray k, v;
        if (SplitKeyLine(m_lines[i].raw, &k, &v) && SameName(k, key)) return i;
    }
    return -1;
}

std::optional<QString> IniProfile::Find(const QString& section, const QString& key) const {
    int s = FindSection(section);
    if (s < 0) return std::nullopt;
    int k = FindKey(s, key);
    if (k < 0) return std::nullopt;
    QByteArray name, value;
    SplitKeyLine(m_lines[k].raw, &name, &value);
    return CleanValue(value);
}

QHash<QString, QString> IniProfile::SectionValues(const QString& section) const {
    QHash<QString, QString> values;
    const int s = FindSection(section);
    if (s < 0) return values;
    for (int i = s + 1; i < m_lines.size(); ++i) {
        if (SectionName(m_lines[i].raw)) break;
        QByteArray k, v;
        if (!SplitKeyLine(m_lines[i].raw, &k, &v)) continue;
        // Keys are decoded line by line, then folded, so keys differing only in case collapse into
        // one entry and the later ones are skipped.
        const QString name = DecodeText(k).toCaseFolded();
        if (!values.contains(name)) values.insert(name, CleanValue(v));
    }
    return values;
}

QString IniProfile::ReadString(const QString& section, const QString& key, const QString& def,
                               int maxChars) const {
    QString v = Find(section, key).value_or(def);
    // A negative maxChars means no limit, and 0 gives an empty string. The default is cut too.
    if (maxChars >= 0 && v.size() > maxChars) v.truncate(maxChars);
    return v;
}

int IniProfile::ReadInteger(const QString& section, const QString& key, int def) const {
    auto v = Find(section, key);
    if (!v) return def;
    bool ok = false;
    // The value is read as base 10 after trimming, so "0x10", "12abc" and values beyond int's
    // range all give def.
    int n = v->trimmed().toInt(&ok, 10);
    return ok ? n : def;
}

bool IniProfile::ReadBool(const QString& section, const QString& key, bool def) const {
    // def passes through as 1 or 0, so a missing or non-numeric value gives def back. "0" is
    // false, while "-1" or "2" is true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QByteArray IniProfile::Encode(const QString& text) const {
    return m_latin1 ? text.toLatin1() : text.toUtf8();
}

void IniProfile::Write(const QString& section, const QString& key, const QString& value) {
    const QByteArray line = Encode(key) + '=' + Encode(value);
    // Every line before an added one needs its line break.
    auto terminateLast = [this] {
        if (!m_lines.isEmpty() && m_lines.back().eol.isEmpty()) m_lines.back().eol = m_eol;
    };
    int s = FindSection(section);
    if (s < 0) {
        terminateLast();
        // A blank line separates the new section from earlier text, unless the file is empty or
        // already ends with a blank line.
        if (!m_lines.isEmpty() && !m_lines.back().raw.trimmed().isEmpty())
            m_lines.append({QByteArray(), m_eol});
        m_lines.append({'[' + Encode(section) + ']', m_eol});
        m_lines.append({line, m_eol});
        return;
    }
    int k = FindKey(s, key);
    if (k >= 0) {
        // Keep the key's own spelling; only the value changes.
        QByteArray name, old;
        SplitKeyLine(m_lines[k].raw, &name, &old);
        // Everything after the old '=' is dropped, including any trailing comment. The name is the
        // trimmed spelling from SplitKeyLine.
        m_lines[k].raw = name + '=' + Encode(value);
        return;
    }
    // After the section's last non-blank line.
    int last = s;
    // Trailing blank lines are skipped, so they stay between this section and the next. When the
    // section has only blanks, the key goes right after the header.
    for (int i = s + 1; i < m_lines.size() && !SectionName(m_lines[i].raw); ++i)
        if (!m_lines[i].raw.trimmed().isEmpty()) last = i;
    if (m_lines[last].eol.isEmpty()) m_lines[last].eol = m_eol;
    m_lines.insert(last + 1, {line, m_eol});
}

bool IniProfile::Remove(const QString& section, const QString& key) {
    const int s = FindSection(section);
    if (s < 0) return false;
    // A key written twice by hand would otherwise come back with its second
    // value once the first line is gone.
    bool removed = false;
    // FindKey runs again after each removal, because removeAt shifts every later index down by
    // one.
    for (int k = FindKey(s, key); k >= 0; k = FindKey(s, key)) {
        m_lines.removeAt(k);
        removed = true;
    }
    return removed;
}

QByteArray IniProfile::ToBytes() const {
    QByteArray out;
    for (const Line& l : m_lines) out += l.raw + l.eol;
    return out;
}

QString IniProfile::ReadString(const QString& path, const QString& section, const QString& key,
                               const QString& def, int maxChars) {
    return IniProfile(path).ReadString(section, key, def, maxChars);
}

std::optional<IniProfile> IniProfile::OpenForUpdate(const QString& path) {
    QByteArray bytes;
    switch (ReadSmallFile(path, kMaxFileBytes, &bytes)) {
        case SmallFileStatus::Missing:
            return IniProfile();
        case SmallFileStatus::Refused:
            return std::nullopt;
        case SmallFileStatus::Read:
            break;
    }
    return FromBytes(bytes);
}

bool IniProfile::Save(const QString& path) const {
    // Into the file as the disk spells its name, so that a differently cased
    // copy is replaced rather than joined by a second file.
    const qsizetype slash = path.lastIndexOf(u'/');
    QSaveFile out(slash < 0 ? ResolveFixedName(QString(), path)
                            : ResolveFixedName(path.left(slash), path.mid(slash + 1)));
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(ToBytes());
    // QSaveFile writes to a temporary file and commit puts it in place of the target, so a failed
    // save leaves the old file as it was.
    return out.commit();
}

bool IniProfile::WriteString(const QString& path, const QString& section, const QString& key,
                             const QString& value) {
    std::optional<IniProfile> p = OpenForUpdate(path);
    if (!p) return false;
    p->Write(section, key, value);
    return p->Save(path);
}

}  // namespace telvanto
