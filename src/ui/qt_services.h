#pragma once

#include "platform/ui_seam.h"

#include <functional>

class QUrl;
class QWidget;

namespace telvanto {

// Message and input boxes as Qt dialogs.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }
    MsgAnswer Message(const QString& text, const QString& caption, MsgIcon icon,
                      MsgButtons buttons) override;
    MsgAnswer MessageWithDefault(const QString& text, const QString& caption, MsgIcon icon,
                                 MsgButtons buttons, MsgAnswer defaultButton) override;
    std::optional<QString> Input(const QString& caption, const QString& prompt,
                                 const QString& def) override;
    std::optional<QString> Password(const QString& caption, const QString& prompt) override;
    std::optional<QString> PasswordToRemember(const QString& caption, const QString& prompt,
                                              bool& remember) override;
    int Choose(const QString& text, const QString& caption, MsgIcon icon,
               const QStringList& buttons) override;

private:
    QWidget* m_parent;
};

// Programs started with an argument list (never through a shell), files and
// addresses opened by the desktop, and the file manager asked to show a file.
// Reports and the help page the desktop cannot open show in the program's
// own windows.
class QtShell : public Shell {
public:
    // How a file or address goes to the desktop.
    using DesktopOpener = std::function<bool(const QUrl& url)>;
    // QDesktopServices::openUrl unless another opener is given.
    explicit QtShell(DesktopOpener opener = {});
    // The window the program's own viewers belong to.
    void SetParent(QWidget* parent) { m_parent = parent; }
    bool StartProgram(const QString& program, const QStringList& args) override;
    bool OpenPath(const QString& pathOrUrl) override;
    bool ShowInFolder(const QString& path) override;
    bool CanOpen(const QString& path) override;
    bool ShowReadOnly(const QString& path) override;

private:
    DesktopOpener m_open;
    QWidget* m_parent = nullptr;
};

}  // namespace telvanto
