#pragma once

#include <QString>

#include <ostream>

// Qt strings in test failures as readable text, not as lists of characters.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
