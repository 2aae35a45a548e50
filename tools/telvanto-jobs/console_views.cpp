/*
 * Shows the program's windows on a terminal. Every view writes to standard error through
 * PrintError or PrintBox, and both pass their text through TerminalText first. ConsoleDialogs
 * answers each question without reading input, prints the answer it chose, and records what was
 * refused or warned of in m_problems. It accepts a certificate question only when the fingerprint
 * on its last lines matches the one given at construction. ConsoleShell prints what it was asked
 * to open or start.
 */
#include "console_views.h"

#include <QCoreApplication>

#include <cstdio>

namespace telvanto {

namespace {

QString IconWord(MsgIcon icon) {
    switch (icon) {
        // Information and None give no word, so BoxText leaves out the parenthesis.
        case MsgIcon::Warning:
            return QStringLiteral("warning");
        case MsgIcon::Error:
            return QStringLiteral("error");
        case MsgIcon::Question:
            return QStringLiteral("question");
        case MsgIcon::Information:
        case MsgIcon::None:
            break;
    }
    return {};
}

// "Telvanto: text", or "Telvanto (warning): text".
QString BoxText(const QString& caption, MsgIcon icon, const QString& text) {
    const QString word = IconWord(icon);
    return caption + (word.isEmpty() ? QString() : QStringLiteral(" (") + word + u')') +
           QStringLiteral(": ") + text;
}

void PrintBox(const QString& text) {
    // Line breaks are kept so a box of several lines prints as several lines, while other control
    // characters are escaped.
    std::fputs(TerminalText(text, true).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The certificate question ends with its fingerprint line, an empty line
// and the question itself. Only those last lines are read: the subject and
// issuer before them come from the server and may hold anything, even a
// line that looks like a fingerprint.
QString OfferedFingerprint(const QString& text) {
    const QStringList lines = text.split(u'\n');
    const qsizetype n = lines.size();
    const QString label = QStringLiteral("SHA-256:  ");
    // The text must end exactly with a fingerprint line, an empty line and the question, or it is
    // not a certificate question.
    if (n < 3 || lines[n - 1] != QLatin1String("Trust this certificate?") ||
        !lines[n - 2].isEmpty() || !lines[n - 3].startsWith(label))
        return {};
    // "SHA-256:  ab:cd" gives "ab:cd", which Choose then normalises.
    return lines[n - 3].mid(label.size());
}

}  // namespace

QString TerminalText(const QString& text, bool keepLineBreaks) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C0 is below 0x20, DEL is 0x7f and C1 is 0x80 to 0x9f; everything else, including
        // characters above 0xff, passes unchanged.
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        if (!control || (keepLineBreaks && u == u'\n')) {
            out += c;
            continue;
        }
        // The code is padded to two hex digits, so ESC (0x1b) becomes \x1b and a tab becomes \x09.
        out += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
    }
    return out;
}

void PrintError(const QString& text) {
    std::fputs(TerminalText(text).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// ---- main window ----

void ConsoleMainView::ProcessEvents() {
    QCoreApplication::processEvents();
}

void ConsoleMainView::SetFtpPanel(int panel, const QString& text) {
    // An empty status is skipped, and a status equal to the last one printed is printed only once.
    if (panel != 2 || text.isEmpty() || text == m_lastStatus) return;
    m_lastStatus = text;
    PrintError(text);
}

void ConsoleMainView::SetLocalPanel(int panel, const QString& text) {
    if (panel == 3 && !text.isEmpty()) PrintError(text);
}

// ---- busy dialog ----

void ConsoleBusyView::ShowBusy() {
    m_visible = true;
    // m_cancel is cleared each time the dialog is shown, but m_quitting is not, so a Quit lasts
    // for the rest of the run.
    m_cancel = false;
    for (QString& p : m_panels) p.clear();
}

void ConsoleBusyView::AddBusyLine(const QString& line) {
    // The dialog's spacing lines say nothing on a terminal.
    if (!line.trimmed().isEmpty()) PrintError(line);
}

void ConsoleBusyView::SetBusyPanel(int panel, const QString& text) {
    // A panel outside 0 to 2 is ignored, and BusyPanelText returns an empty string for it.
    if (panel >= 0 && panel < 3) m_panels[panel] = text;
}

QString ConsoleBusyView::BusyPanelText(int panel) const {
    return panel >= 0 && panel < 3 ? m_panels[panel] : QString();
}

// ---- message boxes ----

ConsoleDialogs::ConsoleDialogs(bool yes, QString trustedFingerprint)
    : m_yes(yes), m_trusted(NormalisedFingerprint(trustedFingerprint)) {}

QString ConsoleDialogs::NormalisedFingerprint(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (c.isDigit() || (c.toUpper() >= u'A' && c.toUpper() <= u'F')) out += c.toUpper();
    return out;
}

MsgAnswer ConsoleDialogs::Message(const QString& text, const QString& caption, MsgIcon icon,
                                  MsgButtons buttons) {
    PrintBox(BoxText(caption, icon, text));
    if (buttons == MsgButtons::Ok) {
        // A box with only OK asks nothing, so it counts as a problem only when its icon is a
        // warning or an error.
        if (icon == MsgIcon::Warning || icon == MsgIcon::Error) m_problems.append(text);
        return MsgAnswer::Ok;
    }
    if (m_yes) {
        // With --yes, OkCancel is answered Ok and every other set of buttons is answered Yes.
        const MsgAnswer answer = buttons == MsgButtons::OkCancel ? MsgAnswer::Ok : MsgAnswer::Yes;
        PrintError(answer == MsgAnswer::Ok ? QStringLiteral("  -> OK (--yes)")
                                           : QStringLiteral("  -> Yes (--yes)"));
        return answer;
    }
    // Cancel wherever there is one: it changes nothing, where No may.
    const MsgAnswer answer = buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
    PrintError(answer == MsgAnswer::No ? QStringLiteral("  -> No (answer Yes with --yes)")
                                       : QStringLiteral("  -> Cancel (answer with --yes)"));
    m_problems.append(QStringLiteral("refused: ") + text);
    return answer;
}

std::optional<QString> ConsoleDialogs::Input(const QString& caption, const QString& prompt,
                                             const QString&) {
    PrintBox(caption + QStringLiteral(": ") + prompt);
    PrintError(QStringLiteral("  -> cancelled (no input on the command line)"));
    // The given default is ignored, and each input box counts as a problem.
    m_problems.append(QStringLiteral("cancelled: ") + prompt);
    return std::nullopt;
}

int ConsoleDialogs::Choose(const QString& text, const QString& caption, MsgIcon icon,
                           const QStringList& buttons) {
    PrintBox(BoxText(caption, icon, text));
    // This is empty unless the text ends like a certificate question, so other choices skip this
    // branch.
    const QString offered = NormalisedFingerprint(OfferedFingerprint(text));
    if (!offered.isEmpty()) {
        // The first button trusts the certificate for this connection only.
        if (!m_trusted.isEmpty() && offered == m_trusted && !buttons.isEmpty()) {
            PrintError(QStringLiteral("  -> ") + buttons.first() +
                       QStringLiteral(" (--trust-cert)"));
            return 0;
        }
        PrintBox(QStringLiteral("  -> refused; to trust this certificate, check its fingerprint "
                                "with the server's administrator and pass\n"
                                "     --trust-cert ") +
                 offered);
        m_problems.append(QStringLiteral("certificate refused: ") + offered);
        // -1 means no button was chosen.
        return -1;
    }
    PrintError(QStringLiteral("  -> closed (no choice on the command line)"));
    m_problems.append(QStringLiteral("refused: ") + text);
    // A choice that is not about a certificate is closed and recorded under its whole text.
    return -1;
}

// ---- shell ----

bool ConsoleShell::StartProgram(const QString& program, const QStringList& args) {
    PrintError(QStringLiteral("not started: ") + program + u' ' + args.join(u' '));
    return true;
}

bool ConsoleShell::OpenPath(const QString& pathOrUrl) {
    PrintError(QStringLiteral("not opened: ") + pathOrUrl);
    return true;
}

bool ConsoleShell::ShowInFolder(const QString& path) {
    PrintError(QStringLiteral("not shown: ") + path);
    return true;
}

}  // namespace telvanto
