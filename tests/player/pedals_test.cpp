/*
 * Checks the foot pedal layer from raw input up to the player: HID reports decoded into pedal
 * bitmasks, mask changes split into presses and releases, USB ids and key codes parsed from
 * settings text, hidraw nodes found through a sysfs tree, and evdev key events decoded across
 * split reads. PedalDevice is driven through a socket pair and a uinput virtual keyboard, and
 * PedalManager must route mapped actions to a PlayerController with a NullAudioSink.
 */
#include "player/pedals.h"
#include "player/audio_fixtures.h"
#include "player/player_controller.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace telvanto {
namespace {

// Each int is cut to one char, so report bytes can be written as numbers.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    return b;
}

// Reports as a VEC / Infinity pedal sends them, one per state change.
TEST(PedalReports, VecReportsDecode) {
    // The default layout reads the low three bits of the first byte as left, middle and right;
    // higher bits are ignored and a one-byte report is enough.
    const PedalLayout vec;
    struct {
        QByteArray report;
        std::optional<PedalMask> mask;
    } cases[] = {
        {Bytes({0x00, 0x00}), 0},     {Bytes({0x01, 0x00}), 0b001},  // left
        {Bytes({0x02, 0x00}), 0b010},                                // middle
        {Bytes({0x04, 0x00}), 0b100},                                // right
        {Bytes({0x05, 0x00}), 0b101},                                // left and right together
        {Bytes({0xF8, 0x00}), 0},                                    // bits that are no pedal
        {Bytes({0x02}), 0b010},                                      // a one-byte report
        {QByteArray(), std::nullopt},                                // nothing to read
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodePedalReport(c.report, vec), c.mask) << c.report.toHex().toStdString();
}

TEST(PedalReports, ChangesComeOutAsPressesAndReleases) {
    // Going from left only to middle and right: left comes out released, then middle and right
    // pressed, in pedal order.
    auto d = DiffPedals(0b001, 0b110);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].pedal, kLeftPedal);
    EXPECT_FALSE(d[0].down);
    EXPECT_EQ(d[1].pedal, kMiddlePedal);
    EXPECT_TRUE(d[1].down);
    EXPECT_TRUE(d[2].down);
    EXPECT_TRUE(DiffPedals(0b010, 0b010).empty());
}

TEST(PedalReports, UsbIdsAndKeyCodesFromSettings) {
    // Ids are hex vendor:product pairs split by commas or blanks, in either case; junk, 1:2 and a
    // five-digit product are dropped.
    const QList<UsbId> ids =
        ParseUsbIds(QStringLiteral(" 05f3:00ff, 05F3:0268 junk 1:2 abcd:12345"));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], (UsbId{0x05f3, 0x00ff}));
    EXPECT_EQ(ids[1], (UsbId{0x05f3, 0x0268}));
    EXPECT_EQ(ParseKeyCodes(QStringLiteral("30 48 46")), (std::vector<int>{30, 48, 46}));
    // Unparsable and negative codes become 0, and an empty text still yields three zero slots.
    EXPECT_EQ(ParseKeyCodes(QStringLiteral("30,x,-4")), (std::vector<int>{30, 0, 0}));
    EXPECT_EQ(ParseKeyCodes(QString()), (std::vector<int>{0, 0, 0}));
}

// The sysfs tree names each hidraw node's USB id; only pedals are taken.
TEST(PedalReports, FindsPedalsInSysfs) {
    QTemporaryDir sys;
    // Writes class/hidraw/<node>/device/uevent under the temporary root; HID_ID holds bus, vendor
    // and product in hex.
    auto add = [&](const char* node, const char* uevent) {
        const QString dir = sys.filePath(QStringLiteral("class/hidraw/%1/device").arg(node));
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile f(dir + QStringLiteral("/uevent"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(uevent);
    };
    add("hidraw0", "DRIVER=hid-generic\nHID_ID=0003:0000046D:0000C52B\nHID_NAME=Logitech\n");
    add("hidraw3",
        "DRIVER=hid-generic\nHID_ID=0003:000005F3:000000FF\nHID_NAME=VEC  VEC USB Footpedal\n");
    add("hidraw7", "garbage\n");
    // Only hidraw3 carries 05f3:00ff, and it is reported as its /dev node, not its sysfs path.
    const auto found = FindHidrawPedals(ParseUsbIds(QStringLiteral("05f3:00ff")), sys.path());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].node, QStringLiteral("/dev/hidraw3"));
    // A root that does not exist yields no pedals rather than an error.
    EXPECT_TRUE(FindHidrawPedals(ParseUsbIds(QStringLiteral("05f3:00ff")),
                                 sys.filePath(QStringLiteral("none")))
                    .isEmpty());
}

input_event Key(int code, int value) {
    input_event ev{};
    ev.type = EV_KEY;
    ev.code = uint16_t(code);
    ev.value = value;
    return ev;
}

// Keyboard pedals: their key events, split anywhere by the reads.
TEST(PedalReports, KeyEventsDecodeAcrossReads) {
    const std::vector<int> keys{30, 48, 46};
    // A press, its auto-repeat (value 2), an EV_MSC event (its type changed below), the release,
    // then a right-pedal press; keys map by index to left, middle and right.
    input_event events[] = {Key(48, 1), Key(48, 2), Key(99, 1), Key(48, 0), Key(46, 1)};
    events[2].type = EV_MSC;
    QByteArray stream(reinterpret_cast<const char*>(events), sizeof events);
    // 30 bytes hold one whole event and the start of the next; the decoder must keep that partial
    // tail in pending.
    QByteArray pending = stream.left(30);  // one and a bit events
    auto first = DecodeKeyEvents(pending, keys);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].pedal, kMiddlePedal);
    EXPECT_TRUE(first[0].down);
    EXPECT_EQ(pending.size(), 30 - qsizetype(sizeof(input_event)));
    pending += stream.mid(30);
    auto rest = DecodeKeyEvents(pending, keys);  // repeat and foreign event ignored
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].pedal, kMiddlePedal);
    EXPECT_FALSE(rest[0].down);
    EXPECT_EQ(rest[1].pedal, kRightPedal);
    // Only whole events were left this time, so nothing remains pending.
    EXPECT_TRUE(pending.isEmpty());
}

// A pedal device read through a descriptor that keeps report boundaries, as
// hidraw does; unplugging releases what was held.
TEST(PedalReports, DeviceReportsChangesAndReleasesWhenLost) {
    int fds[2];
    // SOCK_SEQPACKET keeps each write as one message, as hidraw reports are; the device adopts one
    // end and the test writes to the other.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
    PedalDevice device(PedalDevice::Kind::Hid);
    device.Adopt(fds[0], QStringLiteral("test pedal"));
    QSignalSpy changed(&device, &PedalDevice::Changed);
    QSignalSpy lost(&device, &PedalDevice::Lost);
    // Middle down, then left added, then middle up: three changes, each one pedal.
    for (const QByteArray& r : {Bytes({0x02, 0}), Bytes({0x03, 0}), Bytes({0x01, 0})})
        ASSERT_EQ(::write(fds[1], r.constData(), size_t(r.size())), r.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 3; }, 5000));
    EXPECT_EQ(changed[0], (QList<QVariant>{kMiddlePedal, true}));
    EXPECT_EQ(changed[1], (QList<QVariant>{kLeftPedal, true}));
    EXPECT_EQ(changed[2], (QList<QVariant>{kMiddlePedal, false}));
    ::close(fds[1]);
    // Closing the writing end ends the stream; the device must report Lost and release the
    // still-held left pedal as a fourth change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1; }, 5000));
    ASSERT_EQ(changed.count(), 4);
    EXPECT_EQ(changed[3], (QList<QVariant>{kLeftPedal, false}));
    EXPECT_FALSE(device.IsOpen());
}

// Pedal actions reach the player as set: remapped, the left pedal plays.
TEST(PedalReports, ManagerAppliesTheMapping) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job.wav"));
    ASSERT_TRUE(test::WriteWav(path, test::Tone(440, 5, 8000), 8000, test::WavCoding::Pcm16));
    auto sink = std::make_unique<NullAudioSink>();
    NullAudioSink* s = sink.get();
    PlayerController player(std::move(sink));
    ASSERT_TRUE(player.Open(path));
    PedalManager pedals(player);
    PlayerOptions o;
    o.hidPedalIds.clear();
    o.pedals[kLeftPedal] = PedalAction::Play;
    // Middle is mapped to no action, so pressing it must not start play.
    o.pedals[kMiddlePedal] = PedalAction::None;
    pedals.SetOptions(o);
    EXPECT_EQ(pedals.StatusText(), QStringLiteral("No foot pedal connected."));
    pedals.Apply(kMiddlePedal, true);
    EXPECT_FALSE(player.Playing());
    pedals.Apply(kLeftPedal, true);
    EXPECT_TRUE(player.Playing());
    s->Consume(8000 * 2);
    pedals.Apply(kLeftPedal, false);
    EXPECT_FALSE(player.Playing());
    // Two seconds played, then the release pauses with the default 1.5 s rewind: 2.0 - 1.5 = 0.5.
    EXPECT_NEAR(player.Position(), 0.5, 0.01);
}

// A virtual keyboard pedal made through uinput, read and grabbed like a real one.
TEST(PedalReports, VirtualKeyboardPedalThroughUinput) {
    const int ui = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (ui < 0)
        GTEST_SKIP() << "no writable /dev/uinput on this machine (" << std::strerror(errno)
                     << "): virtual pedals cannot be made here";
    ::ioctl(ui, UI_SET_EVBIT, EV_KEY);
    for (int k : {KEY_A, KEY_B, KEY_C}) ::ioctl(ui, UI_SET_KEYBIT, k);
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1234;
    setup.id.product = 0x5678;
    std::strcpy(setup.name, "telvanto test pedal");
    // The device advertises only EV_KEY with keys A, B and C, under fixed USB ids.
    ASSERT_EQ(::ioctl(ui, UI_DEV_SETUP, &setup), 0);
    ASSERT_EQ(::ioctl(ui, UI_DEV_CREATE), 0);
    char sysname[64] = {};
    ::ioctl(ui, UI_GET_SYSNAME(sizeof sysname), sysname);
    QString node;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            node = QDir(QStringLiteral("/sys/class/input/%1").arg(QLatin1String(sysname)))
                       .entryList({QStringLiteral("event*")})
                       .value(0);
            return !node.isEmpty();
        },
        5000));
    PedalDevice device(PedalDevice::Kind::Keyboard);
    device.SetKeys({KEY_A, KEY_B, KEY_C});
    // Opening is retried for up to 5 s too, and on failure the device's ErrorText is shown.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return device.Open(QStringLiteral("/dev/input/") + node); }, 5000))
        << device.ErrorText().toStdString();
    QSignalSpy changed(&device, &PedalDevice::Changed);
    // Each key event is followed by SYN_REPORT, which ends the batch the kernel delivers to
    // readers.
    auto emitKey = [&](int code, int value) {
        input_event ev[2]{};
        ev[0] = Key(code, value);
        ev[1].type = EV_SYN;
        ev[1].code = SYN_REPORT;
        ASSERT_EQ(::write(ui, ev, sizeof ev), ssize_t(sizeof ev));
    };
    emitKey(KEY_B, 1);
    emitKey(KEY_B, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, 5000));
    // Key B is second in SetKeys, so it acts as the middle pedal.
    EXPECT_EQ(changed[0], (QList<QVariant>{kMiddlePedal, true}));
    EXPECT_EQ(changed[1], (QList<QVariant>{kMiddlePedal, false}));
    ::ioctl(ui, UI_DEV_DESTROY);
    ::close(ui);
}

}  // namespace
}  // namespace telvanto
