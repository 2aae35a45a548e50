#pragma once

#include <QString>

namespace telvanto {

// The settings that the job rules depend on: extension lists, per-minute
// sizes, the age filter and the server host. The application fills it from
// its settings record.
struct JobRules {
    QString voiceExts = QStringLiteral(".wav.vox.dss.ds2.mp3.msv.dvf.m4a.mp4.mpg.wma");
    QString addlExt1 = QStringLiteral(".aif");
    QString addlExt2 = QStringLiteral(".wma");
    QString docExts = QStringLiteral(".doc.doc_.wpd.wpd_.docx.docx_");
    int wavSize = 60;
    int dssSize = 102;
    int mp3Size = 350;
    int voxSize = 180;
    int filterDays = 120;
    QString host;
    // A piece of one customer's host name: on that server a job's identity
    // ends at the transcriptionist ID (the tail of the name is not compared).
    QString shortKeyHostFragment = QStringLiteral(".shortkey.");

    bool ShortKeys() const {
        return !shortKeyHostFragment.isEmpty() &&
               host.toLower().contains(shortKeyHostFragment.toLower());
    }
};

}  // namespace telvanto
