#pragma once

#include "jobs/job_list_model.h"
#include "jobs/job_rules.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace telvanto {

// The search criteria of the custom and turn-around-time reports. Texts are
// kept as entered; Normalised() gives what is compared.
struct ReportCriteria {
    QString account;
    QString reportType;  // a template name without its extension, as headers store it
    QString firstName;
    QString lastName;
    QString medRecNo;
    QString patientNo;
    QString dictatingPhysician;
    QString attendingPhysician;
    QString miscField1;
    QString miscField2;
    QString transInitials;
    QString jobType;
    QString fileNameContains;
    // "Greater Than" and "Less Than" of "Dictate Date:"; nothing when unchecked.
    std::optional<QDateTime> after;
    std::optional<QDateTime> before;

    // Each text cut to its field's length, trimmed and lower-cased.
    ReportCriteria Normalised() const;
    // Whether a local row passes the texts (each non-empty criterion the start
    // of the row's lower-cased value cut to the same length; the file name
    // text anywhere in the lower-case name). The criteria must be normalised.
    bool MatchesTexts(const JobRow& row) const;
    // Whether a Date Modified passes the checked dates.
    bool MatchesDate(const QDateTime& modified) const;
    bool HasDates() const { return after.has_value() || before.has_value(); }
};

// The Date Modified of a row as a date-time; invalid when its text does not
// read as one.
QDateTime RowModified(const JobRow& row);

// A row's Size or Length column read as its number (the text without its
// unit, "KB" or "min"); nothing when that is not a number.
std::optional<double> RowSizeKB(const JobRow& row);
std::optional<double> RowLengthMinutes(const JobRow& row);

// Minutes of dictation of a row as the reports count them: the Size number
// divided by the per-minute size of the name's format; 0 when that setting
// is not positive.
double ReportMinutes(const JobRow& row, double sizeKB, const JobRules& rules);

// Writes one line to the activity log (a job the report had to leave out).
using ReportLog = std::function<void(const QString&)>;

}  // namespace telvanto
