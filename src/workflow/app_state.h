#pragma once

#include "app/activity_log.h"
#include "app/app_settings.h"
#include "app/local_commands.h"
#include "jobs/job_list_model.h"
#include "jobs/user_directory.h"
#include "platform/ui_seam.h"
#include "transfer/transfer_facade.h"
#include "workflow/connect_session.h"
#include "workflow/permission_record.h"

#include <memory>

namespace telvanto {

// Where the window stands when the program closes: written back to the settings.
struct WindowGeometry {
    int width = 0;
    int height = 0;
    int serverListHeight = 0;
    int localFirstColumn = 0;
    int remoteFirstColumn = 0;
};

// The application's state: owned by main(), handed to the window and to
// every workflow. The log and the transfer facade speak to windows, so they
// come to life when the window attaches its views.
class AppState {
public:
    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Called once by the window when its dialogs exist.
    void AttachViews(MainView& main, BusyView& busy, ProgressView& progress, Dialogs& dialogs);
    // Called by the window before it goes: nothing may speak to it afterwards.
    void DetachViews();
    bool ViewsAttached() const { return m_log != nullptr; }

    AppSettings settings;
    UserDirectory users;
    JobListModel local{LocalListColumns()};
    JobListModel remote{RemoteListColumns()};
    // What Find looked for last, for Find Next.
    JobFinder finder;
    // The connected user's rights, from the last connect.
    PermissionRecord permission;
    // What the connect commands keep between connects.
    ConnectSession connect;

    ActivityLog& Log() { return *m_log; }
    TfrmComFunc& Transfer() { return *m_transfer; }
    // The remote attachment list of the current connect (the facade fills it).
    QList<RemoteAttachmentEntry>& RemoteAttachments() { return m_transfer->RemoteAttachmentList(); }
    JobRules Rules() const { return settings.ToJobRules(); }

    // The sort state of both lists and the window's geometry, into the
    // settings that shutdown writes.
    void CaptureWindowState(const WindowGeometry& g);

private:
    std::unique_ptr<ActivityLog> m_log;
    std::unique_ptr<TfrmComFunc> m_transfer;
};

}  // namespace telvanto
