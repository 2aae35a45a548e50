/*
 * Shows a file read-only in a window of the program's own. The file's MIME type picks the viewer:
 * an HTML page goes to a QTextBrowser viewer and anything else to a plain-text report viewer.
 * ShowInOwnViewer makes the path absolute and hands it to Show. Show looks for a top-level viewer
 * of that type already tagged with the path, reuses it or makes a new owned window, and calls
 * Load. A failed Load deletes only a window this call made. The report viewer keeps the bytes it
 * read, which Save As writes through QSaveFile; Print and Save As ask through replaceable
 * std::function choosers.
 */
#include "read_only_viewers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace telvanto {

namespace {

// A window of its own that goes with `parent` (closed with the main window,
// so a report left open never keeps the program running).
void MakeOwnWindow(QWidget* window, QWidget* parent) {
    // Qt::Window keeps the widget a separate top-level window although it has a parent; without
    // that flag it would be drawn inside the parent.
    window->setParent(parent, Qt::Window);
    // Closing frees the widget, so a closed viewer leaves topLevelWidgets() and ViewerShowing
    // cannot find it again.
    window->setAttribute(Qt::WA_DeleteOnClose);
}

// Only a widget of exactly this viewer type whose "shownPath" equals `path` counts.
// ShowInOwnViewer passes absolute paths, so "a.txt" and "./a.txt" find the same window.
template <typename Viewer>
Viewer* ViewerShowing(const QString& path) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* viewer = qobject_cast<Viewer*>(w);
            viewer && viewer->property("shownPath").toString() == path)
            return viewer;
    return nullptr;
}

// Reuses the window already showing `path` or makes one, loads the file into it and brings it to
// the front.
template <typename Viewer>
bool Show(const QString& path, QWidget* parent) {
    Viewer* viewer = ViewerShowing<Viewer>(path);
    // Records whether this call made the window, so that a failed Load deletes only a fresh
    // window; an existing one is left open and is not raised.
    const bool made = viewer == nullptr;
    if (made) {
        viewer = new Viewer;
        MakeOwnWindow(viewer, parent);
    }
    if (!viewer->Load(path)) {
        if (made) delete viewer;
        return false;
    }
    // The tag is set only after a successful Load, so a window never carries the path of a file it
    // could not read.
    viewer->setProperty("shownPath", path);
    viewer->show();
    // raise() and activateWindow() bring a reused window, possibly behind the main window, to the
    // front.
    viewer->raise();
    viewer->activateWindow();
    return true;
}

}  // namespace

ReportViewer::ReportViewer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReportViewer"));
    resize(820, 600);
    auto* layout = new QVBoxLayout(this);
    txtReport = new QPlainTextEdit(this);
    txtReport->setObjectName(QStringLiteral("txtReport"));
    txtReport->setReadOnly(true);
    // The reports' columns line up only in a fixed-width font and unwrapped.
    txtReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(txtReport, 1);
    auto* buttons = new QHBoxLayout;
    btnSaveAs = new QPushButton(QStringLiteral("&Save As..."), this);
    btnPrint = new QPushButton(QStringLiteral("&Print..."), this);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    buttons->addWidget(btnSaveAs);
    buttons->addWidget(btnPrint);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnSaveAs, &QPushButton::clicked, this, &ReportViewer::btnSaveAsClick);
    connect(btnPrint, &QPushButton::clicked, this, &ReportViewer::btnPrintClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    askSavePath = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), suggested);
    };
    // The defaults capture `this` so that both dialogs are parented to this viewer; tests replace
    // them.
    choosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
}

bool ReportViewer::Load(const QString& path) {
    QFile file(path);
    // The whole file is read before anything in the window changes, so an open or read error
    // leaves m_path, m_bytes and the shown text as they were.
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure; only the device error tells a partial
    // read apart.
    if (file.error() != QFileDevice::NoError) return false;
    m_path = path;
    // m_bytes keeps the file exactly as read, CR LF included, for Save As; only the displayed copy
    // is converted.
    m_bytes = std::move(bytes);
    // The reports end their lines in CR LF; the editor wants LF alone.
    QString text = QString::fromUtf8(m_bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    txtReport->setPlainText(text);
    setWindowTitle(QFileInfo(path).fileName());
    return true;
}

void ReportViewer::btnSaveAsClick() {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no documents location on this platform the home folder is used; the suggestion is that
    // folder plus the loaded file's name.
    if (start.isEmpty()) start = QDir::homePath();
    const QString target = askSavePath(start + u'/' + QFileInfo(m_path).fileName());
    if (target.isEmpty()) return;
    // Written as a whole or not at all: an earlier file of that name stays
    // as it was when the copy fails.
    QSaveFile out(target);
    // Short-circuiting skips the rest after any failure: a failed open writes nothing, and a short
    // write skips commit(), so QSaveFile drops its temporary file.
    const bool saved =
        out.open(QIODevice::WriteOnly) && out.write(m_bytes) == m_bytes.size() && out.commit();
    if (!saved)
        QMessageBox::warning(this, QStringLiteral("Save As"),
                             QStringLiteral("The report could not be saved as %1:\n%2")
                                 .arg(QDir::toNativeSeparators(target), out.errorString()));
}

void ReportViewer::btnPrintClick() {
    QPrinter printer;
    // The print job is named after the report's file.
    printer.setDocName(QFileInfo(m_path).fileName());
    if (!choosePrinter(printer)) return;
    // The displayed text is what gets printed, with LF line ends.
    txtReport->print(&printer);
}

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HelpViewer"));
    resize(820, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    // Addresses outside the page go to the desktop; the page's own anchors stay here.
    Browser->setOpenExternalLinks(true);
    layout->addWidget(Browser);
}

bool HelpViewer::Load(const QString& path) {
    if (!QFileInfo(path).isReadable()) return false;
    // An absolute file URL lets links that are relative to the page resolve against the page's own
    // folder.
    Browser->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    // A page that loads to an empty document counts as unreadable.
    if (Browser->document()->isEmpty()) return false;
    const QString title = Browser->documentTitle();
    // The page's title is used when it has one; otherwise the file name.
    setWindowTitle(title.isEmpty() ? QFileInfo(path).fileName() : title);
    return true;
}

bool ShowInOwnViewer(const QString& path, QWidget* parent) {
    // Made absolute so the viewer lookup compares the same form of path that Show stored.
    const QString full = QFileInfo(path).absoluteFilePath();
    // The MIME type is taken from the file name and content; any type that is or inherits
    // text/html opens as a page.
    if (QMimeDatabase().mimeTypeForFile(full).inherits(QStringLiteral("text/html")))
        return Show<HelpViewer>(full, parent);
    return Show<ReportViewer>(full, parent);
}

}  // namespace telvanto
