#pragma once

#include "reports/report_jobs.h"

#include <QDateTime>
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace telvanto {

// "Custom Report": the search criteria, the statistics options and the
// report format; "Create" writes the custom report or one of the six
// turn-around-time reports and leaves the dialog open for the next one.
// Created for each use. The two statistics boxes are read from "ftp.ini"
// when the dialog shows and written back when it closes.
class TfrmReport : public QDialog {
    Q_OBJECT
public:
    // `now` gives the dialog's dates (today less 30 days, today).
    TfrmReport(ReportEnv env, QWidget* parent = nullptr,
               std::function<QDateTime()> now = &QDateTime::currentDateTime);

    QGroupBox* grpSearch;
    QComboBox* cboAccount;
    QComboBox* cboReportType;
    QLineEdit* edtFirstName;
    QLineEdit* edtLastName;
    QLineEdit* edtMedRecNo;
    QLineEdit* edtPatientNo;
    QComboBox* cboDictPhys;
    QComboBox* cboAttendPhys;
    QLineEdit* edtMisc1;
    QLineEdit* edtMisc2;
    QLineEdit* edtTransInitials;
    QLineEdit* edtJobType;
    QLineEdit* edtFileName;
    QCheckBox* chkGreaterThan;
    QDateEdit* dtpGreaterThan;
    QCheckBox* chkLessThan;
    QDateEdit* dtpLessThan;
    QCheckBox* chkStats;
    QCheckBox* chkSpaces;
    QComboBox* cboFormat;
    QPushButton* btnCreate;
    QPushButton* btnCancel;
    QPushButton* btnClear;
    QPushButton* btnHints;
    QPushButton* btnCsv;

    // The criteria as the form holds them now.
    ReportCriteria Criteria() const;

    // Asks where "Save as CSV..." writes; "" when the user cancelled. A file
    // dialog unless a test sets another.
    std::function<QString()> askCsvPath;

public slots:
    void btnCreateClick();
    void btnClearClick();
    void btnHintsClick();
    void btnCsvClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void UpdateStatisticsBoxes();
    void Run(const QString& csvPath);

    ReportEnv m_env;
    bool m_optionsRead = false;
};

}  // namespace telvanto
