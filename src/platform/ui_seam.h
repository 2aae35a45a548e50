#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

// The narrow interfaces through which the logic talks to the windows. The
// windows in src/ui implement them; tests implement them with fakes that
// record every text and answer from a script.

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// Message boxes and input boxes.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The caption of a box that has no caption of its own.
    static QString ProductCaption() { return QStringLiteral("Telvanto"); }
    virtual MsgAnswer Message(const QString& text, const QString& caption, MsgIcon icon,
                              MsgButtons buttons) = 0;
    // The same box with `defaultButton` as the one Enter presses (a question
    // whose safe answer is No); Message leaves the first button the default.
    virtual MsgAnswer MessageWithDefault(const QString& text, const QString& caption, MsgIcon icon,
                                         MsgButtons buttons, MsgAnswer defaultButton) {
        (void)defaultButton;
        return Message(text, caption, icon, buttons);
    }
    // The text entered, or nothing when the box was cancelled.
    virtual std::optional<QString> Input(const QString& caption, const QString& prompt,
                                         const QString& def) = 0;
    // A password, typed into a masked field; nothing when cancelled. A box
    // that cannot mask (a terminal's) asks as Input does.
    virtual std::optional<QString> Password(const QString& caption, const QString& prompt) {
        return Input(caption, prompt, QString());
    }
    // The masked box with a "Remember" check box under the field (offered
    // where a keyring can keep the password); `remember` says whether it was
    // ticked. A box that has no such check box asks as Password does.
    virtual std::optional<QString> PasswordToRemember(const QString& caption, const QString& prompt,
                                                      bool& remember) {
        remember = false;
        return Password(caption, prompt);
    }
    // A box with buttons of its own: the index of the one pressed, -1 when closed.
    virtual int Choose(const QString& text, const QString& caption, MsgIcon icon,
                       const QStringList& buttons) = 0;
};

// The "In Progress" dialog shown while the program works with the lists or the server.
class BusyView {
public:
    virtual ~BusyView() = default;
    virtual void ShowBusy() = 0;
    virtual void HideBusy() = 0;
    virtual bool BusyVisible() const = 0;
    virtual void ClearBusyText() = 0;
    virtual void AddBusyLine(const QString& line) = 0;
    // Replaces the last line of the text (adds one when the text is empty).
    virtual void ReplaceLastBusyLine(const QString& line) = 0;
    virtual void SetBusyPanel(int panel, const QString& text) = 0;
    // Showing the dialog empties its panels, so an empty panel 2 marks the
    // first listing since it was shown.
    virtual QString BusyPanelText(int panel) const = 0;
    // Set by the dialog's Cancel, cleared each time it is shown.
    virtual bool BusyCancelRequested() const = 0;
};

enum class JobListId { Local, Remote };

// What the logic sets on the main window.
class MainView {
public:
    virtual ~MainView() = default;
    // Lets pending window messages run, so the window stays live and Cancel works.
    virtual void ProcessEvents() = 0;
    virtual void SetMainEnabled(bool enabled) = 0;
    // Panels of the FTP status bar at the top (0 list name, 1 connection, 2 last log line).
    virtual void SetFtpPanel(int panel, const QString& text) = 0;
    // Panels of the status bar under the local list (0 jobs, 1 size, 2 length, 3 "FTP:").
    virtual void SetLocalPanel(int panel, const QString& text) = 0;
    // Switches a list to report view and ticks "Report" in its View menu.
    virtual void SetReportView(JobListId list) = 0;
    // How the connection is protected ("🔒 TLS 1.2", "not encrypted"), in a
    // panel of the FTP status bar of its own; empty when disconnected.
    virtual void SetProtectionPanel(const QString& text) { (void)text; }
    // The connect button down (connected) or up, with the menu caption to match.
    virtual void SetConnectState(bool connected) = 0;
    // The transfer bar of the main window (0-100); the progress dialog follows it.
    virtual void SetTransferPercent(int percent) = 0;
};

// The "Transfer Progress" dialog. While it shows, a transfer batch runs:
// commands that would start remote work bring it to the front instead.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual bool ProgressVisible() const = 0;
    virtual void SetProgressLabel(const QString& text) = 0;
    // Before a batch: bars to 0, label empty, shown; after it: hidden.
    virtual void ResetAndShowProgress() = 0;
    virtual void HideProgress() = 0;
    virtual void RaiseProgress() = 0;
    virtual void SetProgressFileName(const QString& text) = 0;
    virtual void SetProgressFileCount(const QString& text) = 0;
    // Set by the dialog's Cancel; the batch that honours it clears it.
    virtual bool TransferCancelRequested() const = 0;
    virtual void ClearTransferCancel() = 0;
};

// Starting programs and opening files, never through a command shell.
class Shell {
public:
    virtual ~Shell() = default;
    virtual bool StartProgram(const QString& program, const QStringList& args) = 0;
    virtual bool OpenPath(const QString& pathOrUrl) = 0;
    virtual bool ShowInFolder(const QString& path) = 0;
    // Whether OpenPath would find an application for this file. Opening is
    // handed to the desktop, which says nothing when it has none.
    virtual bool CanOpen(const QString& path) {
        (void)path;
        return true;
    }
    // Shows a file the program wrote for the user to read (a report, the
    // help page) with the desktop's application for it, or in a window of
    // the program's own when the desktop has none or cannot start it. False
    // only when nothing shows the file.
    virtual bool ShowReadOnly(const QString& path) { return OpenPath(path); }
};

}  // namespace telvanto
