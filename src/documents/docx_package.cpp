/*
 * Opens and checks a zip-based word-processing package with libzip, reads its parts within size
 * bounds, and stages replacements and removals in memory until Commit writes them. Open validates
 * every entry's name, declared size and encryption before anything is read, then requires the
 * content-types part and the main document part reached through the package relationships. Read
 * and Has look at staged bytes first, so later steps see their own edits. Commit must be the last
 * change, since it closes the zip handle and clears the staging. The free functions follow
 * relationships between parts and move a finished file into place without overwriting one.
 */
#include "documents/docx_package.h"

#include <QFile>
#include <QUrl>

#include <zip.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace telvanto {

namespace {

// Gives the reason that follows InvalidMessage's colon; codes without a wording of their own use
// libzip's text, built through a temporary zip_error_t that is finalized afterwards.
QString ZipOpenReason(int code) {
    switch (code) {
        case ZIP_ER_NOENT:
            return QStringLiteral("the file does not exist");
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
            return QStringLiteral("the file cannot be read");
        case ZIP_ER_NOZIP:
        case ZIP_ER_INCONS:
            return QStringLiteral("it is not a complete DOCX package (damaged or truncated)");
        case ZIP_ER_MEMORY:
            return QStringLiteral("there is not enough memory to open it");
        default: {
            zip_error_t ze;
            zip_error_init_with_code(&ze, code);
            const QString text = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            return text;
        }
    }
}

// An entry name that would land outside a folder it is unpacked into, or that
// no package writer produces.
bool UnsafeEntryName(const char* raw) {
    const QByteArray name(raw);
    if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\') || name.contains('\0'))
        return true;
    if (name.size() >= 2 && name[1] == ':') return true;  // a drive letter
    // Both slash kinds separate segments, so "a/..\b" and "..\x" are refused, while "a..b" passes
    // because only a whole ".." segment climbs.
    for (const QByteArray& seg : name.split('/')) {
        for (const QByteArray& part : seg.split('\\'))
            if (part == "..") return true;
    }
    return false;
}

// False when the file cannot be opened or holds fewer than n bytes, so a short or unreadable file
// is simply not of that kind.
bool StartsWith(const QString& path, const char* magic, int n) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(n);
    return head.size() == n && std::memcmp(head.constData(), magic, n) == 0;
}

}  // namespace

QString DocxPackage::InvalidMessage(const QString& path, const QString& reason) {
    return QStringLiteral("\"%1\" is not a valid document: %2.").arg(path, reason);
}

bool LooksLikeZip(const QString& path) {
    return StartsWith(path, "PK\x03\x04", 4);
}
bool LooksLikeOle(const QString& path) {
    return StartsWith(path, "\xD0\xCF\x11\xE0", 4);
}

std::unique_ptr<DocxPackage> DocxPackage::Open(const QString& path, Mode mode, QString* error,
                                               const PackageLimits& limits) {
    // Checked before libzip so an encrypted or older binary document gets its own reason instead
    // of a generic not-a-zip one.
    if (LooksLikeOle(path)) {
        *error =
            InvalidMessage(path, QStringLiteral("it is encrypted or in the older Word format"));
        return nullptr;
    }
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the central directory with the entries; only Change mode
    // leaves the file writable for Commit.
    const int flags = ZIP_CHECKCONS | (mode == Mode::Read ? ZIP_RDONLY : 0);
    zip* z = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (!z) {
        *error = InvalidMessage(path, ZipOpenReason(code));
        return nullptr;
    }
    // The package owns the handle from here on, so every early return below releases it through
    // the destructor.
    std::unique_ptr<DocxPackage> p(new DocxPackage);
    p->m_path = path;
    p->m_zip = z;
    p->m_limits = limits;

    const zip_int64_t n = zip_get_num_entries(z, 0);
    // A negative count (a failed query) is refused together with an empty package.
    if (n <= 0 || n > limits.maxEntries) {
        *error = InvalidMessage(path, n <= 0 ? QStringLiteral("it is an empty package")
                                             : QStringLiteral("it holds too many parts"));
        return nullptr;
    }
    qint64 total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        // The raw name bytes are checked, exactly as an unpacker would see them.
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name || UnsafeEntryName(name)) {
            *error = InvalidMessage(path, QStringLiteral("it holds a part with an unsafe name"));
            return nullptr;
        }
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            *error = InvalidMessage(path, QStringLiteral("a part cannot be read"));
            return nullptr;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            *error = InvalidMessage(path, QStringLiteral("it is encrypted"));
            return nullptr;
        }
        const qint64 size = static_cast<qint64>(st.size);
        const qint64 stored = static_cast<qint64>(st.comp_size);
        // Declared sizes are summed, so maxTotalBytes bounds what all entries together would
        // inflate to.
        total += size;
        // Only entries above 1 MiB are judged by ratio, and a stored size of 0 counts as 1. With
        // the default limit of 1000, 2 MiB from 1 KiB stored gives 2048 and is refused; from 4 KiB
        // it gives 512 and passes.
        const bool bomb = size > (qint64(1) << 20) &&
                          size / std::max<qint64>(stored, 1) > limits.maxCompressionRatio;
        // A declared size too large for qint64 becomes negative after the cast and is caught by
        // size < 0.
        if (size < 0 || total > limits.maxTotalBytes || bomb) {
            *error =
                InvalidMessage(path, QStringLiteral("it unpacks to more than the allowed size"));
            return nullptr;
        }
    }
    if (p->Locate(QStringLiteral("[Content_Types].xml")) < 0) {
        *error = InvalidMessage(path, QStringLiteral("it has no content types"));
        return nullptr;
    }
    // Sets m_mainPart on success, so any package returned has a main part.
    if (!p->FindMainPart(error)) return nullptr;
    return p;
}

DocxPackage::~DocxPackage() {
    // zip_discard drops the handle without writing, so a package destroyed before Commit leaves
    // its file as it was; after a successful Commit m_zip is null.
    if (m_zip) zip_discard(m_zip);
}

qint64 DocxPackage::Locate(const QString& name) const {
    if (!m_zip) return -1;
    // ZIP_FL_NOCASE gives the case-insensitive match that Has, Read, Replace and Remove rely on;
    // -1 when absent.
    return zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE);
}

// Lists entries the zip holds; parts only staged by Replace are not included.
QStringList DocxPackage::Names() const {
    QStringList out;
    if (!m_zip) return out;
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), 0))
            out.append(QString::fromUtf8(name));
    return out;
}

bool DocxPackage::Has(const QString& name) const {
    // The staging map orders keys by case, so a case-insensitive match needs this linear scan.
    for (const auto& [k, v] : m_staged)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    return Locate(name) >= 0;
}

std::optional<QByteArray> DocxPackage::Read(const QString& name, QString* error) const {
    for (const auto& [k, v] : m_staged)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    const qint64 index = Locate(name);
    if (index < 0) {
        *error = InvalidMessage(m_path, QStringLiteral("the part %1 is missing").arg(name));
        return std::nullopt;
    }
    zip_stat_t st;
    // A failed stat is reported like an oversized part; nothing is allocated for either.
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        static_cast<qint64>(st.size) > m_limits.maxPartBytes) {
        *error = InvalidMessage(m_path, QStringLiteral("the part %1 is too large").arg(name));
        return std::nullopt;
    }
    zip_file_t* f = zip_fopen_index(m_zip, static_cast<zip_uint64_t>(index), 0);
    if (!f) {
        *error = InvalidMessage(m_path, QStringLiteral("the part %1 cannot be read").arg(name));
        return std::nullopt;
    }
    // Inflate at most one byte more than declared: a part that runs on is damaged.
    const qint64 declared = static_cast<qint64>(st.size);
    QByteArray out(declared + 1, Qt::Uninitialized);
    qint64 got = 0;
    bool failed = false;
    // zip_fread may return fewer bytes than asked; the loop ends when the spare byte is filled,
    // the stream ends (0) or an error occurs (negative).
    while (got < declared + 1) {
        const zip_int64_t r =
            zip_fread(f, out.data() + got, static_cast<zip_uint64_t>(declared + 1 - got));
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 0) break;
        got += r;
    }
    zip_fclose(f);
    // Example: declared 100; a stream giving 100 bytes then 0 passes, while one giving 101 or only
    // 90 is damaged.
    if (failed || got != declared) {
        *error = InvalidMessage(m_path, QStringLiteral("the part %1 is damaged").arg(name));
        return std::nullopt;
    }
    out.truncate(declared);
    return out;
}

// The first spelling staged stays the key, and Commit adds under that name when the zip lacks the
// part.
void DocxPackage::Replace(const QString& name, QByteArray bytes) {
    for (auto& [k, v] : m_staged)
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            v = std::move(bytes);
            return;
        }
    m_staged.emplace(name, std::move(bytes));
}

// Dropping the staged copy first keeps Commit from writing the part back; the stored entry's
// deletion takes effect at zip_close.
void DocxPackage::Remove(const QString& name) {
    for (auto it = m_staged.begin(); it != m_staged.end(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
            m_staged.erase(it);
            break;
        }
    const qint64 index = Locate(name);
    if (index >= 0) zip_delete(m_zip, static_cast<zip_uint64_t>(index));
}

bool DocxPackage::Commit(QString* error) {
    if (!m_zip) return false;
    // zip_source_buffer reads the staged bytes in place and, with 0, does not free them, so
    // m_staged must stay unchanged until zip_close.
    for (const auto& [name, bytes] : m_staged) {
        zip_source_t* src =
            zip_source_buffer(m_zip, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        if (!src) {
            *error = QStringLiteral("Unable to write \"%1\".").arg(m_path);
            return false;
        }
        // An existing entry is replaced under its stored spelling; otherwise a new entry is added
        // with a UTF-8 name.
        const qint64 index = Locate(name);
        const zip_int64_t r =
            index >= 0 ? zip_file_replace(m_zip, static_cast<zip_uint64_t>(index), src, 0)
                       : zip_file_add(m_zip, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (r < 0) {
            // libzip does not take over a source whose replace or add failed, so it is freed here.
            zip_source_free(src);
            *error = QStringLiteral("Unable to write \"%1\": %2.")
                         .arg(m_path, QString::fromUtf8(zip_strerror(m_zip)));
            return false;
        }
    }
    // On failure m_zip stays set, so the destructor discards the handle.
    if (zip_close(m_zip) != 0) {
        *error = QStringLiteral("Unable to write \"%1\": %2.")
                     .arg(m_path, QString::fromUtf8(zip_strerror(m_zip)));
        return false;
    }
    m_zip = nullptr;
    m_staged.clear();
    return true;
}

// Takes the first internal relationship whose type ends in "/officeDocument" and whose target the
// zip holds; external or missing targets move on to the next.
bool DocxPackage::FindMainPart(QString* error) {
    QString readError;
    const auto rels = Read(QStringLiteral("_rels/.rels"), &readError);
    pugi::xml_document doc;
    if (!rels || !doc.load_buffer(rels->constData(), static_cast<size_t>(rels->size()))) {
        *error = InvalidMessage(m_path,
                                QStringLiteral("its package relationships are missing or damaged"));
        return false;
    }
    for (pugi::xml_node r : doc.document_element().children("Relationship")) {
        const QString type = QString::fromUtf8(r.attribute("Type").value());
        if (!type.endsWith(QStringLiteral("/officeDocument"))) continue;
        if (QString::fromUtf8(r.attribute("TargetMode").value()) == QStringLiteral("External"))
            continue;
        const QString part =
            ResolvePartTarget(QString(), QString::fromUtf8(r.attribute("Target").value()));
        if (!part.isEmpty() && Locate(part) >= 0) {
            // The part as the package spells it.
            m_mainPart =
                QString::fromUtf8(zip_get_name(m_zip, static_cast<zip_uint64_t>(Locate(part)), 0));
            return true;
        }
    }
    *error = InvalidMessage(m_path, QStringLiteral("it has no main document part"));
    return false;
}

QString ResolvePartTarget(const QString& sourcePart, const QString& target) {
    // Percent-decoding comes first, so "%2E%2E" is treated as "..".
    QString t = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList segs;
    // A target starting with "/" resolves from the package root; otherwise from the source part's
    // folder.
    if (!t.startsWith(u'/')) {
        segs = sourcePart.split(u'/', Qt::SkipEmptyParts);
        if (!segs.isEmpty()) segs.removeLast();  // the part's own name
    }
    for (const QString& s : t.split(u'/', Qt::SkipEmptyParts)) {
        if (s == QStringLiteral(".")) continue;
        if (s == QStringLiteral("..")) {
            // Example: from "word/document.xml", "../media/a.png" gives "media/a.png", but
            // "../../x" empties the folder and then climbs again, giving "".
            if (segs.isEmpty()) return {};
            segs.removeLast();
            continue;
        }
        segs.append(s);
    }
    // Empty segments are dropped, so "a//b/" becomes "a/b".
    return segs.join(u'/');
}

QString RelationshipsPartOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : part.left(slash + 1);
    const QString name = slash < 0 ? part : part.mid(slash + 1);
    return folder + QStringLiteral("_rels/") + name + QStringLiteral(".rels");
}

// A relationships part that is missing, unreadable or not well-formed gives "". Type matching
// ignores case, and every child element is checked whatever its name.
QString FindRelatedPart(const DocxPackage& pkg, const QString& sourcePart,
                        const QString& typeSuffix) {
    const QString rels = RelationshipsPartOf(sourcePart);
    QString ignored;
    const auto bytes = pkg.Has(rels) ? pkg.Read(rels, &ignored) : std::nullopt;
    pugi::xml_document doc;
    if (!bytes || !doc.load_buffer(bytes->constData(), static_cast<size_t>(bytes->size())))
        return {};
    for (pugi::xml_node r : doc.document_element().children()) {
        if (!QString::fromUtf8(r.attribute("Type").value())
                 .endsWith(typeSuffix, Qt::CaseInsensitive))
            continue;
        if (QString::fromUtf8(r.attribute("TargetMode").value()) == QStringLiteral("External"))
            continue;
        const QString part =
            ResolvePartTarget(sourcePart, QString::fromUtf8(r.attribute("Target").value()));
        if (!part.isEmpty() && pkg.Has(part)) return part;
    }
    return {};
}

bool RenameNoReplace(const QString& from, const QString& to, QString* error) {
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    // RENAME_NOREPLACE checks and moves in one step, so a file another process creates at the same
    // moment is never overwritten.
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    // EINVAL or ENOSYS means the flag is unsupported; link fails with EEXIST on an existing name,
    // keeping the same rule before from is unlinked.
    if (err == EINVAL || err == ENOSYS) {
        // File systems without the flag: a hard link fails the same way on an existing name.
        if (::link(f.constData(), t.constData()) == 0) {
            ::unlink(f.constData());
            return true;
        }
        err = errno;
    }
    *error = err == EEXIST ? QStringLiteral("\"%1\" already exists.").arg(to)
                           : QStringLiteral("Unable to create \"%1\": %2.")
                                 .arg(to, QString::fromLocal8Bit(std::strerror(err)));
    return false;
}

}  // namespace telvanto
