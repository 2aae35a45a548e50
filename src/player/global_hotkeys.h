#pragma once

#include "player/player_settings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace telvanto {

// A hotkey as the settings write it ("F9", "Ctrl+Shift+F7"), read into an
// X keysym and modifier mask. Nothing for a text that names no key.
struct HotkeyChord {
    uint32_t keysym = 0;
    uint16_t modifiers = 0;  // X modifier mask: Shift 1, Control 4, Mod1 (Alt) 8, Mod4 (Super) 64
};
std::optional<HotkeyChord> ParseHotkey(const QString& text);
// The trigger text the desktop portal takes for a hotkey ("CTRL+SHIFT+F7").
QString PortalTrigger(const QString& text);

// The player's hotkeys while another window has the focus:
//  - on X11, passive key grabs on the root window through a connection of
//    our own (xcb), so they work whatever toolkit the editor uses;
//  - on Wayland, the XDG desktop portal's GlobalShortcuts where the desktop
//    offers it (the desktop asks the user to confirm and may change the keys);
//  - otherwise only inside the player window, and StatusText says so.
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    explicit GlobalHotkeys(QObject* parent = nullptr);
    ~GlobalHotkeys() override;

    // `keys` indexed by TransportCommand; `enabled` false releases every grab.
    void SetKeys(const QStringList& keys, bool enabled);
    // One line for the player window: where the hotkeys work on this session.
    const QString& StatusText() const { return m_status; }
    // Whether hotkeys reach the player from other windows.
    bool Global() const { return m_global; }

signals:
    void Activated(TransportCommand command);
    void StatusChanged(const QString& text);

private:
    void SetStatus(const QString& text, bool global);
    bool SetUpX11(const QStringList& keys);
    void SetUpPortal(const QStringList& keys);
    void OnX11Events();

    struct X11;
    struct Portal;
    std::unique_ptr<X11> m_x11;
    std::unique_ptr<Portal> m_portal;
    QString m_status;
    bool m_global = false;
};

}  // namespace telvanto
