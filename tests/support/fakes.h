#pragma once

#include "platform/ui_seam.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>

namespace telvanto::test {

// A main window that records what the logic set on it.
class FakeMainView : public MainView {
public:
    void ProcessEvents() override {
        ++pumps;
        if (onProcessEvents) onProcessEvents();
    }
    std::function<void()> onProcessEvents;  // what a click during a wait would do
    void SetMainEnabled(bool enabled) override { enabledLog.append(enabled); }
    void SetFtpPanel(int panel, const QString& text) override { ftpPanels[panel] = text; }
    void SetLocalPanel(int panel, const QString& text) override { localPanels[panel] = text; }
    void SetReportView(JobListId list) override { reportViews.append(list); }
    void SetConnectState(bool connected) override { connectStates.append(connected); }
    void SetProtectionPanel(const QString& text) override { protection = text; }
    void SetTransferPercent(int percent) override { percents.append(percent); }

    int pumps = 0;
    QList<bool> enabledLog;
    QMap<int, QString> ftpPanels;
    QMap<int, QString> localPanels;
    QString protection;
    QList<JobListId> reportViews;
    QList<bool> connectStates;
    QList<int> percents;
};

class FakeProgressView : public ProgressView {
public:
    bool ProgressVisible() const override { return visible; }
    void SetProgressLabel(const QString& text) override { labels.append(text); }
    void ResetAndShowProgress() override {
        visible = true;
        ++shows;
    }
    void HideProgress() override { visible = false; }
    void RaiseProgress() override { ++raises; }
    void SetProgressFileName(const QString& text) override { fileNames.append(text); }
    void SetProgressFileCount(const QString& text) override { fileCounts.append(text); }
    bool TransferCancelRequested() const override { return cancelRequested; }
    void ClearTransferCancel() override { cancelRequested = false; }

    bool visible = false;
    bool cancelRequested = false;
    int shows = 0;
    int raises = 0;
    QStringList labels, fileNames, fileCounts;
};

class FakeBusyView : public BusyView {
public:
    void ShowBusy() override {
        visible = true;
        ++shows;
        panels.clear();
        cancelRequested = false;
    }
    void HideBusy() override {
        visible = false;
        lines.clear();
    }
    bool BusyVisible() const override { return visible; }
    void ClearBusyText() override { lines.clear(); }
    void AddBusyLine(const QString& line) override {
        lines.append(line);
        history.append(line);
    }
    void ReplaceLastBusyLine(const QString& line) override {
        if (lines.isEmpty())
            lines.append(line);
        else
            lines.back() = line;
        history.append(line);
    }
    void SetBusyPanel(int panel, const QString& text) override { panels[panel] = text; }
    QString BusyPanelText(int panel) const override { return panels.value(panel); }
    bool BusyCancelRequested() const override { return cancelRequested; }

    bool visible = false;
    bool cancelRequested = false;
    int shows = 0;
    QStringList lines;    // the text as it stands
    QStringList history;  // every line ever added or replaced
    QMap<int, QString> panels;
};

// Message and input boxes answered from a script; every box is recorded.
class FakeDialogs : public Dialogs {
public:
    struct Shown {
        QString text;
        QString caption;
        MsgIcon icon;
        MsgButtons buttons;
        std::optional<MsgAnswer> defaultButton = {};  // when the caller named one
    };
    MsgAnswer MessageWithDefault(const QString& text, const QString& caption, MsgIcon icon,
                                 MsgButtons buttons, MsgAnswer defaultButton) override {
        const MsgAnswer answer = Message(text, caption, icon, buttons);
        shown.back().defaultButton = defaultButton;
        return answer;
    }
    MsgAnswer Message(const QString& text, const QString& caption, MsgIcon icon,
                      MsgButtons buttons) override;
    std::optional<QString> Input(const QString& caption, const QString& prompt,
                                 const QString& def) override;
    // Answered from `inputs` as Input is; recorded apart, as the masked box.
    std::optional<QString> Password(const QString& caption, const QString& prompt) override {
        passwordPrompts.append(caption + u'|' + prompt);
        if (inputs.empty()) return std::nullopt;
        auto a = inputs.front();
        inputs.pop_front();
        return a;
    }
    // The same, with the "Remember" box ticked as `rememberTicks` says (not
    // ticked when empty); recorded in `rememberPrompts` too.
    std::optional<QString> PasswordToRemember(const QString& caption, const QString& prompt,
                                              bool& remember) override {
        rememberPrompts.append(caption + u'|' + prompt);
        remember = !rememberTicks.empty() && rememberTicks.front();
        if (!rememberTicks.empty()) rememberTicks.pop_front();
        return Password(caption, prompt);
    }
    QStringList passwordPrompts;
    QStringList rememberPrompts;
    std::deque<bool> rememberTicks;
    int Choose(const QString& text, const QString& caption, MsgIcon icon,
               const QStringList& buttons) override {
        shown.append({text, caption, icon, MsgButtons::Ok});
        choices.append(buttons);
        if (chosen.empty()) return -1;
        const int c = chosen.front();
        chosen.pop_front();
        return c;
    }
    std::deque<int> chosen;  // next button indices; -1 (closed) when empty
    QList<QStringList> choices;

    std::deque<MsgAnswer> answers;              // next answers; Ok / Yes when empty
    std::deque<std::optional<QString>> inputs;  // next input answers; cancelled when empty
    QList<Shown> shown;
    QStringList prompts;
    QStringList prefills;  // what each input box showed in its field
};

// Records what would have been started or opened.
class FakeShell : public Shell {
public:
    bool StartProgram(const QString& program, const QStringList& args) override {
        started.append(program + u'|' + args.join(u'|'));
        return true;
    }
    bool OpenPath(const QString& pathOrUrl) override {
        opened.append(pathOrUrl);
        return true;
    }
    bool ShowInFolder(const QString& path) override {
        shown.append(path);
        return true;
    }
    bool CanOpen(const QString&) override { return canOpen; }
    bool canOpen = true;  // false: the desktop has no application for any file
    QStringList started, opened, shown;
};

// A temporary folder that is the current directory for the test's lifetime.
class TempCwd {
public:
    TempCwd();
    ~TempCwd();
    QString Path() const { return m_dir.path(); }
    // Writes a file (folders made as needed) and optionally sets its modification time.
    static void Write(const QString& path, const QByteArray& content = {},
                      const QDateTime& modified = {});
    static QByteArray Read(const QString& path);

private:
    QTemporaryDir m_dir;
    QString m_old;
};

}  // namespace telvanto::test
