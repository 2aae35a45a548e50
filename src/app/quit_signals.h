#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace telvanto {

// Turns SIGTERM and SIGINT (logout, a service manager, Ctrl+C in a terminal)
// into a request on the main thread to close the program the normal way, with
// the shutdown steps, instead of dying in the middle of writing a file.
//
// The signal handler only records the signal and writes its number into a
// pipe; a socket notifier on the pipe's other end raises QuitRequested from
// the event loop, where it is safe to close windows and write files. One
// instance at a time; it restores the previous handlers when destroyed.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the handlers could not be installed (the pipe could not be
    // made, or another instance is active); the program then runs without.
    bool Active() const { return m_active; }

    // Set from the moment a signal arrives, before the event loop has seen
    // it: a long wait that pumps events may poll it to end early.
    static bool Requested();
    // Forgets an earlier request (after a close that was refused).
    static void ClearRequested();

signals:
    // Emitted on the main thread once per signal received.
    void QuitRequested(int signalNumber);

private:
    void Drain();

    bool m_active = false;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace telvanto
