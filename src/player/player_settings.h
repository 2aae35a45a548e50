#pragma once

#include <QString>
#include <QStringList>

namespace telvanto {

class PerUserStore;

// What a pedal does while it is held.
enum class PedalAction {
    None,
    Rewind,     // cue backwards while held
    Play,       // play while held; letting go pauses (with the automatic rewind)
    Forward,    // cue forwards while held
    PlayPause,  // each press toggles playing
};
QString PedalActionName(PedalAction action);
PedalAction PedalActionFromName(const QString& name, PedalAction def);

// Commands the player's hotkeys give.
enum class TransportCommand { Stop, Play, Rewind, Forward, Slower, Faster };
inline constexpr int kTransportCommandCount = 6;

// The player's own preferences, kept in the per-user store, group "Player"
// (keys below). They are the user's, not the job server's, so they are not
// part of qorv.ini.
struct PlayerOptions {
    double skipSeconds = 3.0;        // "SkipSeconds": skip back/forward, 1-30 s
    double autoRewindSeconds = 1.5;  // "AutoRewind": rewind on every pause, 1-2 s
    int speed = 100;                 // "Speed": last speed, 50-200 %
    int volume = 100;                // "Volume": 0-100 %
    bool stayOnTop = true;           // "StayOnTop": the player window over the editor
    // "UseDesktopPlayer": Play hands a voice file that no dictation player
    // takes to the desktop's default application instead of this player.
    bool useDesktopPlayer = false;
    bool hotkeysEnabled = true;  // "Hotkeys"
    // "HotkeyStop", "HotkeyPlay", "HotkeyRewind", "HotkeyForward",
    // "HotkeySlower", "HotkeyFaster": key names as QKeySequence writes them,
    // indexed by TransportCommand.
    QStringList hotkeys{"F4", "F9", "F7", "F8", "F10", "F11"};
    // "PedalLeft", "PedalMiddle", "PedalRight": "rewind", "play", "forward",
    // "playpause" or "none".
    PedalAction pedals[3] = {PedalAction::Rewind, PedalAction::Play, PedalAction::Forward};
    // "HidPedalIds": USB ids ("vvvv:pppp", blank-separated) of three-pedal HID
    // pedals read from hidraw, for relatives of the VEC pedal with other ids.
    QString hidPedalIds = QStringLiteral("05f3:00ff");
    // "KeyboardPedal": the event device (/dev/input/by-id/...) of a pedal that
    // presents itself as a keyboard; empty for none. It is grabbed, so its
    // keys reach only the player; a real keyboard must never be named here.
    QString keyboardPedal;
    // "KeyboardPedalKeys": the key codes (linux/input-event-codes.h) the
    // keyboard pedal sends for left, middle and right.
    QString keyboardPedalKeys = QStringLiteral("30 48 46");
};

PlayerOptions LoadPlayerOptions(const PerUserStore& store);
bool SavePlayerOptions(PerUserStore& store, const PlayerOptions& options);

}  // namespace telvanto
