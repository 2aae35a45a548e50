/*
 * Reads and writes the player's preferences as strings in the per-user store, all under one group.
 * Loading starts from a default PlayerOptions and replaces a field only when its stored text
 * parses, clamping numbers into range, so a missing or damaged entry keeps the built-in default.
 * Pedal actions are stored as lowercase names, which PedalActionName and PedalActionFromName turn
 * into the enum and back. Saving writes every key and reports whether all of the writes succeeded.
 */
#include "player/player_settings.h"

#include "platform/per_user_store.h"

#include <algorithm>

namespace telvanto {

namespace {

const QString kGroup = QStringLiteral("Player");
// Indexed by TransportCommand, so the order must follow that enum: entry i is the key of
// hotkeys[i].
const char* const kHotkeyKeys[kTransportCommandCount] = {
    "HotkeyStop", "HotkeyPlay", "HotkeyRewind", "HotkeyForward", "HotkeySlower", "HotkeyFaster"};
const char* const kPedalKeys[3] = {"PedalLeft", "PedalMiddle", "PedalRight"};

// Text that does not parse, including an absent key, gives def; a value that parses is clamped, so
// "45" for SkipSeconds reads as 30 and "abc" as 3.
double ReadDouble(const PerUserStore& store, const char* key, double def, double lo, double hi) {
    bool ok = false;
    const double v = store.ReadString(kGroup, QLatin1String(key)).toDouble(&ok);
    return ok ? std::clamp(v, lo, hi) : def;
}

int ReadInt(const PerUserStore& store, const char* key, int def, int lo, int hi) {
    bool ok = false;
    const int v = store.ReadString(kGroup, QLatin1String(key)).toInt(&ok);
    return ok ? std::clamp(v, lo, hi) : def;
}

// Empty text counts as absent and gives def; any other text except "0" counts as true, which
// matches the "1"/"0" that SavePlayerOptions writes.
bool ReadBool(const PerUserStore& store, const char* key, bool def) {
    const QString v = store.ReadString(kGroup, QLatin1String(key));
    return v.isEmpty() ? def : v != QLatin1String("0");
}

}  // namespace

QString PedalActionName(PedalAction action) {
    switch (action) {
        case PedalAction::Rewind:
            return QStringLiteral("rewind");
        case PedalAction::Play:
            return QStringLiteral("play");
        case PedalAction::Forward:
            return QStringLiteral("forward");
        case PedalAction::PlayPause:
            return QStringLiteral("playpause");
        // None, and any value outside the enum, both fall through to "none".
        case PedalAction::None:
            break;
    }
    return QStringLiteral("none");
}

PedalAction PedalActionFromName(const QString& name, PedalAction def) {
    for (PedalAction a : {PedalAction::None, PedalAction::Rewind, PedalAction::Play,
                          PedalAction::Forward, PedalAction::PlayPause})
        if (name.trimmed().compare(PedalActionName(a), Qt::CaseInsensitive) == 0) return a;
    return def;
}

PlayerOptions LoadPlayerOptions(const PerUserStore& store) {
    PlayerOptions o;
    o.skipSeconds = ReadDouble(store, "SkipSeconds", o.skipSeconds, 1, 30);
    o.autoRewindSeconds = ReadDouble(store, "AutoRewind", o.autoRewindSeconds, 1, 2);
    o.speed = ReadInt(store, "Speed", o.speed, 50, 200);
    o.volume = ReadInt(store, "Volume", o.volume, 0, 100);
    o.stayOnTop = ReadBool(store, "StayOnTop", o.stayOnTop);
    o.useDesktopPlayer = ReadBool(store, "UseDesktopPlayer", o.useDesktopPlayer);
    o.hotkeysEnabled = ReadBool(store, "Hotkeys", o.hotkeysEnabled);
    for (int i = 0; i < kTransportCommandCount; ++i)
        o.hotkeys[i] = store.ReadString(kGroup, QLatin1String(kHotkeyKeys[i]), o.hotkeys[i]);
    for (int i = 0; i < 3; ++i)
        o.pedals[i] = PedalActionFromName(store.ReadString(kGroup, QLatin1String(kPedalKeys[i])),
                                          o.pedals[i]);
    o.hidPedalIds = store.ReadString(kGroup, QStringLiteral("HidPedalIds"), o.hidPedalIds);
    o.keyboardPedal = store.ReadString(kGroup, QStringLiteral("KeyboardPedal"), o.keyboardPedal);
    o.keyboardPedalKeys =
        store.ReadString(kGroup, QStringLiteral("KeyboardPedalKeys"), o.keyboardPedalKeys);
    return o;
}

bool SavePlayerOptions(PerUserStore& store, const PlayerOptions& o) {
    bool ok = true;
    // The write comes before && ok so that one failed key does not short-circuit the rest: every
    // key is still written, and ok only records the failure.
    auto put = [&](const char* key, const QString& value) {
        ok = store.WriteString(kGroup, QLatin1String(key), value) && ok;
    };
    put("SkipSeconds", QString::number(o.skipSeconds));
    put("AutoRewind", QString::number(o.autoRewindSeconds));
    put("Speed", QString::number(o.speed));
    put("Volume", QString::number(o.volume));
    put("StayOnTop", o.stayOnTop ? QStringLiteral("1") : QStringLiteral("0"));
    put("UseDesktopPlayer", o.useDesktopPlayer ? QStringLiteral("1") : QStringLiteral("0"));
    put("Hotkeys", o.hotkeysEnabled ? QStringLiteral("1") : QStringLiteral("0"));
    // QStringList::value gives an empty string for an index past the end, so a short hotkey list
    // saves blanks instead of reading out of range.
    for (int i = 0; i < kTransportCommandCount; ++i) put(kHotkeyKeys[i], o.hotkeys.value(i));
    for (int i = 0; i < 3; ++i) put(kPedalKeys[i], PedalActionName(o.pedals[i]));
    put("HidPedalIds", o.hidPedalIds);
    put("KeyboardPedal", o.keyboardPedal);
    put("KeyboardPedalKeys", o.keyboardPedalKeys);
    return ok;
}

}  // namespace telvanto
