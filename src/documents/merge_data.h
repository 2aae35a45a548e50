#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

// The data a job's document is merged with: the job's header file, whose
// first line names the fields and whose second line holds their values.
struct MergeData {
    QStringList names;
    QStringList values;
    // The value of the field named `name` (letter case ignored, as the word
    // processor's merge does); nothing when the header has no such field. A
    // name without a value (a short value line) gives "".
    std::optional<QString> Value(const QString& name) const;
};

// Reads a header file as merge data: exactly two lines, the first beginning
// with a double quote, both read as the header reader reads a value line, and
// no NUL byte anywhere. Anything else gives nothing and a message naming the
// file.
std::optional<MergeData> ReadMergeData(const QString& headerPath, QString* error);

}  // namespace telvanto
