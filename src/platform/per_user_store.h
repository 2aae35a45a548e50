#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace telvanto {

// The per-user store that takes the place of the current user's registry
// keys: organisation "Orrindel", application "Telvanto Transcriptionist".
// Values live in groups named like the registry subkeys ("Settings" for the
// data folder values, "Sondrel" for the voice player's install folder).
class PerUserStore {
public:
    // The user's own store (QSettings native format).
    PerUserStore();
    // A store kept in `iniPath`, for tests and for a portable installation.
    explicit PerUserStore(const QString& iniPath);
    ~PerUserStore();
    PerUserStore(const PerUserStore&) = delete;
    PerUserStore& operator=(const PerUserStore&) = delete;

    QString ReadString(const QString& group, const QString& name, const QString& def = {}) const;
    bool WriteString(const QString& group, const QString& name, const QString& value);
    bool GroupExists(const QString& group) const;

    // The store of another application of the same maker ("Sondrel"), read only.
    static QString ReadOther(const QString& application, const QString& group, const QString& name);

private:
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace telvanto
