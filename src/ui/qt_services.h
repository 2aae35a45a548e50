#pragma once

#include "platform/ui_seam.h"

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
class QtShell : public Shell {
public:
    bool StartProgram(const QString& program, const QStringList& args) override;
    bool OpenPath(const QString& pathOrUrl) override;
    bool ShowInFolder(const QString& path) override;
    bool CanOpen(const QString& path) override;
};

}  // namespace telvanto
