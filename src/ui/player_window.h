#pragma once

#include "player/audio_sink.h"
#include "player/player_settings.h"
#include "workflow/new_job_poll.h"

#include <QDialog>
#include <QWidget>

#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QShortcut;
class QCheckBox;
class QSlider;
class QSpinBox;
class QToolButton;

namespace telvanto {

class GlobalHotkeys;
class PedalManager;
class PerUserStore;
class PlayerController;

// What the player shows about the job it plays, as the job list has it.
struct PlayerJobInfo {
    QString name;      // the voice file's name (the row's caption)
    QString dictator;  // the Dictator column
    QString length;    // the Length column ("1.50min"): shown when the file cannot be decoded
};

// The built-in transcription player: a small window that stays over the
// word processor (unless the user says otherwise) with the transport, the
// position, speed and volume, and one line on what the pedals and hotkeys
// do on this desktop. It plays the file it is given where it lies and never
// writes the sound anywhere.
class PlayerWindow : public QWidget {
    Q_OBJECT
public:
    // `sink` null: the desktop's sound output.
    explicit PlayerWindow(PerUserStore& store, QWidget* parent = nullptr,
                          std::unique_ptr<AudioSink> sink = nullptr);
    ~PlayerWindow() override;

    // Loads the job's voice file, shows the window and raises it. A file
    // that cannot be played leaves the window showing why; false then.
    bool OpenJob(const QString& voicePath, const PlayerJobInfo& info);
    // Lets go of the file (before the program empties "Voice/").
    void CloseJob();

    PlayerController& Controller() { return *m_player; }
    const PlayerOptions& Options() const { return m_options; }
    // The message line (why a file cannot be played), for tests.
    QString MessageText() const;

public slots:
    void ShowOptions();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildUi();
    void ApplyOptions(const PlayerOptions& options);
    void Refresh();
    void ShowPosition(double seconds);
    void UpdateShortcuts();
    void ShowMessage(const QString& text);

    PerUserStore& m_store;
    PlayerOptions m_options;
    std::unique_ptr<PlayerController> m_player;
    std::unique_ptr<PedalManager> m_pedals;
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    QList<QShortcut*> m_shortcuts;

    QLabel* m_job = nullptr;
    QLabel* m_details = nullptr;
    QLabel* m_message = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_time = nullptr;
    QToolButton* m_play = nullptr;
    QSpinBox* m_speed = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_hotkeyStatus = nullptr;
    QLabel* m_pedalStatus = nullptr;
    bool m_dragging = false;
};

// The player's preferences: skip and rewind times, hotkeys, pedal actions.
class PlayerOptionsDialog : public QDialog {
    Q_OBJECT
public:
    PlayerOptionsDialog(const PlayerOptions& options, QWidget* parent = nullptr);
    PlayerOptions Result() const;

private:
    PlayerOptions m_base;
    QDoubleSpinBox* m_skip = nullptr;
    QDoubleSpinBox* m_rewind = nullptr;
    QCheckBox* m_onTop = nullptr;
    QCheckBox* m_hotkeysOn = nullptr;
    QList<QKeySequenceEdit*> m_keys;
    QList<QComboBox*> m_pedals;
    QLineEdit* m_hidIds = nullptr;
    QLineEdit* m_keyboardPedal = nullptr;
    QLineEdit* m_keyboardKeys = nullptr;
};

// New jobs as a desktop notification (org.freedesktop.Notifications on the
// session bus): the count in the summary, the jobs below it, STAT first and
// marked urgent. Without a notification service nothing is shown.
class DesktopJobNotifier : public NewJobNotifier {
public:
    void NewJobsArrived(const NewJobNotice& notice) override;
    // The id of the last notification, replaced by the next so they do not pile up.
    uint LastId() const { return m_lastId; }

private:
    uint m_lastId = 0;
};

}  // namespace telvanto
