/*
 * Implements the two progress windows that the transfer code drives through BusyView and
 * ProgressView: a text log with three status panels, and a per-file bar with labels. In both,
 * Cancel sets a flag the running work polls, calls the optional onCancel hook, and hides the
 * window on the fourth press. Each window refuses to close, by title-bar button or Escape, while
 * it still shows something: the busy window while it has lines, the progress window while its bar
 * is above zero.
 */
#include "busy_dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace telvanto {

TfrmBusy::TfrmBusy(QWidget* mainWindow) : QDialog(mainWindow), m_main(mainWindow) {
    setWindowTitle(QStringLiteral("In Progress"));
    setObjectName(QStringLiteral("frmBusy"));
    auto* layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setMinimumSize(360, 150);
    layout->addWidget(Memo1);
    auto* bottom = new QHBoxLayout;
    // Minimum widths of the three panels, left to right.
    const int widths[3] = {120, 120, 50};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setMinimumWidth(widths[i]);
        bottom->addWidget(m_panels[i]);
    }
    bottom->addStretch();
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(CancelBtn);
    layout->addLayout(bottom);
    connect(CancelBtn, &QPushButton::clicked, this, &TfrmBusy::CancelBtnClick);
}

void TfrmBusy::ShowBusy() {
    // Each showing places the window 60 right and 50 down from the main window and starts with
    // empty panels and a fresh cancel state.
    if (m_main) move(m_main->pos() + QPoint(60, 50));
    for (QLabel* p : m_panels) p->clear();
    m_cancelCount = 0;
    m_cancelRequested = false;
    show();
    raise();
}

// Clearing the lines here is what allows the window to be closed again.
void TfrmBusy::HideBusy() {
    hide();
    ClearBusyText();
}

void TfrmBusy::ShowLines() {
    Memo1->setPlainText(m_lines.join(u'\n'));
}

void TfrmBusy::ClearBusyText() {
    m_lines.clear();
    ShowLines();
}

// An eleventh line pushes out the first, so the log never exceeds ten lines.
void TfrmBusy::AddBusyLine(const QString& line) {
    m_lines.append(line);
    while (m_lines.size() > 10) m_lines.removeFirst();  // the memo keeps ten lines
    ShowLines();
}

// With no lines yet, the text is appended, and the log then holds one line.
void TfrmBusy::ReplaceLastBusyLine(const QString& line) {
    if (m_lines.isEmpty())
        m_lines.append(line);
    else
        m_lines.back() = line;
    ShowLines();
}

// Panels are numbered 0 to 2. Other numbers are ignored here, and BusyPanelText returns an empty
// string for them.
void TfrmBusy::SetBusyPanel(int panel, const QString& text) {
    if (panel >= 0 && panel < 3) m_panels[panel]->setText(text);
}

QString TfrmBusy::BusyPanelText(int panel) const {
    return panel >= 0 && panel < 3 ? m_panels[panel]->text() : QString();
}

// Each press adds its own message line and calls onCancel again, and the flag stays set until the
// next ShowBusy. The fourth press hides the window even if the work has not stopped.
void TfrmBusy::CancelBtnClick() {
    AddBusyLine(QStringLiteral("Terminating connection.  Please wait ..."));
    m_cancelRequested = true;
    if (onCancel) onCancel();
    if (++m_cancelCount >= 4) HideBusy();
}

void TfrmBusy::closeEvent(QCloseEvent* event) {
    // Not while it still tells what is going on.
    if (!m_lines.isEmpty())
        event->ignore();
    else
        event->accept();
}

// Escape ends here, and it is ignored while lines remain.
void TfrmBusy::reject() {
    if (m_lines.isEmpty()) QDialog::reject();
}

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent), m_main(parent) {
    setWindowTitle(QStringLiteral("Transfer Progress"));
    setObjectName(QStringLiteral("frmProgress"));
    auto* layout = new QVBoxLayout(this);
    lblFileName = new QLabel(this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    lblProgress = new QLabel(this);
    lblFileNum = new QLabel(this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(lblFileName);
    layout->addWidget(ProgressBar1);
    layout->addWidget(lblProgress);
    layout->addWidget(lblFileNum);
    layout->addWidget(CancelBtn, 0, Qt::AlignRight);
    setMinimumWidth(380);
    // Follows the same cancel pattern as the busy window, with the message going into the
    // file-count label.
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        lblFileNum->setText(QStringLiteral("Canceling.  Please wait ..."));
        m_cancelRequested = true;
        if (onCancel) onCancel();
        if (++m_cancelCount >= 4) HideProgress();
    });
}

void TfrmProgress::SetProgressLabel(const QString& text) {
    lblProgress->setText(text);
}

void TfrmProgress::ResetAndShowProgress() {
    ProgressBar1->setValue(0);
    lblProgress->clear();
    show();
}

void TfrmProgress::RaiseProgress() {
    raise();
    activateWindow();
}

void TfrmProgress::SetProgressFileName(const QString& text) {
    lblFileName->setText(text);
}
void TfrmProgress::SetProgressFileCount(const QString& text) {
    lblFileNum->setText(text);
}

void TfrmProgress::HideProgress() {
    hide();
    ProgressBar1->setValue(0);
}

// The window is offset 70 right and 60 down from its parent. The cancel count resets on every
// showing, but the cancel flag is cleared only through ClearTransferCancel.
void TfrmProgress::showEvent(QShowEvent* event) {
    if (m_main) move(m_main->pos() + QPoint(70, 60));
    m_cancelCount = 0;
    QDialog::showEvent(event);
}

// Setting the bar back to 0 after accepting means the next showing starts from an empty bar.
void TfrmProgress::closeEvent(QCloseEvent* event) {
    // Not while a transfer shows progress.
    if (ProgressBar1->value() > 0) {
        event->ignore();
        return;
    }
    event->accept();
    ProgressBar1->setValue(0);
}

}  // namespace telvanto
