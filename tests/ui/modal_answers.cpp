#include "modal_answers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

namespace telvanto::test {

ModalAnswer PressButton(const QString& text, const QString& button) {
    return {text + " -> " + button, [text, button](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box || !box->text().contains(text)) return false;
                for (QAbstractButton* b : box->buttons())
                    if (QString(b->text()).remove(u'&') == QString(button).remove(u'&')) {
                        b->click();
                        return true;
                    }
                return false;
            }};
}

QString ModalText(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) return box->text();
    return QString::fromLatin1(modal->metaObject()->className()) + " \"" + modal->windowTitle() +
           "\"";
}

ModalAnswers::ModalAnswers() : m_timer(new QTimer(this)) {
    m_timer->setInterval(20);
    connect(m_timer, &QTimer::timeout, this, &ModalAnswers::Look);
    m_timer->start();
}

void ModalAnswers::Expect(ModalAnswer answer) {
    m_expected.push_back(std::move(answer));
}

void ModalAnswers::Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // A window being answered may open the next one from inside its handler.
    for (const QPointer<QWidget>& seen : m_seen)
        if (seen == modal) return;
    // A window is answered once its own event loop runs: one closed while it
    // is still being shown would leave that loop waiting for ever.
    if (m_showing != modal) {
        m_showing = modal;
        m_ticks = 0;
    }
    if (++m_ticks < 3) return;
    m_seen.append(modal);
    // Answered from the event queue, not inside this timer's call: a timer
    // does not fire again while its call runs, and an answer may open the
    // next window (a question when the first one closes).
    QMetaObject::invokeMethod(
        this, [this, modal = QPointer<QWidget>(modal)] { Answer(modal); }, Qt::QueuedConnection);
}

void ModalAnswers::Answer(QWidget* modal) {
    if (!modal || !modal->isVisible()) return;
    if (!m_expected.empty()) {
        ModalAnswer next = std::move(m_expected.front());
        m_expected.pop_front();
        const QString text = ModalText(modal);
        if (next.handle(modal)) {
            m_answered.append(next.what + ": " + text);
            return;
        }
        m_expected.push_front(std::move(next));
    }
    m_unexpected.append(ModalText(modal));
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

std::string ModalAnswers::Report() const {
    QStringList expected;
    for (const ModalAnswer& a : m_expected) expected.append(a.what);
    return ("answered: " + m_answered.join(" | ") + "\nstill expected: " + expected.join(" | ") +
            "\nunexpected: " + m_unexpected.join(" | "))
        .toStdString();
}

}  // namespace telvanto::test
