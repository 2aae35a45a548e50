#pragma once

#include <QString>

#include <functional>

namespace telvanto {

class SecretStore;
struct WorkflowContext;

// What the connect commands keep from one connect to the next. It lives in
// the application state and every connect command takes it.
struct ConnectSession {
    // The last step of a connect: status synchronisation with the local
    // jobs, the remote rows' indicators and the status summary. The window
    // sets it to SyncAndSummarize; empty skips the step.
    std::function<void(WorkflowContext&)> syncAndSummarize;
    // The desktop's keyring, where a password typed at Connect may be kept;
    // null (or not usable) when there is none.
    SecretStore* secrets = nullptr;

    // Per connect: " " + type + "," for every job type listed (the record's
    // two digits on the permission path, the plain number on the setting
    // path), shown in the status bar.
    QString grantedTypes;
    // Folders listed from the permission record.
    int permissionFolders = 0;
    // The permissions file could not be read: the program is to close the
    // normal way (see PermissionsResult::kUnreadable).
    bool closeRequested = false;
};

}  // namespace telvanto
