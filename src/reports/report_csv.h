#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace telvanto {

// The jobs of a report as a table: the report's columns, one row per job,
// values whole (the text layout cuts them to its widths, a table does not).
struct ReportTable {
    QStringList columns;
    QList<QStringList> rows;
};

// The table as CSV: UTF-8, CR LF line ends, a field quoted when it holds a
// comma, a double quote, a line break or a blank at either end, and quotes
// doubled inside.
QByteArray CsvBytes(const ReportTable& table);

}  // namespace telvanto
