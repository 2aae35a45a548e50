/*
 * Builds the player window and its options dialog, and sends new-job notices to the desktop.
 * PlayerWindow owns a PlayerController that plays the file, plus a PedalManager and GlobalHotkeys
 * that drive it. Its widgets follow the controller through the StateChanged and PositionChanged
 * signals, which run Refresh and ShowPosition. Options go from the per-user store through
 * ApplyOptions into the controller, hotkeys and pedals, and are saved again on the options
 * dialog's OK and on close. The position slider counts tenths of a second, so seconds are
 * multiplied by ten going in and divided by ten coming out.
 */
#include "ui/player_window.h"

#include "platform/per_user_store.h"
#include "player/global_hotkeys.h"
#include "player/pedals.h"
#include "player/player_controller.h"
#include "player/qt_audio_sink.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace telvanto {

namespace {

// Formats a position as mm:ss, or as h:mm:ss from one hour on, with the fraction cut off and
// negatives shown as zero: 125.7 gives "02:05", 3725 gives "1:02:05", -3 gives "00:00".
QString Clock(double seconds) {
    const qint64 s = qint64(std::floor(std::max(0.0, seconds)));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Flat 24-pixel tool button with a style icon. Refresh finds these buttons by type to enable or
// disable them together.
QToolButton* TransportButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setIconSize(QSize(24, 24));
    return b;
}

// Row labels for the hotkey editors, indexed by the same number that UpdateShortcuts casts to
// TransportCommand.
const char* const kCommandLabels[kTransportCommandCount] = {
    "Stop", "Play", "Rewind (skip back)", "Forward (skip ahead)", "Slower", "Faster"};
const char* const kPedalLabels[3] = {"Left pedal", "Middle pedal", "Right pedal"};
// Choices offered for each pedal, with their labels in kPedalChoiceLabels at the same index. The
// combo stores the enum value, so reordering here does not change saved options.
const PedalAction kPedalChoices[] = {PedalAction::Rewind, PedalAction::Play, PedalAction::Forward,
                                     PedalAction::PlayPause, PedalAction::None};
const char* const kPedalChoiceLabels[] = {"Rewind while held", "Play while held",
                                          "Fast forward while held", "Play / pause", "Nothing"};

}  // namespace

// A null sink falls back to QtAudioSink. The pedals take the controller by reference, so the
// controller has to be made before them.
PlayerWindow::PlayerWindow(PerUserStore& store, QWidget* parent, std::unique_ptr<AudioSink> sink)
    : QWidget(parent, Qt::Window), m_store(store) {
    setWindowTitle(QStringLiteral("Telvanto Player"));
    setObjectName(QStringLiteral("PlayerWindow"));
    if (!sink) sink = std::make_unique<QtAudioSink>();
    m_player = std::make_unique<PlayerController>(std::move(sink));
    m_pedals = std::make_unique<PedalManager>(*m_player);
    m_hotkeys = std::make_unique<GlobalHotkeys>();
    BuildUi();
    // These connections come after BuildUi because some of their targets (m_pedalStatus, the
    // lambdas' m_hotkeyStatus) are created there.
    connect(m_player.get(), &PlayerController::StateChanged, this, &PlayerWindow::Refresh);
    connect(m_player.get(), &PlayerController::PositionChanged, this, &PlayerWindow::ShowPosition);
    connect(m_player.get(), &PlayerController::Failed, this, &PlayerWindow::ShowMessage);
    connect(m_hotkeys.get(), &GlobalHotkeys::Activated, m_player.get(), &PlayerController::Perform);
    // A change in hotkey status can switch between global and in-window delivery, so the window
    // shortcuts are rebuilt as well.
    connect(m_hotkeys.get(), &GlobalHotkeys::StatusChanged, this, [this](const QString& text) {
        m_hotkeyStatus->setText(text);
        UpdateShortcuts();
    });
    connect(m_pedals.get(), &PedalManager::StatusChanged, m_pedalStatus, &QLabel::setText);
    // Options are applied last, once the widgets and connections exist, because ApplyOptions
    // writes to the status labels and creates shortcuts.
    ApplyOptions(LoadPlayerOptions(m_store));
    Refresh();
}

PlayerWindow::~PlayerWindow() {
    // The pedals and hotkeys drive the player: they go first.
    m_pedals.reset();
    m_hotkeys.reset();
    // Lets go of the voice file once nothing else can send commands to the player.
    m_player->Close();
}

void PlayerWindow::BuildUi() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 8);
    root->setSpacing(6);

    m_job = new QLabel(QStringLiteral("No voice file loaded"), this);
    QFont bold = m_job->font();
    bold.setBold(true);
    m_job->setFont(bold);
    m_job->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("details"));
    root->addWidget(m_job);
    root->addWidget(m_details);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #a40000;"));
    m_message->hide();
    root->addWidget(m_message);

    // The slider holds tenths of a second, so a 90.04 s file gets the range 0..900 in Refresh.
    auto* posRow = new QHBoxLayout;
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName(QStringLiteral("position"));
    m_position->setToolTip(QStringLiteral("Position"));
    m_time = new QLabel(QStringLiteral("00:00 / 00:00"), this);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setMinimumWidth(
        m_time->fontMetrics().horizontalAdvance(QStringLiteral("0:00:00 / 0:00:00")));
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    posRow->addWidget(m_position, 1);
    posRow->addWidget(m_time);
    root->addLayout(posRow);
    // While a drag is under way, m_dragging stops ShowPosition from moving the handle under the
    // mouse. The seek happens only on release.
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        m_player->SeekTo(m_position->value() / 10.0);
    });
    // During a drag only the clock follows the handle, so the user sees the target time before
    // letting go.
    connect(m_position, &QSlider::sliderMoved, this, [this](int v) {
        m_time->setText(Clock(v / 10.0) + QStringLiteral(" / ") + Clock(m_player->Length()));
    });
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks on the groove and keys move the slider without a drag.
        if (action != QAbstractSlider::SliderMove && !m_dragging)
            QMetaObject::invokeMethod(
                this, [this] { m_player->SeekTo(m_position->value() / 10.0); },
                Qt::QueuedConnection);
    });

    auto* controls = new QHBoxLayout;
    auto* toStart =
        TransportButton(this, QStyle::SP_MediaSkipBackward, QStringLiteral("To the start"));
    auto* back = TransportButton(this, QStyle::SP_MediaSeekBackward, QStringLiteral("Skip back"));
    m_play = TransportButton(this, QStyle::SP_MediaPlay, QStringLiteral("Play"));
    m_play->setObjectName(QStringLiteral("play"));
    auto* stop = TransportButton(this, QStyle::SP_MediaStop, QStringLiteral("Stop"));
    auto* forward =
        TransportButton(this, QStyle::SP_MediaSeekForward, QStringLiteral("Skip ahead"));
    for (QToolButton* b : {toStart, back, m_play, stop, forward}) controls->addWidget(b);
    connect(toStart, &QToolButton::clicked, this, [this] { m_player->SeekTo(0); });
    connect(back, &QToolButton::clicked, m_player.get(), &PlayerController::SkipBack);
    connect(m_play, &QToolButton::clicked, m_player.get(), &PlayerController::TogglePlay);
    connect(stop, &QToolButton::clicked, m_player.get(), &PlayerController::Stop);
    connect(forward, &QToolButton::clicked, m_player.get(), &PlayerController::SkipForward);
    controls->addSpacing(12);

    controls->addWidget(new QLabel(QStringLiteral("Speed"), this));
    m_speed = new QSpinBox(this);
    m_speed->setObjectName(QStringLiteral("speed"));
    m_speed->setRange(kMinSpeed, kMaxSpeed);
    m_speed->setSingleStep(kSpeedStep);
    m_speed->setSuffix(QStringLiteral(" %"));
    m_speed->setToolTip(QStringLiteral("Playing speed; the pitch stays the same"));
    controls->addWidget(m_speed);
    // Refresh sets this box with signals blocked. Skipping equal values also keeps a value the
    // player already has from being sent back to it.
    connect(m_speed, &QSpinBox::valueChanged, this, [this](int v) {
        if (v != m_player->Speed()) m_player->SetSpeed(v);
    });
    controls->addSpacing(12);

    auto* volumeIcon = new QLabel(this);
    volumeIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(18, 18));
    controls->addWidget(volumeIcon);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("volume"));
    m_volume->setRange(0, 100);
    m_volume->setMaximumWidth(110);
    m_volume->setToolTip(QStringLiteral("Volume"));
    controls->addWidget(m_volume);
    // Volume is 0..100 and goes straight to the controller. Refresh blocks this signal when it
    // shows the player's volume.
    connect(m_volume, &QSlider::valueChanged, m_player.get(), &PlayerController::SetVolume);
    controls->addStretch(1);
    auto* options =
        TransportButton(this, QStyle::SP_FileDialogDetailedView, QStringLiteral("Player options"));
    connect(options, &QToolButton::clicked, this, &PlayerWindow::ShowOptions);
    controls->addWidget(options);
    root->addLayout(controls);

    m_hotkeyStatus = new QLabel(this);
    m_pedalStatus = new QLabel(this);
    for (QLabel* l : {m_hotkeyStatus, m_pedalStatus}) {
        l->setWordWrap(true);
        QFont small = l->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        l->setFont(small);
        // In the palette's normal text colour: a lighter one is hard to read.
        root->addWidget(l);
    }
    m_hotkeyStatus->setObjectName(QStringLiteral("hotkeyStatus"));
    m_pedalStatus->setObjectName(QStringLiteral("pedalStatus"));

    // Space plays and pauses while the window has the focus.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, m_player.get(), &PlayerController::TogglePlay);
    setMinimumWidth(460);
}

void PlayerWindow::ApplyOptions(const PlayerOptions& options) {
    // m_options is set before SetOptions and then replaced by what the controller reports, so
    // values outside the player's ranges are stored as clamped.
    m_options = options;
    m_player->SetOptions(options);
    m_options = m_player->Options();  // as the player clamped them
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, m_options.stayOnTop);
    // setWindowFlags hides a shown window, so a window that was visible is shown again. When the
    // flag is unchanged, nothing is reset and there is no flicker.
    if (flags != windowFlags()) {
        const bool shown = isVisible();
        setWindowFlags(flags);
        if (shown) show();
    }
    // Hotkeys and pedals both read the clamped m_options, and their status lines are updated
    // straight away rather than waiting for a status signal.
    m_hotkeys->SetKeys(m_options.hotkeys, m_options.hotkeysEnabled);
    m_hotkeyStatus->setText(m_hotkeys->StatusText());
    m_pedals->SetOptions(m_options);
    m_pedalStatus->setText(m_pedals->StatusText());
    UpdateShortcuts();
}

void PlayerWindow::UpdateShortcuts() {
    // Every call deletes the old window shortcuts and builds new ones from m_options, so stale key
    // bindings never remain.
    qDeleteAll(m_shortcuts);
    m_shortcuts.clear();
    // Where the desktop delivers the hotkeys from everywhere, a second copy
    // inside the window would act twice.
    if (!m_options.hotkeysEnabled || m_hotkeys->Global()) return;
    // Hotkey i performs TransportCommand(i). Empty entries, and entries beyond either the command
    // count or the list, get no shortcut.
    for (int i = 0; i < kTransportCommandCount && i < m_options.hotkeys.size(); ++i) {
        const QKeySequence seq(m_options.hotkeys[i]);
        if (seq.isEmpty()) continue;
        auto* s = new QShortcut(seq, this);
        const auto command = TransportCommand(i);
        connect(s, &QShortcut::activated, m_player.get(),
                [this, command] { m_player->Perform(command); });
        m_shortcuts.append(s);
    }
}

bool PlayerWindow::OpenJob(const QString& voicePath, const PlayerJobInfo& info) {
    // With no caption from the list, the voice file's name is shown instead.
    const QString name = info.name.isEmpty() ? QFileInfo(voicePath).fileName() : info.name;
    m_job->setText(name);
    QStringList details;
    if (!info.dictator.isEmpty()) details << QStringLiteral("Dictator: %1").arg(info.dictator);
    // The job name and dictator are set before Open, so they still show when the file cannot be
    // played.
    const bool ok = m_player->Open(voicePath);
    // The lists estimate the length from the file size; here the decoded
    // file says what it is.
    if (ok)
        details << QStringLiteral("Length: %1").arg(Clock(m_player->Length()));
    else if (!info.length.isEmpty())
        details << QStringLiteral("Length: %1").arg(info.length);
    // The details are joined by three spaces, for example "Dictator: Smith   Length: 03:12".
    m_details->setText(details.join(QStringLiteral("   ")));
    if (ok) {
        m_message->hide();
        setWindowTitle(QStringLiteral("%1 - Telvanto Player").arg(name));
    } else {
        ShowMessage(m_player->Error());
        setWindowTitle(QStringLiteral("Telvanto Player"));
    }
    // The window is shown and raised whether or not Open succeeded, so a failure is visible with
    // its message.
    Refresh();
    show();
    raise();
    activateWindow();
    return ok;
}

void PlayerWindow::CloseJob() {
    m_player->Close();
}

QString PlayerWindow::MessageText() const {
    // isHidden reflects the label's own hide call, so the text is returned even when the window
    // itself has not been shown, as in tests.
    return m_message->isVisible() || !m_message->isHidden() ? m_message->text() : QString();
}

void PlayerWindow::ShowMessage(const QString& text) {
    m_message->setText(text);
    // An empty text hides the line, so ShowMessage("") clears a previous error.
    m_message->setVisible(!text.isEmpty());
}

void PlayerWindow::Refresh() {
    const bool loaded = m_player->HasFile();
    // Every tool button except the options button depends on a loaded file. The options button is
    // picked out by its tooltip, so changing that text changes which button stays enabled.
    for (QWidget* w : findChildren<QToolButton*>())
        if (w->toolTip() != QLatin1String("Player options")) w->setEnabled(loaded);
    m_position->setEnabled(loaded);
    m_play->setIcon(
        style()->standardIcon(m_player->Playing() ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_play->setToolTip(m_player->Playing() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    {
        // Signals are blocked so that writing the player's own speed and volume back into the
        // widgets does not call SetSpeed or SetVolume again.
        const QSignalBlocker block(m_speed);
        m_speed->setValue(m_player->Speed());
    }
    {
        const QSignalBlocker block(m_volume);
        m_volume->setValue(m_player->Volume());
    }
    // The length in seconds becomes tenths, rounded. A player without a file gives a range that
    // follows its Length().
    m_position->setRange(0, int(std::lround(m_player->Length() * 10)));
    ShowPosition(m_player->Position());
}

void PlayerWindow::ShowPosition(double seconds) {
    // During a drag only the clock is updated, so the handle stays where the user holds it.
    if (!m_dragging) {
        const QSignalBlocker block(m_position);
        m_position->setValue(int(std::lround(seconds * 10)));
    }
    m_time->setText(Clock(seconds) + QStringLiteral(" / ") + Clock(m_player->Length()));
}

void PlayerWindow::ShowOptions() {
    PlayerOptionsDialog dialog(m_options, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog edits neither speed nor volume. They are taken from the player, because the speed
    // box and volume slider may have changed them since m_options was last set.
    PlayerOptions next = dialog.Result();
    next.speed = m_player->Speed();
    next.volume = m_player->Volume();
    ApplyOptions(next);
    // The options are saved after ApplyOptions, so the stored copy is the clamped one.
    SavePlayerOptions(m_store, m_options);
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    // Closing the window pauses; the file stays loaded for the next Play.
    m_player->Pause();
    // Speed and volume are stored on close, so the next run starts with the last ones used.
    m_options.speed = m_player->Speed();
    m_options.volume = m_player->Volume();
    SavePlayerOptions(m_store, m_options);
    event->accept();
}

PlayerOptionsDialog::PlayerOptionsDialog(const PlayerOptions& options, QWidget* parent)
    : QDialog(parent), m_base(options) {
    setWindowTitle(QStringLiteral("Player Options"));
    auto* root = new QVBoxLayout(this);

    auto* playing = new QGroupBox(QStringLiteral("Playing"), this);
    auto* pf = new QFormLayout(playing);
    m_skip = new QDoubleSpinBox(playing);
    m_skip->setRange(1, 30);
    m_skip->setDecimals(1);
    m_skip->setSingleStep(0.5);
    m_skip->setSuffix(QStringLiteral(" s"));
    m_skip->setValue(options.skipSeconds);
    pf->addRow(QStringLiteral("Skip back and ahead by"), m_skip);
    m_rewind = new QDoubleSpinBox(playing);
    m_rewind->setRange(1, 2);
    m_rewind->setDecimals(1);
    m_rewind->setSingleStep(0.1);
    m_rewind->setSuffix(QStringLiteral(" s"));
    m_rewind->setValue(options.autoRewindSeconds);
    pf->addRow(QStringLiteral("Rewind on every pause by"), m_rewind);
    m_onTop = new QCheckBox(QStringLiteral("Keep the player above other windows"), playing);
    m_onTop->setChecked(options.stayOnTop);
    pf->addRow(m_onTop);
    root->addWidget(playing);

    auto* keys = new QGroupBox(QStringLiteral("Hotkeys"), this);
    auto* kf = new QFormLayout(keys);
    m_hotkeysOn =
        new QCheckBox(QStringLiteral("Use hotkeys while other windows have the focus"), keys);
    m_hotkeysOn->setChecked(options.hotkeysEnabled);
    kf->addRow(m_hotkeysOn);
    for (int i = 0; i < kTransportCommandCount; ++i) {
        // value(i) gives an empty string when the list is shorter, so missing hotkeys show as
        // empty editors.
        auto* edit = new QKeySequenceEdit(QKeySequence(options.hotkeys.value(i)), keys);
        m_keys.append(edit);
        kf->addRow(QLatin1String(kCommandLabels[i]), edit);
    }
    root->addWidget(keys);

    auto* pedals = new QGroupBox(QStringLiteral("Foot pedal"), this);
    auto* ff = new QFormLayout(pedals);
    for (int p = 0; p < 3; ++p) {
        auto* combo = new QComboBox(pedals);
        // A saved action that matches none of the choices leaves the combo on its first entry,
        // "Rewind while held", which Result then returns.
        for (size_t c = 0; c < std::size(kPedalChoices); ++c) {
            combo->addItem(QLatin1String(kPedalChoiceLabels[c]), int(kPedalChoices[c]));
            if (kPedalChoices[c] == options.pedals[p]) combo->setCurrentIndex(int(c));
        }
        m_pedals.append(combo);
        ff->addRow(QLatin1String(kPedalLabels[p]), combo);
    }
    m_hidIds = new QLineEdit(options.hidPedalIds, pedals);
    m_hidIds->setToolTip(QStringLiteral("USB ids of three-pedal HID pedals, vvvv:pppp"));
    ff->addRow(QStringLiteral("HID pedal USB ids"), m_hidIds);
    m_keyboardPedal = new QLineEdit(options.keyboardPedal, pedals);
    m_keyboardPedal->setPlaceholderText(QStringLiteral("/dev/input/by-id/...-event-kbd"));
    m_keyboardPedal->setToolTip(QStringLiteral(
        "A pedal that types keys: its event device. It is taken for the player alone, so never "
        "name your keyboard here."));
    ff->addRow(QStringLiteral("Keyboard-type pedal"), m_keyboardPedal);
    m_keyboardKeys = new QLineEdit(options.keyboardPedalKeys, pedals);
    m_keyboardKeys->setToolTip(QStringLiteral("Key codes it sends for left, middle and right"));
    ff->addRow(QStringLiteral("Its key codes"), m_keyboardKeys);
    root->addWidget(pedals);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
}

PlayerOptions PlayerOptionsDialog::Result() const {
    // Starts from the options the dialog was opened with, so speed, volume and other fields not
    // shown here pass through unchanged.
    PlayerOptions o = m_base;
    o.skipSeconds = m_skip->value();
    o.autoRewindSeconds = m_rewind->value();
    o.stayOnTop = m_onTop->isChecked();
    o.hotkeysEnabled = m_hotkeysOn->isChecked();
    for (int i = 0; i < kTransportCommandCount && i < m_keys.size(); ++i)
        o.hotkeys[i] = m_keys[i]->keySequence().toString(QKeySequence::PortableText);
    for (int p = 0; p < 3; ++p) o.pedals[p] = PedalAction(m_pedals[p]->currentData().toInt());
    o.hidPedalIds = m_hidIds->text().trimmed();
    o.keyboardPedal = m_keyboardPedal->text().trimmed();
    o.keyboardPedalKeys = m_keyboardKeys->text().trimmed();
    return o;
}

void DesktopJobNotifier::NewJobsArrived(const NewJobNotice& notice) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, or for a notice with no jobs, nothing is sent.
    if (!bus.isConnected() || notice.count <= 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // Urgency 2 (critical) keeps a STAT notice up until the user sees it.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(uchar(notice.statCount > 0 ? 2 : 1)));
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer"));
    // The body is markup to the notification server: job texts come from the
    // server's file names and are escaped.
    call.setArguments({QStringLiteral("Telvanto Transcriptionist"), m_lastId, QString(),
                       notice.Summary(), notice.Body().toHtmlEscaped(), QStringList(), hints,
                       int(-1)});
    // The call blocks for up to 2000 ms. Only a proper reply updates m_lastId, so after a failure
    // the next notice still replaces the last one that was shown.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_lastId = reply.arguments().first().toUInt();
}

}  // namespace telvanto
