/*
 * Creates and destroys the view-bound log and transfer facade, and copies sort and geometry state
 * into the settings.
 */
#include "app_state.h"

namespace telvanto {

AppState::AppState() = default;

AppState::~AppState() {
    DetachViews();
}

void AppState::AttachViews(MainView& main, BusyView& busy, ProgressView& progress,
                           Dialogs& dialogs) {
    m_log = std::make_unique<ActivityLog>(main, dialogs);
    m_transfer = std::make_unique<TfrmComFunc>(
        settings, *m_log, TransferViews{main, busy, progress, dialogs}, remote, users);
}

void AppState::DetachViews() {
    // The facade was built with a reference to the log, so it goes first.
    m_transfer.reset();
    m_log.reset();
}

void AppState::CaptureWindowState(const WindowGeometry& g) {
    settings.CurSort1 = local.SortColumn();
    // The settings hold these booleans as 1 or 0.
    settings.Ascending1 = local.Ascending() ? 1 : 0;
    settings.CurSort2 = remote.SortColumn();
    settings.Ascending2 = remote.Ascending() ? 1 : 0;
    settings.Height = g.height;
    settings.Width = g.width;
    settings.Splitter = g.serverListHeight;
    settings.List1Col1Width = g.localFirstColumn;
    settings.List2Col1Width = g.remoteFirstColumn;
}

}  // namespace telvanto
