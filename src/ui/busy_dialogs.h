/*
 * Declares the two progress windows behind the BusyView and ProgressView interfaces used by the
 * transfer code. Each is a Qt dialog that also implements one interface and exposes an onCancel
 * hook, called on every Cancel press. Each also keeps a cancel flag that callers poll. The
 * progress window lets callers clear that flag, while the busy window resets it only when shown
 * again.
 */
#pragma once

#include "platform/ui_seam.h"

#include <QDialog>

#include <functional>

// Forward declarations suffice, because only pointers to these widgets are stored.
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace telvanto {

// "In Progress": the last ten lines of what the program is doing, three
// panels, and Cancel.
class TfrmBusy : public QDialog, public BusyView {
    Q_OBJECT
public:
    explicit TfrmBusy(QWidget* mainWindow);

    void ShowBusy() override;
    void HideBusy() override;
    bool BusyVisible() const override { return isVisible(); }
    void ClearBusyText() override;
    void AddBusyLine(const QString& line) override;
    void ReplaceLastBusyLine(const QString& line) override;
    void SetBusyPanel(int panel, const QString& text) override;
    QString BusyPanelText(int panel) const override;
    bool BusyCancelRequested() const override { return m_cancelRequested; }

    // What Cancel does besides its own texts (interrupting a transfer).
    std::function<void()> onCancel;
    // Returns a copy of the current log, at most ten lines.
    QStringList Lines() const { return m_lines; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Overridden so that Escape cannot close the window while it has lines.
    void reject() override;

private slots:
    void CancelBtnClick();

private:
    void ShowLines();
    QWidget* m_main;
    QPlainTextEdit* Memo1;
    // The three status panels, indexed 0 to 2 by SetBusyPanel.
    QLabel* m_panels[3];
    QPushButton* CancelBtn;
    QStringList m_lines;
    // Presses of Cancel since the last ShowBusy; the fourth hides the window.
    int m_cancelCount = 0;
    bool m_cancelRequested = false;
};

// "Transfer Progress": the file, a bar, the bytes and the file count.
class TfrmProgress : public QDialog, public ProgressView {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent);
    bool ProgressVisible() const override { return isVisible(); }
    void SetProgressLabel(const QString& text) override;
    void ResetAndShowProgress() override;
    void HideProgress() override;
    void RaiseProgress() override;
    void SetProgressFileName(const QString& text) override;
    void SetProgressFileCount(const QString& text) override;
    bool TransferCancelRequested() const override { return m_cancelRequested; }
    // The only way to clear the transfer cancel flag.
    void ClearTransferCancel() override { m_cancelRequested = false; }
    QLabel* lblFileName;
    QProgressBar* ProgressBar1;
    QLabel* lblProgress;
    QLabel* lblFileNum;
    QPushButton* CancelBtn;
    std::function<void()> onCancel;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The empty body means Escape never closes the progress window.
    void reject() override {}

private:
    QWidget* m_main;
    int m_cancelCount = 0;
    bool m_cancelRequested = false;
};

}  // namespace telvanto
