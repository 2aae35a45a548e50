#include "secret_store.h"

#include "platform/ini_profile.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace telvanto {

namespace {

struct JobAnswer {
    bool answered = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString value;
};

// Starts `job` and waits for its answer. A job that has not answered in time
// is left to finish (and delete itself) on its own: the keyring library
// still holds it for its pending call, so it must not be deleted here.
JobAnswer RunJob(QKeychain::Job* job, int timeoutMs) {
    JobAnswer answer;
    QEventLoop loop;
    job->setAutoDelete(true);
    // The loop is the connection's context: once this function has returned,
    // a late answer reaches nothing of it.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        answer.answered = true;
        answer.error = j->error();
        answer.errorText = j->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            answer.value = read->textData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // The job may answer at once (no backend at all).
    if (!answer.answered) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return answer;
}

// Errors that mean no keyring service was reached, as opposed to one that
// answered with a refusal.
bool Unreachable(QKeychain::Error e) {
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented ||
           e == QKeychain::OtherError;
}

// What a job's answer means; a keyring found unreachable is noted in
// `problem`, so that it is not asked again.
SecretResult Outcome(const JobAnswer& a, QString& problem) {
    if (!a.answered) {
        problem = QStringLiteral("no answer from the keyring");
        return {SecretStatus::NoKeyring, {}, problem};
    }
    if (a.error == QKeychain::NoError) return {SecretStatus::Ok, a.value, {}};
    if (a.error == QKeychain::EntryNotFound) return {SecretStatus::NotFound, {}, {}};
    if (Unreachable(a.error)) {
        problem = a.errorText.isEmpty() ? QStringLiteral("no keyring service") : a.errorText;
        return {SecretStatus::NoKeyring, {}, problem};
    }
    return {SecretStatus::Refused, {}, a.errorText};
}

}  // namespace

KeyringSecretStore::KeyringSecretStore(int timeoutMs) : m_timeoutMs(timeoutMs) {}

SecretResult KeyringSecretStore::Read(const QString& dataFolder, const QString& key) {
    if (!Usable()) return {SecretStatus::NoKeyring, {}, m_problem};
    auto* job = new QKeychain::ReadPasswordJob(Service());
    job->setKey(EntryKey(dataFolder, key));
    return Outcome(RunJob(job, m_timeoutMs), m_problem);
}

SecretResult KeyringSecretStore::Write(const QString& dataFolder, const QString& key,
                                       const QString& value) {
    if (!Usable()) return {SecretStatus::NoKeyring, {}, m_problem};
    auto* job = new QKeychain::WritePasswordJob(Service());
    job->setKey(EntryKey(dataFolder, key));
    job->setTextData(value);
    return Outcome(RunJob(job, m_timeoutMs), m_problem);
}

SecretResult KeyringSecretStore::Remove(const QString& dataFolder, const QString& key) {
    if (!Usable()) return {SecretStatus::NoKeyring, {}, m_problem};
    auto* job = new QKeychain::DeletePasswordJob(Service());
    job->setKey(EntryKey(dataFolder, key));
    return Outcome(RunJob(job, m_timeoutMs), m_problem);
}

SecretLoadReport LoadSecrets(AppSettings& s, const QString& iniPath, SecretStore& store) {
    SecretLoadReport report;
    const IniProfile file(iniPath);
    QList<SettingMember> toRemove;
    for (const SettingKey* k : SecretSettingKeys()) {
        auto field = std::get<QString AppSettings::*>(k->member);
        const std::optional<QString> inFile = file.Find(k->Section(), k->Key());
        if (inFile) {
            // The file's value is the newer one: an older version of the
            // program, or the user, put it there.
            const SecretResult w = store.Write(s.DataFolder, k->Key(), s.*field);
            if (w.status == SecretStatus::Ok) {
                toRemove.append(k->member);
                report.moved.append(k->Key());
            } else if (w.status == SecretStatus::Refused) {
                report.keptInFile.append(k->Key() + QStringLiteral(": ") + w.error);
            }
        } else {
            const SecretResult r = store.Read(s.DataFolder, k->Key());
            if (r.status == SecretStatus::Ok) s.*field = r.value;
        }
    }
    for (const SettingMember& m : toRemove)
        if (!RemoveSettings(iniPath, {m})) {
            // The keyring holds the value; the file keeps its copy until the
            // next start tries again.
            const QString key = SettingKeyName(m);
            report.moved.removeAll(key);
            report.keptInFile.append(key + QStringLiteral(": the settings file cannot be written"));
        }
    if (!store.Usable()) {
        report.noKeyring = true;
        report.problem = store.Problem();
    }
    return report;
}

QStringList SecretLoadMessages(const SecretLoadReport& report) {
    QStringList lines;
    if (report.noKeyring)
        lines.append(NoKeyringText() + QStringLiteral(" (%1)").arg(report.problem));
    for (const QString& kept : report.keptInFile)
        lines.append(QStringLiteral("Not moved to the keyring: ") + kept);
    return lines;
}

SecretSave SaveSecrets(const AppSettings& s, const QString& iniPath, SecretStore& store,
                       bool plainTextChosen) {
    SecretSave save;
    if (!store.Usable() && plainTextChosen) {
        save.fileRule = [](const SettingKey&) { return SecretLine::Write; };
        return save;
    }
    const IniProfile file(iniPath);
    QHash<QString, SecretLine> lines;
    for (const SettingKey* k : SecretSettingKeys()) {
        const QString value = s.*std::get<QString AppSettings::*>(k->member);
        const SecretResult w = store.Usable() ? store.Write(s.DataFolder, k->Key(), value)
                                              : SecretResult{SecretStatus::NoKeyring, {}, {}};
        if (w.status == SecretStatus::Ok) {
            lines.insert(k->Key(), SecretLine::Remove);
            continue;
        }
        if (w.status == SecretStatus::Refused)
            save.refused.append(k->Key() + QStringLiteral(": ") + w.error);
        const std::optional<QString> inFile = file.Find(k->Section(), k->Key());
        lines.insert(k->Key(), inFile && *inFile != value ? SecretLine::Remove : SecretLine::Leave);
    }
    save.fileRule = [lines](const SettingKey& k) {
        return lines.value(k.Key(), SecretLine::Leave);
    };
    return save;
}

}  // namespace telvanto
