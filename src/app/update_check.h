#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace telvanto {

// Update packages come from a server that the program cannot vouch for, over
// plain FTP. A package is accepted only with a detached signature beside it
// ("<package>.sig": the 64 raw bytes of an Ed25519 signature over the whole
// file, as `openssl pkeyutl -sign -rawin` and telvanto-sign write it) made
// with the maintainers' key. The program ships the public half; the private
// half never leaves the maintainers. A site that builds its own packages
// names its own public key in the setting UpdatePublicKey.

// The public key the program ships with, as PEM.
QByteArray ShippedUpdateKeyPem();

// The signature file's name beside a package.
inline QString SignatureFileName(const QString& package) {
    return package + QStringLiteral(".sig");
}

// Only packages that the desktop's software installer takes are accepted: a
// bare file name ending in ".deb" or ".AppImage" (any letter case), no
// folder part, not hidden.
bool IsInstallablePackageName(const QString& name);

// The key of the setting's text: a PEM public key, its base64 body alone
// (the setting is one line), or the base64 of the 32 raw key bytes. Empty
// text is the shipped key. Nothing for anything that is no Ed25519 public key.
std::optional<QByteArray> UpdateKeyFromSetting(const QString& text);

enum class PackageCheck {
    Valid,         // signed with the key
    NoSignature,   // no signature file
    BadSignature,  // a signature file that is no signature of this file with this key
    BadKey,        // the key is no Ed25519 public key
    Unreadable,    // the package cannot be read
};

struct PackageVerdict {
    PackageCheck check = PackageCheck::Unreadable;
    QString reason;  // for the log; empty when valid
    bool Valid() const { return check == PackageCheck::Valid; }
};

// Checks `package` against the signature in `signatureFile` with `keyDer`
// (a SubjectPublicKeyInfo in DER, as UpdateKeyFromSetting gives it).
PackageVerdict VerifyPackage(const QString& package, const QString& signatureFile,
                             const QByteArray& keyDer);

// Ed25519 over `data`: the 64-byte signature is checked against the key.
bool VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& keyDer);

// For the maintainers' signing tool (and tests that sign their own packages).
struct UpdateKeyPair {
    QByteArray privatePem;  // PKCS#8
    QByteArray publicPem;   // SubjectPublicKeyInfo
};
std::optional<UpdateKeyPair> GenerateUpdateKeyPair();
// The 64-byte signature of `data` with a PEM private Ed25519 key; nothing
// when the key is unreadable or no Ed25519 key.
std::optional<QByteArray> SignEd25519(const QByteArray& data, const QByteArray& privatePem);
// The public half of a PEM private key, as PEM.
std::optional<QByteArray> PublicPemOf(const QByteArray& privatePem);

}  // namespace telvanto
