#pragma once

#include "platform/ui_seam.h"

namespace telvanto {

// While a transfer batch runs (its progress dialog shows), commands that
// would start other work only bring that dialog to the front. True when the
// command must stop there.
inline bool CommandGuard(ProgressView& progress) {
    if (!progress.ProgressVisible()) return false;
    progress.RaiseProgress();
    return true;
}

}  // namespace telvanto
