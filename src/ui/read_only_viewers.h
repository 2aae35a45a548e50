#pragma once

#include <QByteArray>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QTextBrowser;

namespace telvanto {

// A report in the program's own window, for a desktop that has no text
// editor for it: the text read-only in a fixed-width font (the reports are
// laid out in columns), with Save As and Print. The window keeps the bytes
// it read, so a report written again meanwhile changes neither what it shows
// nor what Save As writes until it is loaded again.
class ReportViewer : public QWidget {
    Q_OBJECT
public:
    explicit ReportViewer(QWidget* parent = nullptr);

    // Reads the file; false (and the window unchanged) when it cannot be read.
    bool Load(const QString& path);
    const QString& Path() const { return m_path; }

    QPlainTextEdit* txtReport;
    QPushButton* btnSaveAs;
    QPushButton* btnPrint;
    QPushButton* btnClose;

    // Where Save As writes, "" when the user cancelled; a file dialog unless
    // a test sets another.
    std::function<QString(const QString& suggested)> askSavePath;
    // Sets the printer up for Print, false when the user cancelled; the
    // print dialog unless a test sets another.
    std::function<bool(QPrinter& printer)> choosePrinter;

public slots:
    void btnSaveAsClick();
    void btnPrintClick();

private:
    QString m_path;
    QByteArray m_bytes;
};

// The help page in the program's own browser, for a desktop without one.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    // Shows the page; false when it cannot be read.
    bool Load(const QString& path);

    QTextBrowser* Browser;
};

// Shows `path` in the program's own window: an HTML page in a HelpViewer,
// any other file as a report. A window that already shows the file loads it
// again and comes to the front. The window belongs to `parent` (none: a
// window of its own). False when the file cannot be read.
bool ShowInOwnViewer(const QString& path, QWidget* parent);

}  // namespace telvanto
