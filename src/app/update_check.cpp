/*
 * Signs and checks update packages with Ed25519 through OpenSSL's EVP interface. Public keys pass
 * between functions as DER SubjectPublicKeyInfo. UpdateKeyFromSetting turns the setting's text
 * into that form, and VerifyPackage reads the package and its signature file and hands both to
 * VerifyEd25519. The maintainers' side (GenerateUpdateKeyPair, SignEd25519, PublicPemOf) works
 * with PEM private keys. Each OpenSSL object is held by a unique_ptr with the Free deleter, and
 * ClearErrors empties the thread's error queue when those functions return.
 */
#include "update_check.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace telvanto {

namespace {

// The maintainers' update signing key, public half. The private half is kept
// by the maintainers and is never part of the source.
constexpr char kShippedKeyPem[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAhHnMtkDs9KQpES1xPMWqZOiXfvRYKgmJ2HyvKWCfXmw=\n"
    "-----END PUBLIC KEY-----\n";

// Sizes fixed by Ed25519: a raw public key is 32 bytes, a signature 64.
constexpr int kRawKeySize = 32;
constexpr int kSignatureSize = 64;

// One overload per OpenSSL type lets a single deleter serve all four unique_ptr aliases;
// unique_ptr never calls it for a null pointer.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using KeyCtx = std::unique_ptr<EVP_PKEY_CTX, Free>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free>;
using Bio = std::unique_ptr<BIO, Free>;

// Failures here are answers, not errors of whatever uses OpenSSL next (the
// TLS layer reads the thread's error queue): nothing is left in it.
struct ClearErrors {
    // Declared as a local at the top of a function, it runs on every return, early ones included.
    ~ClearErrors() { ERR_clear_error(); }
};

// A null key is refused here, so callers can pass the result of a failed parse straight in.
bool IsEd25519(const Key& key) {
    return key && EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519;
}

// BIO_new_mem_buf reads the bytes in place, so `bytes` must outlive the returned BIO.
Bio MemoryBio(const QByteArray& bytes) {
    return Bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

QByteArray BioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The BIO keeps its buffer and the QByteArray copies it, so the result outlives the BIO.
    return QByteArray(data, static_cast<qsizetype>(size));
}

Key PublicFromDer(const QByteArray& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // Gives a null key for bytes that are no SubjectPublicKeyInfo.
    return Key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
}

// Re-encodes a parsed key, so every accepted form of the setting ends as the same DER; i2d_PUBKEY
// allocates `out`, which is freed once copied.
std::optional<QByteArray> DerOf(const Key& key) {
    if (!IsEd25519(key)) return std::nullopt;
    unsigned char* out = nullptr;
    const int size = i2d_PUBKEY(key.get(), &out);
    if (size <= 0) return std::nullopt;
    QByteArray der(reinterpret_cast<const char*>(out), size);
    OPENSSL_free(out);
    return der;
}

Key PrivateFromPem(const QByteArray& pem) {
    Bio bio = MemoryBio(pem);
    if (!bio) return nullptr;
    // A passphrase callback that gives none: an encrypted key is refused,
    // never asked for on a terminal.
    Key key(PEM_read_bio_PrivateKey(
        bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
    // A readable key of another type is dropped here, so signing only ever uses an Ed25519 key.
    return IsEd25519(key) ? std::move(key) : nullptr;
}

std::optional<QByteArray> PublicPem(EVP_PKEY* key) {
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PUBKEY(out.get(), key) != 1) return std::nullopt;
    return BioBytes(out.get());
}

}  // namespace

QByteArray ShippedUpdateKeyPem() {
    return QByteArray(kShippedKeyPem);
}

bool IsInstallablePackageName(const QString& name) {
    // Examples: "setup.deb" and "tool.APPIMAGE" pass; ".x.deb", "dir/x.deb" and "x.deb.gz" fail.
    if (name.isEmpty() || name.startsWith(u'.')) return false;
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0))) return false;
    return name.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive);
}

std::optional<QByteArray> UpdateKeyFromSetting(const QString& text) {
    const ClearErrors clear;
    const QByteArray trimmed = text.trimmed().toLatin1();
    // The shipped PEM is not empty, so this recursion goes only one level deep.
    if (trimmed.isEmpty()) return UpdateKeyFromSetting(QString::fromLatin1(ShippedUpdateKeyPem()));
    if (trimmed.startsWith("-----BEGIN")) {
        Bio bio = MemoryBio(trimmed);
        if (!bio) return std::nullopt;
        return DerOf(Key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)));
    }
    // With AbortOnBase64DecodingErrors any character outside base64 makes the result false, so
    // stray text is refused rather than half-decoded.
    const auto decoded =
        QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& bytes = *decoded;
    if (bytes.size() == kRawKeySize)
        return DerOf(Key(EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
            kRawKeySize)));
    // Any other length is read as DER SubjectPublicKeyInfo, which is what the body of a PEM public
    // key decodes to.
    return DerOf(PublicFromDer(bytes));
}

bool VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& keyDer) {
    const ClearErrors clear;
    // Checked before any parsing, so a truncated or oversized signature fails at once.
    if (signature.size() != kSignatureSize) return false;
    const Key key = PublicFromDer(keyDer);
    if (!IsEd25519(key)) return false;
    const MdCtx ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no digest is named.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // EVP_DigestVerify gives 1 only for a match; 0 and negative error codes both count as a failed
    // check.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(data.constData()),
                            static_cast<size_t>(data.size())) == 1;
}

PackageVerdict VerifyPackage(const QString& package, const QString& signatureFile,
                             const QByteArray& keyDer) {
    // The key is checked first, so a bad setting is reported as such even when no signature
    // exists; this function has no ClearErrors, hence the explicit clear.
    if (!IsEd25519(PublicFromDer(keyDer))) {
        ERR_clear_error();
        return {PackageCheck::BadKey, QStringLiteral("the update key is no Ed25519 public key")};
    }
    QFile sigFile(signatureFile);
    if (!QFileInfo(signatureFile).isFile() || !sigFile.open(QIODevice::ReadOnly))
        return {PackageCheck::NoSignature, QStringLiteral("no signature")};
    // A signature is 64 bytes; anything much larger is not one and is not read.
    const QByteArray signature = sigFile.read(kSignatureSize + 1);

    QFile file(package);
    if (!file.open(QIODevice::ReadOnly))
        return {PackageCheck::Unreadable, QStringLiteral("the package cannot be read")};
    // Ed25519 takes the whole message at once; a mapping spares a copy of a
    // large package.
    QByteArray data;
    // An empty package leaves `data` empty, and it is checked as the empty message.
    if (file.size() > 0) {
        const uchar* mapped = file.map(0, file.size());
        if (mapped)
            data = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size());
        else
            data = file.readAll();
        // A short read is reported as unreadable instead of being checked as a truncated message.
        if (data.size() != file.size())
            return {PackageCheck::Unreadable, QStringLiteral("the package cannot be read")};
    }
    if (!VerifyEd25519(data, signature, keyDer))
        return {PackageCheck::BadSignature, QStringLiteral("the signature does not match")};
    return {PackageCheck::Valid, {}};
}

std::optional<UpdateKeyPair> GenerateUpdateKeyPair() {
    const ClearErrors clear;
    const KeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return std::nullopt;
    EVP_PKEY* made = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &made) != 1) return std::nullopt;
    const Key key(made);
    Bio priv(BIO_new(BIO_s_mem()));
    // No cipher is given, so the private PEM is written unencrypted, which PrivateFromPem needs
    // because it refuses encrypted keys.
    if (!priv ||
        PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    const std::optional<QByteArray> pub = PublicPem(key.get());
    if (!pub) return std::nullopt;
    return UpdateKeyPair{BioBytes(priv.get()), *pub};
}

std::optional<QByteArray> SignEd25519(const QByteArray& data, const QByteArray& privatePem) {
    const ClearErrors clear;
    const Key key = PrivateFromPem(privatePem);
    if (!key) return std::nullopt;
    const MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    QByteArray signature(kSignatureSize, '\0');
    // EVP_DigestSign takes the buffer size in `size` and puts the length written back there;
    // anything but 64 counts as failure.
    size_t size = static_cast<size_t>(signature.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1 ||
        size != kSignatureSize)
        return std::nullopt;
    return signature;
}

// Reads the private key with the same Ed25519 check as signing and writes its public half as PEM.
std::optional<QByteArray> PublicPemOf(const QByteArray& privatePem) {
    const ClearErrors clear;
    const Key key = PrivateFromPem(privatePem);
    if (!key) return std::nullopt;
    return PublicPem(key.get());
}

}  // namespace telvanto
