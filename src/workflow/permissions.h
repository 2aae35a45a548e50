#pragma once

#include "workflow/workflow_context.h"

#include <QString>

namespace telvanto {

// What LoadPermissions found. The first three are what the rest of the
// connect sequence has always relied on; the last one replaces ending the
// process on the spot, which lost whatever the user had not saved.
struct PermissionsResult {
    // The user's record was found and is now ctx.state.permission.
    static constexpr int kGranted = 0;
    // The file was read but holds no record of this user (or was written
    // under another key word): the permission record is left as it was.
    static constexpr int kDenied = -1;
    // No permissions file could be downloaded: the permission record is
    // emptied and the job-type setting decides the folders.
    static constexpr int kNoFile = -2;
    // The downloaded file cannot be decrypted at all. The user has been told
    // ("Error reading permissions. ..."); the caller ends the connect and
    // closes the program the normal way, so window state and work are saved.
    static constexpr int kUnreadable = -3;
};

// Downloads "enc.prm" from the current remote folder, decrypts it into
// "perm.dat" in the data folder, rebuilds the user directory from it and
// takes the record of `userId` (the five-character transcriptionist ID) as
// the connected user's permissions. Returns one of PermissionsResult.
//
// A file that decrypts but does not end in valid padding is what a wrong key
// word leaves: it is treated as read without a record for the user (denied),
// and the "perm.dat" of the last good connect stays as it was.
int LoadPermissions(WorkflowContext& ctx, const QString& userId);

}  // namespace telvanto
