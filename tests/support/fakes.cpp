/*
 * Gives the scripted dialogs and the temporary working directory their out-of-line parts. Each
 * FakeDialogs box is recorded first and then answered from the front of its queue. TempCwd
 * switches the current directory for its lifetime and restores it afterwards.
 */
#include "support/fakes.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace telvanto::test {

MsgAnswer FakeDialogs::Message(const QString& text, const QString& caption, MsgIcon icon,
                               MsgButtons buttons) {
    shown.append({text, caption, icon, buttons});
    if (!answers.empty()) {
        MsgAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // With the queue empty, YesNo and YesNoCancel give Yes, never Cancel, and every other button
    // set gives Ok.
    return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::Yes
                                                                              : MsgAnswer::Ok;
}

std::optional<QString> FakeDialogs::Input(const QString& caption, const QString& prompt,
                                          const QString& def) {
    // The prompt and prefill are recorded even when no answer is queued, which counts as a cancel.
    prompts.append(caption + u'|' + prompt);
    prefills.append(def);
    if (inputs.empty()) return std::nullopt;
    auto a = inputs.front();
    inputs.pop_front();
    return a;
}

// The old directory is captured before switching, so the destructor can restore it.
TempCwd::TempCwd() : m_old(QDir::currentPath()) {
    EXPECT_TRUE(m_dir.isValid());
    QDir::setCurrent(m_dir.path());
}

TempCwd::~TempCwd() {
    QDir::setCurrent(m_old);
}

void TempCwd::Write(const QString& path, const QByteArray& content, const QDateTime& modified) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT_TRUE returns from this void function on failure, so nothing is written.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    // Flushing before setting the time keeps a later buffered write on close from changing the
    // modification time again.
    f.flush();
    if (modified.isValid()) f.setFileTime(modified, QFileDevice::FileModificationTime);
}

QByteArray TempCwd::Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace telvanto::test
