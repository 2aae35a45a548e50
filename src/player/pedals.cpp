/*
 * Reads foot pedals straight from kernel device nodes and turns their presses and releases into
 * player actions. Free functions do the pure work: decoding a HID report into a pedal mask,
 * diffing masks, parsing the id and key-code settings, decoding input_event records and finding
 * hidraw nodes in sysfs. PedalDevice owns one nonblocking descriptor, reads it whenever a
 * QSocketNotifier fires, keeps the current mask in m_state and emits Changed for each pedal that
 * moves. PedalManager rebuilds its device list from the options, rescans on a timer, and hands
 * each change to PlayerController as the pedal's configured action.
 */
#include "player/pedals.h"

#include "player/player_controller.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace telvanto {

namespace {

// A HID report is at most 64 bytes on a full-speed device; a read gives one.
constexpr int kMaxReport = 64;
// Interval of PedalManager's rescan timer, which drops lost devices and opens newly present ones.
constexpr int kRescanMs = 3000;

QString ErrnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

// Only the byte at layout.byte is read; a pedal is down when its bits are set there. With the
// default layout, byte 0x05 gives mask 0b101: left and right down. A negative index or a report
// ending before that byte gives nothing.
std::optional<PedalMask> DecodePedalReport(const QByteArray& report, const PedalLayout& layout) {
    if (layout.byte < 0 || report.size() <= layout.byte) return std::nullopt;
    const uint8_t b = uint8_t(report[layout.byte]);
    PedalMask mask = 0;
    for (int p = 0; p < 3; ++p)
        if (b & layout.bits[p]) mask |= PedalMask(1u << p);
    return mask;
}

// Bits 0 to 2 are compared in order, so changes come out left, middle, right. Example: before
// 0b011, now 0b110 gives left up, then right down.
std::vector<PedalChange> DiffPedals(PedalMask before, PedalMask now) {
    std::vector<PedalChange> changes;
    for (int p = 0; p < 3; ++p) {
        const bool was = before & (1u << p);
        const bool is = now & (1u << p);
        if (was != is) changes.push_back({p, is});
    }
    return changes;
}

// Parts must be exactly four hex digits, a colon and four hex digits. "05f3:00ff, 0x1:2" yields
// the single id 05f3:00ff. Duplicates are kept.
QList<UsbId> ParseUsbIds(const QString& text) {
    static const QRegularExpression kId(QStringLiteral("^([0-9a-fA-F]{4}):([0-9a-fA-F]{4})$"));
    QList<UsbId> ids;
    for (const QString& part :
         text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        const auto m = kId.match(part);
        if (!m.hasMatch()) continue;
        ids.append({uint16_t(m.captured(1).toUInt(nullptr, 16)),
                    uint16_t(m.captured(2).toUInt(nullptr, 16))});
    }
    return ids;
}

// Entries whose uevent cannot be opened or has no HID_ID line are skipped silently. The node path
// is always /dev/ plus the entry name, whatever sysRoot is.
QList<HidrawDevice> FindHidrawPedals(const QList<UsbId>& ids, const QString& sysRoot) {
    QList<HidrawDevice> found;
    const QDir dir(sysRoot + QStringLiteral("/class/hidraw"));
    const QStringList names =
        dir.entryList(QStringList{QStringLiteral("hidraw*")},
                      QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    static const QRegularExpression kHidId(
        QStringLiteral("^HID_ID=([0-9A-Fa-f]+):([0-9A-Fa-f]+):([0-9A-Fa-f]+)$"),
        QRegularExpression::MultilineOption);
    for (const QString& name : names) {
        QFile uevent(dir.filePath(name + QStringLiteral("/device/uevent")));
        if (!uevent.open(QIODevice::ReadOnly)) continue;
        const auto m = kHidId.match(QString::fromLatin1(uevent.read(4096)));
        if (!m.hasMatch()) continue;
        // Capture 1, the bus type, is ignored. "HID_ID=0003:000005F3:000000FF" gives vendor 05f3
        // and product 00ff.
        const UsbId id{uint16_t(m.captured(2).toUInt(nullptr, 16)),
                       uint16_t(m.captured(3).toUInt(nullptr, 16))};
        if (ids.contains(id)) found.append({QStringLiteral("/dev/") + name, id});
    }
    return found;
}

// Always three slots. A bad or out-of-range entry leaves only its own slot 0 without shifting the
// rest: "30 x 48" gives {30, 0, 48}. Entries past the third are ignored.
std::vector<int> ParseKeyCodes(const QString& text) {
    std::vector<int> keys(3, 0);
    const QStringList parts =
        text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int code = parts[i].toInt(&ok);
        if (ok && code > 0 && code < KEY_CNT) keys[size_t(i)] = code;
    }
    return keys;
}

// Each record is copied out with memcpy because the byte array need not be aligned for the struct.
// A key listed in two slots moves both pedals; slots holding 0 never match. Any value other than 2
// counts, 0 as a release and the rest as a press.
std::vector<PedalChange> DecodeKeyEvents(QByteArray& pending, const std::vector<int>& keys) {
    std::vector<PedalChange> changes;
    constexpr qsizetype kSize = sizeof(input_event);
    qsizetype at = 0;
    for (; at + kSize <= pending.size(); at += kSize) {
        input_event ev{};
        std::memcpy(&ev, pending.constData() + at, sizeof ev);
        if (ev.type != EV_KEY || ev.value == 2) continue;  // 2: key repeat
        for (size_t p = 0; p < keys.size() && p < 3; ++p)
            if (keys[p] != 0 && keys[p] == ev.code) changes.push_back({int(p), ev.value != 0});
    }
    pending.remove(0, at);
    return changes;
}

PedalDevice::~PedalDevice() {
    Close();
}

// m_node is set before the open, so after a failure Node() and ErrorText() describe the failed
// attempt. Nonblocking lets Read drain until EAGAIN.
bool PedalDevice::Open(const QString& node) {
    Close();
    m_node = node;
    const QByteArray path = QFile::encodeName(node);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = ErrnoText(errno);
        return false;
    }
    // EVIOCGRAB gives this descriptor the device's events alone; if the grab fails, the open
    // fails.
    if (m_kind == Kind::Keyboard && ::ioctl(fd, EVIOCGRAB, 1) != 0) {
        // Without the grab every press would also type into the focused window.
        m_error =
            QStringLiteral("cannot take the device for the player alone: ") + ErrnoText(errno);
        ::close(fd);
        return false;
    }
    Adopt(fd, node);
    return true;
}

// The notifier calls Read whenever fd is readable; from here on Close owns and closes fd.
void PedalDevice::Adopt(int fd, const QString& name) {
    Close();
    m_fd = fd;
    m_node = name;
    m_error.clear();
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PedalDevice::Read);
}

// The notifier goes first so it never watches a closed descriptor. Half-received event bytes are
// dropped because the next stream starts fresh.
void PedalDevice::Close() {
    m_notifier.reset();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
    // A pedal held down when the device went away must not stay held.
    const PedalMask was = m_state;
    m_state = 0;
    for (const PedalChange& c : DiffPedals(was, 0)) emit Changed(c.pedal, c.down);
}

// At most 64 reads per notification. A HID read asks for kMaxReport bytes since each read returns
// one report; evdev reads take several input_event records at once.
void PedalDevice::Read() {
    for (int guard = 0; guard < 64; ++guard) {
        char buf[kMaxReport * 4];
        const ssize_t n = ::read(m_fd, buf, m_kind == Kind::Hid ? kMaxReport : sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            // ENODEV when unplugged; 0 when the other end went away.
            m_error = n < 0 ? ErrnoText(errno) : QStringLiteral("closed");
            Close();
            emit Lost();
            return;
        }
        if (m_kind == Kind::Hid) {
            // Each report carries the whole mask, so it replaces m_state outright.
            const auto mask = DecodePedalReport(QByteArray(buf, int(n)), m_layout);
            if (!mask) continue;
            const PedalMask was = m_state;
            m_state = *mask;
            for (const PedalChange& c : DiffPedals(was, m_state)) emit Changed(c.pedal, c.down);
        } else {
            m_pending.append(buf, int(n));
            for (const PedalChange& c : DecodeKeyEvents(m_pending, m_keys)) {
                const PedalMask bit = PedalMask(1u << c.pedal);
                // A press of a pedal already down, or a release of one already up, is dropped, so
                // listeners see down and up alternate.
                if (bool(m_state & bit) == c.down) continue;
                m_state = c.down ? PedalMask(m_state | bit) : PedalMask(m_state & ~bit);
                emit Changed(c.pedal, c.down);
            }
        }
    }
}

// The timer is only set up here; SetOptions starts it.
PedalManager::PedalManager(PlayerController& player, QObject* parent)
    : QObject(parent), m_player(player) {
    m_rescan.setInterval(kRescanMs);
    connect(&m_rescan, &QTimer::timeout, this, &PedalManager::Rescan);
}

PedalManager::~PedalManager() {
    // Closing a device releases its held pedals; the player need not hear it now.
    for (const auto& d : m_devices) d->disconnect(this);
}

void PedalManager::SetOptions(const PlayerOptions& options) {
    m_options = options;
    // Every device is closed and found again under the new options, so changed ids or keys take
    // effect at once.
    m_devices.clear();
    Rescan();
    m_rescan.start();
}

void PedalManager::Apply(int pedal, bool down) {
    if (pedal < 0 || pedal > 2) return;
    const PedalAction action = m_options.pedals[pedal];
    if (down)
        m_player.PedalDown(action);
    else
        m_player.PedalUp(action);
}

// The periodic rescan emits nothing when the text is the same.
void PedalManager::SetStatus(const QString& text) {
    if (text == m_status) return;
    m_status = text;
    emit StatusChanged(text);
}

void PedalManager::Rescan() {
    // Devices that were lost are dropped and looked for again.
    std::erase_if(m_devices, [](const auto& d) { return !d->IsOpen(); });
    auto isOpen = [&](const QString& node) {
        for (const auto& d : m_devices)
            if (d->Node() == node) return true;
        return false;
    };
    QStringList problems;
    // Only Changed is connected; a device that is lost is noticed through IsOpen at the next
    // rescan.
    for (const HidrawDevice& hid : FindHidrawPedals(ParseUsbIds(m_options.hidPedalIds))) {
        if (isOpen(hid.node)) continue;
        auto device = std::make_unique<PedalDevice>(PedalDevice::Kind::Hid);
        if (!device->Open(hid.node)) {
            problems << QStringLiteral("%1: %2").arg(hid.node, device->ErrorText());
            continue;
        }
        connect(device.get(), &PedalDevice::Changed, this, &PedalManager::Apply);
        m_devices.push_back(std::move(device));
    }
    if (!m_options.keyboardPedal.isEmpty() && !isOpen(m_options.keyboardPedal)) {
        auto device = std::make_unique<PedalDevice>(PedalDevice::Kind::Keyboard);
        device->SetKeys(ParseKeyCodes(m_options.keyboardPedalKeys));
        if (device->Open(m_options.keyboardPedal)) {
            connect(device.get(), &PedalDevice::Changed, this, &PedalManager::Apply);
            m_devices.push_back(std::move(device));
        } else if (QFile::exists(m_options.keyboardPedal)) {
            problems << QStringLiteral("%1: %2").arg(m_options.keyboardPedal, device->ErrorText());
        }
    }
    // Any open device wins over failures elsewhere.
    if (!m_devices.empty()) {
        QStringList nodes;
        for (const auto& d : m_devices) nodes << d->Node();
        SetStatus(QStringLiteral("Foot pedal: %1").arg(nodes.join(QStringLiteral(", "))));
    } else if (!problems.isEmpty()) {
        SetStatus(QStringLiteral("Foot pedal found but not readable (%1). Install the udev rule "
                                 "(see README).")
                      .arg(problems.join(QStringLiteral("; "))));
    } else {
        SetStatus(QStringLiteral("No foot pedal connected."));
    }
}

}  // namespace telvanto
