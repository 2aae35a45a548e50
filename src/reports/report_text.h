#pragma once

#include "platform/ui_seam.h"

#include <QByteArray>
#include <QString>

namespace telvanto {

// Helpers shared by the plain-text reports. Report lines are laid out in
// fixed-width fields and end in CR LF, so they line up in any text editor.

// `text` padded with blanks and cut to exactly `width` characters, on the
// left (`left` true, "%-w.ws") or on the right ("%w.ws").
QString FixedField(const QString& text, int width, bool left = true);
// `count` copies of `c` and a CR LF.
QString Rule(int count, char c = '-');

// Writes a report into the data folder under `name`, replacing any earlier
// file (a link in its place is replaced, never followed), and opens it with
// the desktop's text viewer. When the file cannot be made the user sees
// "Error opening file" captioned `errorCaption` and nothing is opened. The
// path written, or "" on failure.
QString WriteAndOpenReport(const QString& name, const QString& text, const QString& errorCaption,
                           Dialogs& dialogs, Shell& shell);

}  // namespace telvanto
