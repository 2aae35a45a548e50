#pragma once

#include "platform/ui_seam.h"

#include <QString>
#include <QStringList>

// The program's windows on a terminal, for telvanto-jobs: what the workflows
// show goes to standard error, questions are answered from the command line
// (Yes with --yes, the refusing answer without it), and nothing is opened.
// Standard output stays free for what the command was asked to print.

namespace telvanto {

// A text as it may be written to a terminal: control characters (C0, DEL and
// the C1 range, which terminals also obey) become \xNN, so names and replies
// from a server cannot drive the terminal. Line breaks are kept when
// `keepLineBreaks` is set, for the messages that have several lines.
QString TerminalText(const QString& text, bool keepLineBreaks = false);
// One line on standard error, made safe for the terminal.
void PrintError(const QString& text);

class ConsoleMainView : public MainView {
public:
    void ProcessEvents() override;
    void SetMainEnabled(bool) override {}
    // Panel 2 carries every log line and status of the FTP work; panel 1
    // repeats the conversation the busy lines show already.
    void SetFtpPanel(int panel, const QString& text) override;
    // Only the "FTP:" panel says something a script wants to know.
    void SetLocalPanel(int panel, const QString& text) override;
    void SetReportView(JobListId) override {}
    void SetConnectState(bool) override {}
    void SetTransferPercent(int) override {}

private:
    QString m_lastStatus;
};

class ConsoleBusyView : public BusyView {
public:
    void ShowBusy() override;
    void HideBusy() override { m_visible = false; }
    bool BusyVisible() const override { return m_visible; }
    void ClearBusyText() override {}
    void AddBusyLine(const QString& line) override;
    // The running counts of a listing: a terminal needs only the first line.
    void ReplaceLastBusyLine(const QString&) override {}
    void SetBusyPanel(int panel, const QString& text) override;
    QString BusyPanelText(int panel) const override;
    bool BusyCancelRequested() const override { return m_cancel || m_quitting; }

    // Ctrl+C or SIGTERM: the work in hand ends as cancelled, and so does any
    // later step, whatever clears the dialog's own flag.
    void Quit() { m_quitting = true; }

private:
    bool m_visible = false;
    bool m_cancel = false;
    bool m_quitting = false;
    QString m_panels[3];
};

class ConsoleProgressView : public ProgressView {
public:
    bool ProgressVisible() const override { return m_visible; }
    // Byte counts many times a second: not for a terminal.
    void SetProgressLabel(const QString&) override {}
    void ResetAndShowProgress() override { m_visible = true; }
    void HideProgress() override { m_visible = false; }
    void RaiseProgress() override {}
    void SetProgressFileName(const QString& text) override { PrintError(text); }
    void SetProgressFileCount(const QString& text) override { PrintError(text); }
    bool TransferCancelRequested() const override { return m_cancel || m_quitting; }
    void ClearTransferCancel() override { m_cancel = false; }

    void Quit() { m_quitting = true; }

private:
    bool m_visible = false;
    bool m_cancel = false;
    bool m_quitting = false;
};

// Message boxes on standard error. Questions are answered Yes (or OK) when
// the user said --yes and refused (No, or Cancel where there is one)
// otherwise; input boxes are cancelled. A server certificate that failed the
// checks is trusted for this run only when its SHA-256 fingerprint is the
// one pinned with --trust-cert: --yes never trusts a certificate, since a
// script that answers every question would otherwise hand its password to
// whoever answers on the server's address.
class ConsoleDialogs : public Dialogs {
public:
    ConsoleDialogs(bool yes, QString trustedFingerprint);

    MsgAnswer Message(const QString& text, const QString& caption, MsgIcon icon,
                      MsgButtons buttons) override;
    std::optional<QString> Input(const QString& caption, const QString& prompt,
                                 const QString& def) override;
    int Choose(const QString& text, const QString& caption, MsgIcon icon,
               const QStringList& buttons) override;

    // What went wrong since the last Reset: questions refused, boxes with a
    // warning or error icon, certificates refused. Empty when nothing did.
    const QStringList& Problems() const { return m_problems; }
    void Reset() { m_problems.clear(); }

    // The fingerprint as compared: hex digits only, upper case.
    static QString NormalisedFingerprint(const QString& text);

private:
    bool m_yes;
    QString m_trusted;
    QStringList m_problems;
};

// Opens nothing and starts nothing: prints what would have been opened.
class ConsoleShell : public Shell {
public:
    bool StartProgram(const QString& program, const QStringList& args) override;
    bool OpenPath(const QString& pathOrUrl) override;
    bool ShowInFolder(const QString& path) override;
};

}  // namespace telvanto
