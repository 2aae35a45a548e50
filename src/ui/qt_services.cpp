/*
 * Carries out dialogs and desktop actions with Qt widgets and the freedesktop services. QtDialogs
 * maps the program's message, button and answer enums onto QMessageBox and QInputDialog, each
 * modal over m_parent. QtShell starts programs detached, turns paths into URLs for an injected
 * opener, asks xdg-mime whether a file type has an application, and falls back to the program's
 * own viewer or to the containing folder.
 */
#include "qt_services.h"

#include "ui/read_only_viewers.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace telvanto {

MsgAnswer QtDialogs::Message(const QString& text, const QString& caption, MsgIcon icon,
                             MsgButtons buttons) {
    // Yes/No forms default to Yes and the rest to Ok: OkCancel defaults to Ok, YesNoCancel to Yes.
    const MsgAnswer first = buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel
                                ? MsgAnswer::Yes
                                : MsgAnswer::Ok;
    return MessageWithDefault(text, caption, icon, buttons, first);
}

MsgAnswer QtDialogs::MessageWithDefault(const QString& text, const QString& caption, MsgIcon icon,
                                        MsgButtons buttons, MsgAnswer defaultButton) {
    QMessageBox box(m_parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
        case MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MsgIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    switch (buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MsgButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    switch (defaultButton) {
        case MsgAnswer::Ok:
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case MsgAnswer::Cancel:
            box.setDefaultButton(QMessageBox::Cancel);
            break;
        case MsgAnswer::Yes:
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case MsgAnswer::No:
            box.setDefaultButton(QMessageBox::No);
            break;
    }
    // Any result other than Yes, No or Cancel is reported as Ok.
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        case QMessageBox::Cancel:
            return MsgAnswer::Cancel;
        default:
            return MsgAnswer::Ok;
    }
}

std::optional<QString> QtDialogs::Input(const QString& caption, const QString& prompt,
                                        const QString& def) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Normal, def, &ok);
    // Cancel gives nullopt, which sets it apart from an accepted empty string.
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> QtDialogs::Password(const QString& caption, const QString& prompt) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> QtDialogs::PasswordToRemember(const QString& caption, const QString& prompt,
                                                     bool& remember) {
    QDialog box(m_parent);
    box.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(prompt, &box));
    auto* field = new QLineEdit(&box);
    field->setObjectName(QStringLiteral("edtPassword"));
    field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto* keep = new QCheckBox(QStringLiteral("Remember"), &box);
    keep->setObjectName(QStringLiteral("chkRemember"));
    layout->addWidget(keep);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    // remember is cleared first, so a cancelled dialog always leaves it false.
    remember = false;
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    remember = keep->isChecked();
    return field->text();
}

int QtDialogs::Choose(const QString& text, const QString& caption, MsgIcon icon,
                      const QStringList& buttons) {
    QMessageBox box(m_parent);
    box.setWindowTitle(caption);
    box.setText(text);
    // Error and None both get the Information icon here.
    box.setIcon(icon == MsgIcon::Warning    ? QMessageBox::Warning
                : icon == MsgIcon::Question ? QMessageBox::Question
                                            : QMessageBox::Information);
    QList<QAbstractButton*> added;
    // Buttons are added in the given order, so the result is the index of the caption clicked. It
    // is -1 when the dialog closes without one of them.
    for (const QString& b : buttons) added.append(box.addButton(b, QMessageBox::ActionRole));
    box.exec();
    return static_cast<int>(added.indexOf(box.clickedButton()));
}

QtShell::QtShell(DesktopOpener opener)
    : m_open(opener ? std::move(opener) : DesktopOpener(&QDesktopServices::openUrl)) {}

bool QtShell::StartProgram(const QString& program, const QStringList& args) {
    // The program runs detached and is not waited for. The result only says whether it started.
    return QProcess::startDetached(program, args);
}

bool QtShell::OpenPath(const QString& pathOrUrl) {
    // A string with "://" is taken as a URL. Anything else is a local path made absolute against
    // the current directory, so "docs/a.rtf" becomes a file URL under it.
    const QUrl url = pathOrUrl.contains(QLatin1String("://"))
                         ? QUrl(pathOrUrl)
                         : QUrl::fromLocalFile(QFileInfo(pathOrUrl).absoluteFilePath());
    return m_open(url);
}

bool QtShell::ShowReadOnly(const QString& path) {
    // The desktop says nothing when it has no application for a file (its
    // opener runs in the background), so it is asked first.
    const QString full = QFileInfo(path).absoluteFilePath();
    if (CanOpen(full) && OpenPath(full)) return true;
    // If no application is registered or opening fails, the file is shown in the program's own
    // read-only viewer.
    return ShowInOwnViewer(full, m_parent);
}

bool QtShell::CanOpen(const QString& path) {
    // The desktop's opener asks xdg-mime which application the file's type
    // has; without the tool the desktop's own opener is trusted.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess query;
    // The query asks for the default application of the file's MIME type, for example
    // "text/plain".
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return true;  // no answer is no proof that nothing is there
    }
    // Empty output means no application is registered for the type.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool QtShell::ShowInFolder(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // File managers that speak the freedesktop interface select the file.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, left empty here.
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    // Without a file manager that answers within 3 s, the containing folder is opened instead,
    // with no file selected.
    return m_open(QUrl::fromLocalFile(QFileInfo(absolute).path()));
}

}  // namespace telvanto
