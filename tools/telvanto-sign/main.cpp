// telvanto-sign: the maintainers' tool for update packages. The program
// installs an update only when "<package>.sig" beside it on the update server
// is an Ed25519 signature of the package made with the key whose public half
// the program carries (or a site's own key, named in UpdatePublicKey).
//
//   telvanto-sign keygen PRIVATE.pem PUBLIC.pem
//   telvanto-sign sign PRIVATE.pem PACKAGE      writes PACKAGE.sig
//   telvanto-sign verify PUBLIC.pem PACKAGE     reads PACKAGE.sig
//
// keygen never replaces a file and makes the private key readable by its
// owner only. sign checks its own signature before it writes it. verify
// takes what the program takes: a PEM public key, or the one-line form that
// keygen prints for UpdatePublicKey. Exit code 0 on success, 1 on a failed
// check or an unreadable file, 2 on a usage error.
#include "app/update_check.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

using namespace telvanto;

namespace {

const char kUsage[] =
    "usage: telvanto-sign keygen PRIVATE.pem PUBLIC.pem\n"
    "       telvanto-sign sign PRIVATE.pem PACKAGE      (writes PACKAGE.sig)\n"
    "       telvanto-sign verify PUBLIC.pem PACKAGE     (reads PACKAGE.sig)\n";

int Fail(const QString& text) {
    std::fprintf(stderr, "telvanto-sign: %s\n", text.toLocal8Bit().constData());
    return 1;
}

std::optional<QByteArray> ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// A new file only, with `mode` from the start: a key is never written over
// another key, nor left readable for a moment.
bool WriteNew(const QString& path, const QByteArray& data, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n <= 0) {
            ::close(fd);
            ::unlink(name.constData());
            return false;
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

int Keygen(const QString& privatePath, const QString& publicPath) {
    if (QFileInfo::exists(privatePath) || QFileInfo::exists(publicPath))
        return Fail(QStringLiteral("not replacing an existing file"));
    const std::optional<UpdateKeyPair> pair = GenerateUpdateKeyPair();
    if (!pair) return Fail(QStringLiteral("no key could be made"));
    if (!WriteNew(privatePath, pair->privatePem, 0600))
        return Fail(QStringLiteral("cannot write ") + privatePath);
    if (!WriteNew(publicPath, pair->publicPem, 0644)) {
        QFile::remove(privatePath);
        return Fail(QStringLiteral("cannot write ") + publicPath);
    }
    // The public key as one line, for UpdatePublicKey in qorv.ini.
    QString line;
    for (const QByteArray& l : pair->publicPem.split('\n'))
        if (!l.startsWith("-----")) line += QString::fromLatin1(l.trimmed());
    std::printf("UpdatePublicKey=%s\n", line.toLatin1().constData());
    return 0;
}

int Sign(const QString& privatePath, const QString& package) {
    const std::optional<QByteArray> pem = ReadAll(privatePath);
    if (!pem) return Fail(QStringLiteral("cannot read ") + privatePath);
    const std::optional<QByteArray> data = ReadAll(package);
    if (!data) return Fail(QStringLiteral("cannot read ") + package);
    const std::optional<QByteArray> signature = SignEd25519(*data, *pem);
    if (!signature) return Fail(privatePath + QStringLiteral(" is no Ed25519 private key"));
    const std::optional<QByteArray> publicPem = PublicPemOf(*pem);
    const std::optional<QByteArray> key =
        publicPem ? UpdateKeyFromSetting(QString::fromLatin1(*publicPem)) : std::nullopt;
    if (!key || !VerifyEd25519(*data, *signature, *key))
        return Fail(QStringLiteral("the signature made does not verify"));
    QSaveFile out(SignatureFileName(package));
    if (!out.open(QIODevice::WriteOnly) || out.write(*signature) != signature->size() ||
        !out.commit())
        return Fail(QStringLiteral("cannot write ") + SignatureFileName(package));
    std::printf("%s\n", QFile::encodeName(SignatureFileName(package)).constData());
    return 0;
}

int Verify(const QString& publicPath, const QString& package) {
    const std::optional<QByteArray> text = ReadAll(publicPath);
    if (!text) return Fail(QStringLiteral("cannot read ") + publicPath);
    const std::optional<QByteArray> key = UpdateKeyFromSetting(QString::fromLatin1(*text));
    if (!key || text->trimmed().isEmpty())
        return Fail(publicPath + QStringLiteral(" is no Ed25519 public key"));
    const PackageVerdict verdict = VerifyPackage(package, SignatureFileName(package), *key);
    if (!verdict.Valid()) return Fail(package + QStringLiteral(": ") + verdict.reason);
    std::printf("%s: signature verified\n", QFile::encodeName(package).constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = QString::fromLocal8Bit(argv[1]);
    const QString first = QFile::decodeName(argv[2]);
    const QString second = QFile::decodeName(argv[3]);
    if (command == QLatin1String("keygen")) return Keygen(first, second);
    if (command == QLatin1String("sign")) return Sign(first, second);
    if (command == QLatin1String("verify")) return Verify(first, second);
    std::fputs(kUsage, stderr);
    return 2;
}
