/*
 * Name checks shared by the workflows. A type folder is "type" followed by at least one digit, and
 * a job name must pass the listing's check and hold no wildcard.
 */
#include "job_paths.h"

#include "transfer/remote_listing.h"

namespace telvanto {

// Five characters at the least, so plain "type" with no number is refused.
bool IsTypeFolder(const QString& name) {
    if (name.size() < 5 || !name.startsWith(QLatin1String("type"), Qt::CaseInsensitive))
        return false;
    for (qsizetype i = 4; i < name.size(); ++i)
        if (!name[i].isDigit()) return false;
    return true;
}

bool SafeJobName(const QString& name) {
    return !name.isEmpty() && !UnsafeRemoteName(name) && !name.contains(u'*') &&
           !name.contains(u'?');
}

}  // namespace telvanto
