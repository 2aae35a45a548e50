#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

// An INI profile file read and written with the semantics of the Windows
// profile functions that qorv.ini, ftp.ini, pagewright.ini and perm.dat were
// made for:
//  - section and key names compare without regard to case;
//  - a value is the text after the first "=", blanks trimmed on both sides and
//    one pair of matching surrounding quotes removed;
//  - a missing file, section or key gives the caller's default;
//  - a write replaces one key in place (or adds it) and keeps every other line
//    of the file, including its comments and its own line ending (CR LF or LF);
//  - the file's name is matched without regard to case ("QORV.INI" copied
//    from the old system is read and written, never shadowed by a second file);
//  - only a regular file of at most kMaxFileBytes is read: a FIFO, a device,
//    a directory or a larger file reads as unreadable (and is never rewritten).
//
// `IniProfile` parses a file once and answers any number of reads from memory;
// the static helpers open the file for a single read or write, as the Windows
// functions do.
class IniProfile {
public:
    // Settings and permission files are a few kilobytes; far more is not one.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    IniProfile() = default;
    // Reads `path`; a missing or unreadable file is an empty profile.
    explicit IniProfile(const QString& path);
    static IniProfile FromBytes(const QByteArray& bytes);

    // The value of `key` in `section`, cut to `maxChars` characters (the
    // buffer size the caller would have passed, less the terminator).
    QString ReadString(const QString& section, const QString& key, const QString& def,
                       int maxChars = -1) const;
    // A whole decimal integer (optional sign); anything else gives `def`.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // True for any integer other than 0; a non-numeric value gives `def`.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    std::optional<QString> Find(const QString& section, const QString& key) const;
    // Every key of `section` with its value as ReadString gives it, for reading
    // many keys at once. The keys are case-folded (QString::toCaseFolded), so
    // look them up folded; of keys that repeat, the first wins, as for Find.
    QHash<QString, QString> SectionValues(const QString& section) const;

    // Replaces or adds the key in memory, keeping every other line.
    void Write(const QString& section, const QString& key, const QString& value);
    // Removes every line of the key in the section, keeping every other line
    // byte for byte. True when there was one.
    bool Remove(const QString& section, const QString& key);
    QByteArray ToBytes() const;
    QByteArray LineEnding() const { return m_eol; }

    // The profile of `path` for a read-modify-write: empty when the file does
    // not exist, nothing when it exists but cannot be read (so a write never
    // replaces a file it could not read).
    static std::optional<IniProfile> OpenForUpdate(const QString& path);
    // Replaces the file atomically with this profile.
    bool Save(const QString& path) const;

    // Single read/write helpers. WriteString creates the file if needed and
    // replaces it atomically, so a failed write never leaves half a file.
    static QString ReadString(const QString& path, const QString& section, const QString& key,
                              const QString& def, int maxChars = -1);
    static bool WriteString(const QString& path, const QString& section, const QString& key,
                            const QString& value);

private:
    struct Line {
        QByteArray raw;  // the line as stored, without its line break
        QByteArray eol;  // its own line break; empty for the file's last line
    };
    // Index of the section header line, or -1.
    int FindSection(const QString& section) const;
    // Index of the key line inside the section starting at `sectionLine`, or -1.
    int FindKey(int sectionLine, const QString& key) const;

    QList<Line> m_lines;
    QByteArray Encode(const QString& text) const;

    QByteArray m_eol = "\n";  // for lines this profile adds
    bool m_latin1 = false;    // the file is not UTF-8: new values keep its code page
};

// Text of a file in the encoding it most likely has: UTF-8 when it is valid
// UTF-8, else Windows' Western code page read as Latin-1.
QString DecodeText(const QByteArray& bytes);

}  // namespace telvanto
