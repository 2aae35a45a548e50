#pragma once

#include "workflow/connect_session.h"
#include "workflow/workflow_context.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace telvanto {

// New jobs that appeared on the server since the last look, ready to be shown.
struct NewJobNotice {
    int count = 0;
    int statCount = 0;
    // One line per job, STAT jobs first: "STAT  03121234  Dr. Quill  (type1)".
    QStringList lines;
    // "1 new job", "3 new jobs (1 STAT)".
    QString Summary() const;
    // The lines, at most `maxLines`, then "... and N more".
    QString Body(int maxLines = 8) const;
};

// Told when new jobs turn up. The main window implements it with a desktop
// notification (org.freedesktop.Notifications); tests record the notices.
class NewJobNotifier {
public:
    virtual ~NewJobNotifier() = default;
    virtual void NewJobsArrived(const NewJobNotice& notice) = 0;
};

// While connected, lists the user's job-type folders again every few
// minutes so jobs dictated meanwhile show up without a reconnect. It never
// lists while the connection is in use (the facade's Busy()) or while a
// transfer batch or the busy dialog is up: that poll is tried again shortly
// after. New jobs - flag "N" or "S", not in the list before - are selected in
// the remote list (the rest of the user's selection is kept) and reported
// once through the notifier. The status synchronisation is not run: a poll
// renames nothing on the server.
class NewJobPoller : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultMinutes = 5;
    // A poll that found the connection in use is tried again after this.
    static constexpr int kRetryMs = 15000;

    // `session`: the connect commands' session, whose listed folders are polled.
    NewJobPoller(WorkflowContext& ctx, const ConnectSession& session, NewJobNotifier& notifier,
                 QObject* parent = nullptr);
    // 0 switches polling off.
    void SetIntervalMinutes(int minutes);
    // What else makes a poll wait: the window says when a command is running
    // or a question is open (both run the event loop while a command holds
    // rows of the remote list by position).
    void SetInUseCheck(std::function<bool()> check) { m_inUse = std::move(check); }
    int IntervalMinutes() const { return m_minutes; }

    enum class Result { Polled, NotConnected, InUse, NoFolders };
    // One poll now (the timer calls it; so can tests and a "check now").
    Result PollNow();

    // The type folders a connect listed, from its " 1, 3" record ("type1", "type3").
    static QStringList FoldersOf(const QString& grantedTypes);

private:
    void OnTimer();

    WorkflowContext& m_ctx;
    const ConnectSession& m_session;
    NewJobNotifier& m_notifier;
    QTimer m_timer;
    int m_minutes = kDefaultMinutes;
    bool m_polling = false;
    std::function<bool()> m_inUse;
};

}  // namespace telvanto
