#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <string>

class QTimer;
class QWidget;

namespace telvanto::test {

// How one modal window is answered: `handle` presses its buttons and returns
// true, or returns false when the window is not the one expected.
struct ModalAnswer {
    QString what;
    std::function<bool(QWidget* modal)> handle;
};

// A message box whose text contains `text`, answered with the button
// captioned `button` ("Yes", "Always trust"; the mark of its key left out).
ModalAnswer PressButton(const QString& text, const QString& button);

// Answers the modal windows of a test as they show, in the order expected,
// the way a user does: by their buttons, while the window's own event loop
// runs. A modal window nobody expected is recorded and closed, so a test
// never hangs on it.
class ModalAnswers : public QObject {
public:
    ModalAnswers();
    void Expect(ModalAnswer answer);
    bool AllAnswered() const { return m_expected.empty(); }
    // What the windows nobody expected said.
    const QStringList& Unexpected() const { return m_unexpected; }
    // The answered, the still expected and the unexpected, for a failure.
    std::string Report() const;

private:
    void Look();
    void Answer(QWidget* modal);

    QTimer* m_timer;
    std::deque<ModalAnswer> m_expected;
    QStringList m_answered, m_unexpected;
    QList<QPointer<QWidget>> m_seen;
    QPointer<QWidget> m_showing;
    int m_ticks = 0;
};

// What a modal window says: a message box's text, else its class and title.
QString ModalText(QWidget* modal);

}  // namespace telvanto::test
