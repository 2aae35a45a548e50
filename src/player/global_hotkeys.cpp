/*
 * Binds the player's transport commands to hotkeys that work across the desktop, and picks the way
 * to do it from the session. On Wayland it asks the desktop portal over D-Bus; on X11 it grabs
 * keys on the root window through xcb; otherwise it only reports that hotkeys work in the player
 * window. SetKeys drops any earlier binding and chooses the path. The portal path is asynchronous
 * (CreateSession, then BindShortcuts, then Activated signals), and each step's answer is routed
 * through Request. Both paths report through SetStatus and emit Activated with a TransportCommand.
 */
#include "player/global_hotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <vector>

namespace telvanto {

// One entry of the array BindShortcuts takes: the shortcut id and its properties map, sent as a
// D-Bus structure of string and a{sv}.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

}  // namespace telvanto

// Lets QVariant hold these types; the D-Bus marshalling is registered separately in the
// constructor.
Q_DECLARE_METATYPE(telvanto::PortalShortcut)
Q_DECLARE_METATYPE(telvanto::PortalShortcuts)

namespace telvanto {

// Writes the id, then the properties; the reading operator below must keep the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

namespace {

// Modifier bits as they appear in an X key event's state field; this code treats Mod1 as Alt and
// Mod4 as Super.
constexpr uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL;
constexpr uint16_t kAlt = XCB_MOD_MASK_1;
constexpr uint16_t kSuper = XCB_MOD_MASK_4;
// Caps Lock and Num Lock must not stop a hotkey, so each is grabbed with and without them.
constexpr uint16_t kIgnored[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                 XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Both arrays are indexed by TransportCommand, so their order must follow the enum's. The ids go
// to the portal and are matched back in OnActivated; the names appear in status text and
// descriptions.
const char* const kCommandIds[kTransportCommandCount] = {"stop",    "play",   "rewind",
                                                         "forward", "slower", "faster"};
const char* const kCommandNames[kTransportCommandCount] = {"Stop",    "Play",   "Rewind",
                                                           "Forward", "Slower", "Faster"};

// Well-known D-Bus name, object path and interface of the desktop portal's global shortcuts.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Maps a key name, in any case, to an X keysym. A single letter or digit maps to its lowercase
// code point, which is also its keysym. "f1" to "f35" map to consecutive keysyms, e.g. "F5" gives
// 0xffbe + 4 = 0xffc2. Names come from the table, and anything else gives nullopt. A lone "f"
// never reaches the function-key branch because the letter test returns first.
std::optional<uint32_t> KeysymFor(const QString& key) {
    const QString k = key.toLower();
    if (k.size() == 1) {
        const QChar c = k[0];
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return uint32_t(c.unicode());
    }
    if (k.startsWith(u'f') && k.size() <= 3) {
        bool ok = false;
        const int n = k.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 35) return uint32_t(0xffbe + n - 1);  // XK_F1...
    }
    // Names are lowercase because the key has already been lowered; some keysyms have two
    // spellings.
    static const struct {
        const char* name;
        uint32_t keysym;
    } kNamed[] = {{"space", 0x20},
                  {"pause", 0xff13},
                  {"scrolllock", 0xff14},
                  {"home", 0xff50},
                  {"left", 0xff51},
                  {"up", 0xff52},
                  {"right", 0xff53},
                  {"down", 0xff54},
                  {"pgup", 0xff55},
                  {"pgdown", 0xff56},
                  {"end", 0xff57},
                  {"ins", 0xff63},
                  {"insert", 0xff63},
                  {"del", 0xffff},
                  {"delete", 0xffff},
                  {"esc", 0xff1b},
                  {"print", 0xff61},
                  {"media play", 0x1008ff14},
                  {"media stop", 0x1008ff15},
                  {"media previous", 0x1008ff16},
                  {"media next", 0x1008ff17}};
    // Linear search; the first matching name wins.
    for (const auto& n : kNamed)
        if (k == QLatin1String(n.name)) return n.keysym;
    return std::nullopt;
}

// Lists each bound key with its command and appends `where`: keys {"F5", "F6"} give "Hotkeys (F5
// Stop, F6 Play) " followed by `where`. Empty keys, and keys past the command count, are left out.
QString StatusFor(const QStringList& keys, const QString& where) {
    QStringList shown;
    for (int i = 0; i < kTransportCommandCount && i < keys.size(); ++i)
        if (!keys[i].isEmpty())
            shown << QStringLiteral("%1 %2").arg(keys[i], QLatin1String(kCommandNames[i]));
    return QStringLiteral("Hotkeys (%1) %2").arg(shown.join(QStringLiteral(", ")), where);
}

}  // namespace

// Every part before the last must be a modifier and the last part is the key, so "Ctrl+Shift+F5"
// gives Control|Shift with keysym 0xffc2. One unknown modifier rejects the whole chord, and a
// repeated modifier is simply OR'd again. Because empty parts are kept, "Ctrl++" ends in an empty
// key that KeysymFor rejects.
std::optional<HotkeyChord> ParseHotkey(const QString& text) {
    const QStringList parts = text.trimmed().split(u'+', Qt::KeepEmptyParts);
    // Splitting always yields at least one part, so the blank-text test is what rejects empty
    // input.
    if (parts.isEmpty() || text.trimmed().isEmpty()) return std::nullopt;
    HotkeyChord chord;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString m = parts[i].trimmed().toLower();
        if (m == QLatin1String("ctrl") || m == QLatin1String("control"))
            chord.modifiers |= kControl;
        else if (m == QLatin1String("shift"))
            chord.modifiers |= kShift;
        else if (m == QLatin1String("alt"))
            chord.modifiers |= kAlt;
        else if (m == QLatin1String("meta") || m == QLatin1String("super"))
            chord.modifiers |= kSuper;
        else
            return std::nullopt;
    }
    const auto keysym = KeysymFor(parts.last().trimmed());
    if (!keysym) return std::nullopt;
    chord.keysym = *keysym;
    return chord;
}

// Rewrites a chord into the portal's trigger spelling. Modifiers are uppercased, with
// "ctrl"/"control" becoming CTRL and "meta" becoming LOGO, and the key is kept as typed:
// "ctrl+alt+F5" gives "CTRL+ALT+F5". Nothing is validated here, and empty parts are skipped,
// unlike in ParseHotkey.
QString PortalTrigger(const QString& text) {
    const QStringList parts = text.trimmed().split(u'+', Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        if (i + 1 < parts.size()) {
            const QString m = p.toLower();
            out << (m == QLatin1String("ctrl") || m == QLatin1String("control")
                        ? QStringLiteral("CTRL")
                    : m == QLatin1String("meta") ? QStringLiteral("LOGO")
                                                 : p.toUpper());
        } else {
            out << p;
        }
    }
    return out.join(u'+');
}

// The X11 state: the connection, the root window, the keysym table, a notifier on the connection's
// socket, and every grab made.
struct GlobalHotkeys::X11 {
    // One grabbed keycode with its chord's modifiers, not counting lock bits. A keysym can have
    // several keycodes, so one hotkey can yield several grabs.
    struct Grab {
        xcb_keycode_t code;
        uint16_t modifiers;
        TransportCommand command;
    };
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* syms = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<Grab> grabs;

    // The notifier goes first, so no read fires while the connection closes. Each grab is released
    // in every lock-key variant it was taken with, and the flush sends those requests before the
    // disconnect.
    ~X11() {
        notifier.reset();
        if (conn != nullptr) {
            for (const Grab& g : grabs)
                for (uint16_t extra : kIgnored)
                    xcb_ungrab_key(conn, g.code, root, uint16_t(g.modifiers | extra));
            xcb_flush(conn);
        }
        if (syms != nullptr) xcb_key_symbols_free(syms);
        if (conn != nullptr) xcb_disconnect(conn);
    }
};

// Talks to the desktop portal; its slots receive the portal's D-Bus signals.
struct GlobalHotkeys::Portal : public QObject {
    Q_OBJECT
public:
    // The owner holds this object in m_portal and resets it in SetKeys, so m_owner outlives it.
    Portal(GlobalHotkeys& owner, QStringList keys) : m_owner(owner), m_keys(std::move(keys)) {}
    void Start();

public slots:
    void OnSessionResponse(uint response, const QVariantMap& results);
    void OnBindResponse(uint response, const QVariantMap& results);
    void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);

private:
    // Calls `method` with a request token and routes the portal's answer to `slot`.
    void Request(const QString& method, QVariantList args, QVariantMap options, const char* slot);

    GlobalHotkeys& m_owner;
    QStringList m_keys;
    // Session object path from CreateSession; Activated signals from other sessions are ignored.
    QString m_session;
};

// Adds a random handle_token, listens for Response on the request path the portal will use, and
// then sends the call with `options` as its last argument. The path is built from the bus's unique
// name without its leading ':' and with dots as underscores: ":1.42" gives
// ".../request/1_42/telvanto<number>".
void GlobalHotkeys::Portal::Request(const QString& method, QVariantList args, QVariantMap options,
                                    const char* slot) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("telvanto%1").arg(QRandomGenerator::global()->generate());
    options.insert(QStringLiteral("handle_token"), token);
    // The answer comes on a request object whose path is known beforehand;
    // listening there first means no answer can be missed.
    const QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    const QString path = kPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
    bus.connect(kPortalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, slot);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, method);
    args.append(options);
    call.setArguments(args);
    // The method's own reply is not awaited; progress arrives only through the Response signal.
    bus.asyncCall(call);
}

// The session token is fixed; the portal returns the session's real handle in its answer.
void GlobalHotkeys::Portal::Start() {
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("telvanto_player"));
    Request(QStringLiteral("CreateSession"), {}, options,
            SLOT(OnSessionResponse(uint, QVariantMap)));
}

// A response other than 0 means the session was not created, so hotkeys stay window-only.
void GlobalHotkeys::Portal::OnSessionResponse(uint response, const QVariantMap& results) {
    if (response != 0) {
        m_owner.SetStatus(QStringLiteral("Hotkeys work only in the player window: the desktop "
                                         "did not allow global shortcuts."),
                          false);
        return;
    }
    // The handle may arrive either as an object path or as a string; both give the same path text.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    m_session = handle.canConvert<QDBusObjectPath>() && handle.userType() != QMetaType::QString
                    ? handle.value<QDBusObjectPath>().path()
                    : handle.toString();
    // Subscribing to Activated before binding means the first press after the grant is not lost.
    QDBusConnection::sessionBus().connect(
        kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Activated"), this,
        SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    // Only commands with a key are offered, each with a description and its preferred trigger.
    PortalShortcuts shortcuts;
    for (int i = 0; i < kTransportCommandCount && i < m_keys.size(); ++i) {
        if (m_keys[i].isEmpty()) continue;
        QVariantMap props;
        props.insert(QStringLiteral("description"),
                     QStringLiteral("Telvanto player: %1").arg(QLatin1String(kCommandNames[i])));
        props.insert(QStringLiteral("preferred_trigger"), PortalTrigger(m_keys[i]));
        shortcuts.append({QLatin1String(kCommandIds[i]), props});
    }
    // BindShortcuts takes the session path, the shortcut array and a parent-window string, here
    // empty.
    Request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
             QString()},
            {}, SLOT(OnBindResponse(uint, QVariantMap)));
}

// Only success marks the hotkeys as global; the text warns that the desktop may rebind them.
void GlobalHotkeys::Portal::OnBindResponse(uint response, const QVariantMap&) {
    if (response != 0) {
        m_owner.SetStatus(QStringLiteral("Hotkeys work only in the player window: the desktop "
                                         "did not allow global shortcuts."),
                          false);
        return;
    }
    m_owner.SetStatus(
        StatusFor(m_keys, QStringLiteral("work in every window (granted by the "
                                         "desktop, whose settings may change them).")),
        true);
}

void GlobalHotkeys::Portal::OnActivated(const QDBusObjectPath& session, const QString& id,
                                        qulonglong, const QVariantMap&) {
    // Ids that match no command are ignored.
    if (session.path() != m_session) return;
    for (int i = 0; i < kTransportCommandCount; ++i)
        if (id == QLatin1String(kCommandIds[i])) emit m_owner.Activated(TransportCommand(i));
}

// The D-Bus marshalling must be registered before any PortalShortcuts value is sent in
// BindShortcuts.
GlobalHotkeys::GlobalHotkeys(QObject* parent) : QObject(parent) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

GlobalHotkeys::~GlobalHotkeys() = default;

// m_global is always updated, but StatusChanged fires only when the text changes.
void GlobalHotkeys::SetStatus(const QString& text, bool global) {
    m_global = global;
    if (text == m_status) return;
    m_status = text;
    emit StatusChanged(text);
}

// Both backends are dropped first, so earlier grabs or portal objects are released before new
// ones. The order is then: switched off, Wayland, X11, and finally the window-only message.
void GlobalHotkeys::SetKeys(const QStringList& keys, bool enabled) {
    m_x11.reset();
    m_portal.reset();
    if (!enabled) {
        SetStatus(QStringLiteral("Hotkeys are switched off."), false);
        return;
    }
    // Wayland is tested first, so a Wayland session that also sets DISPLAY uses the portal rather
    // than grabbing through X11.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (wayland) {
        SetUpPortal(keys);
        return;
    }
    // When DISPLAY is set but the X11 setup fails, the window-only message follows.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && SetUpX11(keys)) return;
    SetStatus(StatusFor(keys, QStringLiteral("work only in the player window: no X11 or "
                                             "Wayland desktop session was found.")),
              false);
}

// Reads the GlobalShortcuts interface's version property, blocking for up to 2000 ms, to learn
// whether the portal offers it; any non-reply counts as not offered. The final status comes later
// from the portal's answers.
void GlobalHotkeys::SetUpPortal(const QStringList& keys) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool offered = false;
    if (bus.isConnected()) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get.setArguments({kPortalInterface, QStringLiteral("version")});
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        offered = reply.type() == QDBusMessage::ReplyMessage;
    }
    if (!offered) {
        SetStatus(StatusFor(keys, QStringLiteral("work only in the player window: this Wayland "
                                                 "desktop offers no global shortcuts.")),
                  false);
        return;
    }
    SetStatus(QStringLiteral("Hotkeys: waiting for the desktop to allow them..."), false);
    m_portal = std::make_unique<Portal>(*this, keys);
    m_portal->Start();
}

// Connects to the display named by DISPLAY and finds the root window by stepping the screen
// iterator screenNumber times. Each early return destroys `x`, whose destructor closes the
// connection. Returns true even if every key failed; those keys are listed in the status as taken
// or not a key.
bool GlobalHotkeys::SetUpX11(const QStringList& keys) {
    auto x = std::make_unique<X11>();
    int screenNumber = 0;
    x->conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x->conn)) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x->conn));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return false;
    x->root = it.data->root;
    x->syms = xcb_key_symbols_alloc(x->conn);
    QStringList taken;
    QStringList invalid;
    for (int i = 0; i < kTransportCommandCount && i < keys.size(); ++i) {
        if (keys[i].isEmpty()) continue;
        const auto chord = ParseHotkey(keys[i]);
        // Returns a malloc'd list of keycodes ending in XCB_NO_SYMBOL, or null; every path frees
        // it.
        xcb_keycode_t* codes =
            chord ? xcb_key_symbols_get_keycode(x->syms, xcb_keysym_t(chord->keysym)) : nullptr;
        if (codes == nullptr || codes[0] == XCB_NO_SYMBOL) {
            invalid << keys[i];
            std::free(codes);
            continue;
        }
        bool ok = true;
        std::vector<X11::Grab> mine;
        for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) {
            // Each grab is checked synchronously, so a conflict is found here rather than arriving
            // later as an asynchronous error.
            for (uint16_t extra : kIgnored) {
                xcb_void_cookie_t cookie =
                    xcb_grab_key_checked(x->conn, 1, x->root, uint16_t(chord->modifiers | extra),
                                         *c, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                if (xcb_generic_error_t* err = xcb_request_check(x->conn, cookie)) {
                    ok = false;  // BadAccess: another program holds this key
                    std::free(err);
                }
            }
            // Recorded even when a grab failed, so teardown releases whatever part did succeed.
            mine.push_back({*c, chord->modifiers, TransportCommand(i)});
        }
        std::free(codes);
        x->grabs.insert(x->grabs.end(), mine.begin(), mine.end());
        if (!ok) taken << keys[i];
    }
    xcb_flush(x->conn);
    x->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x->conn), QSocketNotifier::Read);
    connect(x->notifier.get(), &QSocketNotifier::activated, this, &GlobalHotkeys::OnX11Events);
    m_x11 = std::move(x);
    QString where = QStringLiteral("work in every window (X11).");
    if (!taken.isEmpty())
        where +=
            QStringLiteral(" Taken by another program: %1.").arg(taken.join(QStringLiteral(", ")));
    if (!invalid.isEmpty())
        where += QStringLiteral(" Not a key: %1.").arg(invalid.join(QStringLiteral(", ")));
    SetStatus(StatusFor(keys, where), true);
    return true;
}

// Drains every queued event. The high bit of response_type, which marks events sent by another
// client, is masked off. The key state keeps only Shift, Control, Alt and Super, so lock keys
// never affect the match. The first grab with the same keycode and exactly those modifiers emits
// its command.
void GlobalHotkeys::OnX11Events() {
    if (!m_x11) return;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(m_x11->conn)) {
        if ((ev->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
            const uint16_t mods = key->state & uint16_t(kShift | kControl | kAlt | kSuper);
            for (const X11::Grab& g : m_x11->grabs) {
                if (g.code == key->detail && g.modifiers == mods) {
                    emit Activated(g.command);
                    break;
                }
            }
        }
        std::free(ev);
    }
    // A broken connection cannot recover, so the X11 state is dropped and the status says hotkeys
    // have stopped.
    if (xcb_connection_has_error(m_x11->conn)) {
        m_x11.reset();
        SetStatus(QStringLiteral("Hotkeys stopped: the connection to the X server was lost."),
                  false);
    }
}

}  // namespace telvanto

#include "global_hotkeys.moc"
