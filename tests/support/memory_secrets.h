/*
 * An in-memory SecretStore whose entries sit in a hash keyed by folder and key joined with '|'.
 * Its public fields let a test make the keyring unusable, inspect the entries or count removals.
 * When usable is false, Read and Write return NoKeyring with the problem text, while Remove
 * ignores usable.
 */
#pragma once

#include "app/secret_store.h"

#include <QHash>

namespace telvanto::test {

// A keyring in memory: its entries by "folder|key", and how often one was
// removed.
class MemorySecrets : public SecretStore {
public:
    bool Usable() const override { return usable; }
    QString Problem() const override { return usable ? QString() : "no keyring service"; }
    SecretResult Read(const QString& folder, const QString& key) override {
        if (!usable) return {SecretStatus::NoKeyring, {}, Problem()};
        // Folder "ftp" with key "pw" is stored under "ftp|pw".
        const auto it = entries.find(folder + u'|' + key);
        if (it == entries.end()) return {SecretStatus::NotFound, {}, {}};
        return {SecretStatus::Ok, *it, {}};
    }
    SecretResult Write(const QString& folder, const QString& key, const QString& value) override {
        if (!usable) return {SecretStatus::NoKeyring, {}, Problem()};
        // insert replaces any value already stored under the same key.
        entries.insert(folder + u'|' + key, value);
        return {SecretStatus::Ok, {}, {}};
    }
    SecretResult Remove(const QString& folder, const QString& key) override {
        // Counted on every call, even when nothing is found or the keyring is unusable.
        ++removed;
        return {entries.remove(folder + u'|' + key) ? SecretStatus::Ok : SecretStatus::NotFound,
                {},
                {}};
    }
    bool usable = true;
    QHash<QString, QString> entries;
    int removed = 0;
};

}  // namespace telvanto::test
