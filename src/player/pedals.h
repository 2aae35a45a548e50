#pragma once

#include "player/player_settings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace telvanto {

class PlayerController;

// Foot pedals. Two kinds are read, both straight from the kernel so they work
// whichever window has the focus:
//  - three-pedal HID pedals (VEC / Infinity IN-USB-1, -2, -3, USB id
//    05f3:00ff, and relatives with the same report) through /dev/hidraw*;
//  - pedals that present themselves as keyboards, through the event device
//    the user names; it is grabbed, so their keys type nothing elsewhere.
// Both need read access to the device node; packaging/udev gives it to the
// user at the desk.

enum Pedal { kLeftPedal = 0, kMiddlePedal = 1, kRightPedal = 2 };
using PedalMask = uint8_t;  // bit n set: pedal n is down

// Where a HID pedal's report says which pedals are down: the byte and the
// bit of each pedal.
struct PedalLayout {
    int byte = 0;
    uint8_t bits[3] = {0x01, 0x02, 0x04};
};

// The pedals a HID report has down; nothing for a report too short to say.
std::optional<PedalMask> DecodePedalReport(const QByteArray& report, const PedalLayout& layout);

struct PedalChange {
    int pedal;
    bool down;
};
// Presses and releases between the last state and `now`, left to right.
std::vector<PedalChange> DiffPedals(PedalMask before, PedalMask now);

// One USB id "vvvv:pppp".
struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool operator==(const UsbId&) const = default;
};
// The ids in a blank- or comma-separated list; malformed entries are left out.
QList<UsbId> ParseUsbIds(const QString& text);

struct HidrawDevice {
    QString node;  // "/dev/hidraw3"
    UsbId id;
};
// The hidraw devices whose USB id is in `ids`, from the sysfs tree at `sysRoot`.
QList<HidrawDevice> FindHidrawPedals(const QList<UsbId>& ids,
                                     const QString& sysRoot = QStringLiteral("/sys"));

// The key codes a keyboard pedal sends for left, middle and right, from the
// setting; missing ones are 0 (no key).
std::vector<int> ParseKeyCodes(const QString& text);
// What a stream of Linux input events (struct input_event) does to the
// pedals: key codes found in `keys` press and release their pedal; key
// repeats and everything else are ignored. Bytes of an unfinished event stay
// in `pending` for the next read.
std::vector<PedalChange> DecodeKeyEvents(QByteArray& pending, const std::vector<int>& keys);

// Reads one pedal device (hidraw or evdev) and reports its changes.
class PedalDevice : public QObject {
    Q_OBJECT
public:
    enum class Kind { Hid, Keyboard };
    PedalDevice(Kind kind, QObject* parent = nullptr) : QObject(parent), m_kind(kind) {}
    ~PedalDevice() override;

    // Opens the node; false with ErrorText() when it cannot be read.
    bool Open(const QString& node);
    // Reads an already open descriptor (tests hand in one end of a socket pair).
    void Adopt(int fd, const QString& name);
    void SetLayout(const PedalLayout& layout) { m_layout = layout; }
    void SetKeys(std::vector<int> keys) { m_keys = std::move(keys); }
    const QString& Node() const { return m_node; }
    const QString& ErrorText() const { return m_error; }
    bool IsOpen() const { return m_fd >= 0; }

signals:
    void Changed(int pedal, bool down);
    void Lost();  // unplugged or failed: the device is closed

private:
    void Read();
    void Close();

    Kind m_kind;
    int m_fd = -1;
    QString m_node;
    QString m_error;
    PedalLayout m_layout;
    std::vector<int> m_keys;
    PedalMask m_state = 0;
    QByteArray m_pending;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Finds the pedals the options name, keeps looking for them while none is
// plugged in, and turns their presses into the player's pedal actions.
class PedalManager : public QObject {
    Q_OBJECT
public:
    explicit PedalManager(PlayerController& player, QObject* parent = nullptr);
    ~PedalManager() override;
    void SetOptions(const PlayerOptions& options);
    // Looks for pedals now (a timer does it every few seconds).
    void Rescan();
    // One line for the player window: which pedal is in use, or why none is.
    const QString& StatusText() const { return m_status; }
    // Feeds a pedal change as if a device had sent it.
    void Apply(int pedal, bool down);

signals:
    void StatusChanged(const QString& text);

private:
    void SetStatus(const QString& text);

    PlayerController& m_player;
    PlayerOptions m_options;
    std::vector<std::unique_ptr<PedalDevice>> m_devices;
    QTimer m_rescan;
    QString m_status;
};

}  // namespace telvanto
