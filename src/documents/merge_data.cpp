#include "documents/merge_data.h"

#include "jobs/header_file.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"

namespace telvanto {

namespace {
// A header is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxHeaderBytes = 1 << 20;
}  // namespace

std::optional<QString> MergeData::Value(const QString& name) const {
    const QString wanted = name.trimmed();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return values.value(i);
    return std::nullopt;
}

std::optional<MergeData> ReadMergeData(const QString& headerPath, QString* error) {
    QByteArray bytes;
    if (ReadSmallFile(headerPath, kMaxHeaderBytes, &bytes) != SmallFileStatus::Read) {
        *error = QStringLiteral("Unable to read the header file \"%1\".").arg(headerPath);
        return std::nullopt;
    }
    // The header reader's values never hold a NUL: a merge of what comes
    // before one would leave out the rest of the record without a word.
    if (bytes.contains('\0')) {
        *error = QStringLiteral(
                     "The header file \"%1\" is not a valid header file: it holds a "
                     "NUL character.")
                     .arg(headerPath);
        return std::nullopt;
    }
    const QString text = DecodeText(bytes);
    // Lines end at CR LF, LF or CR; a final line break does not start a line.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.append(text.mid(start));
    if (lines.size() != 2 || !lines[0].startsWith(u'"')) {
        *error =
            QStringLiteral("The header file \"%1\" is not a valid header file.").arg(headerPath);
        return std::nullopt;
    }
    MergeData data;
    data.names = ParseValueLine(lines[0]);
    data.values = ParseValueLine(lines[1]);
    return data;
}

}  // namespace telvanto
