// The SFTP engine on libssh: see sftp_engine.h.
#include "sftp_engine.h"

#include "transfer/sftp_write_pipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>

#include <cstring>

#include <deque>
#include <vector>

namespace telvanto {

namespace {

// One owner for every libssh handle.
struct SessionFree {
    void operator()(ssh_session s) const {
        if (ssh_is_connected(s)) ssh_disconnect(s);
        ssh_free(s);
    }
};
struct SftpFree {
    void operator()(sftp_session s) const { sftp_free(s); }
};
struct FileFree {
    void operator()(sftp_file f) const { sftp_close(f); }
};
struct DirFree {
    void operator()(sftp_dir d) const { sftp_closedir(d); }
};
struct AttributesFree {
    void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};
struct KeyFree {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
struct CharFree {
    void operator()(char* c) const { ssh_string_free_char(c); }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionFree>;
using SftpPtr = std::unique_ptr<sftp_session_struct, SftpFree>;
using FilePtr = std::unique_ptr<sftp_file_struct, FileFree>;
using DirPtr = std::unique_ptr<sftp_dir_struct, DirFree>;
using AttributesPtr = std::unique_ptr<sftp_attributes_struct, AttributesFree>;
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyFree>;
using CharPtr = std::unique_ptr<char, CharFree>;

// Blocks of a transfer and how many reads are in flight at once: a read
// answered while the next ones travel keeps the line full.
constexpr uint32_t kBlock = 64 * 1024;
constexpr int kReadsInFlight = 16;
// Writes: 2 MiB in flight, the window an OpenSSH server grants a session,
// which an upload over a link with latency needs (more reads in flight gain
// nothing: libssh's own receive window, about 1.2 MB, holds a download).
constexpr int kWritesInFlight = 32;
// A server that stops answering fails the operation after this long.
constexpr long kTimeoutSeconds = 30;

QString Text(const char* s) {
    return QString::fromUtf8(s ? s : "");
}

// The server's reason for a failed SFTP request, in words.
QString SftpReason(int code) {
    switch (code) {
        case SSH_FX_EOF:
            return QStringLiteral("end of file");
        case SSH_FX_NO_SUCH_FILE:
            return QStringLiteral("no such file");
        case SSH_FX_PERMISSION_DENIED:
            return QStringLiteral("permission denied");
        case SSH_FX_FAILURE:
            return QStringLiteral("the server refused it (a file of that name may exist)");
        case SSH_FX_BAD_MESSAGE:
            return QStringLiteral("bad message");
        case SSH_FX_OP_UNSUPPORTED:
            return QStringLiteral("not supported by the server");
        case SSH_FX_FILE_ALREADY_EXISTS:
            return QStringLiteral("the file exists");
        default:
            return QStringLiteral("error %1").arg(code);
    }
}

// libssh asks through this for the pass phrase of a protected key, and
// only then: that it asked tells a protected key from an unreadable file.
struct PhraseRequest {
    QByteArray phrase;  // what to answer; empty: none at hand
    bool asked = false;
};

int AnswerPhrase(const char*, char* buffer, size_t length, int, int, void* data) {
    auto* request = static_cast<PhraseRequest*>(data);
    request->asked = true;
    if (request->phrase.isEmpty() || static_cast<size_t>(request->phrase.size()) >= length)
        return -1;
    std::memcpy(buffer, request->phrase.constData(), static_cast<size_t>(request->phrase.size()));
    buffer[request->phrase.size()] = '\0';
    return 0;
}

// How often a typed pass phrase may be wrong before the logon fails.
constexpr int kPhraseTries = 3;

// The private key of `keyFile`, or null after a log line. A protected key
// is opened with the stored pass phrase, else with one the user types; a
// stored one that does not open it is dropped, a typed one that does is
// kept. No pass phrase is ever logged or shown.
KeyPtr LoadKey(EngineHost& host, KeyPassPhrases* phrases, const QString& keyFile) {
    const QByteArray path = keyFile.toLocal8Bit();
    PhraseRequest request;
    ssh_key raw = nullptr;
    auto import = [&](const QString& phrase) {
        request.phrase = phrase.toUtf8();
        request.asked = false;
        const bool ok = ssh_pki_import_privkey_file(path.constData(), nullptr, AnswerPhrase,
                                                    &request, &raw) == SSH_OK;
        request.phrase.fill('\0');
        return ok;
    };
    const QString failed = QStringLiteral("Logon failed: the key file %1 ").arg(keyFile);
    if (import(QString())) return KeyPtr(raw);
    if (!request.asked) {
        host.Log(failed + QStringLiteral("could not be read"));
        return nullptr;
    }
    if (!phrases) {
        host.Log(failed +
                 QStringLiteral("is protected by a pass phrase and none can be asked for"));
        return nullptr;
    }
    if (const std::optional<QString> stored = phrases->Stored()) {
        if (import(*stored)) return KeyPtr(raw);
        phrases->Drop();
        host.Log(QStringLiteral("The stored pass phrase of the key file %1 did not open it and "
                                "was removed")
                     .arg(keyFile));
    }
    for (int attempt = 0; attempt < kPhraseTries; ++attempt) {
        const std::optional<QString> typed = phrases->Ask(keyFile, attempt > 0);
        if (!typed) {
            host.Log(failed + QStringLiteral("needs its pass phrase: none was given"));
            return nullptr;
        }
        if (import(*typed)) {
            const QString problem = phrases->Keep(*typed);
            if (!problem.isEmpty())
                host.Log(QStringLiteral("The pass phrase of the key file is kept for this session "
                                        "only: ") +
                         problem);
            return KeyPtr(raw);
        }
    }
    host.Log(failed + QStringLiteral("was not opened: the pass phrase is wrong"));
    return nullptr;
}

}  // namespace

struct SftpEngine::Session {
    SessionPtr ssh;
    SftpPtr sftp;
};

SftpEngine::SftpEngine(EngineHost& host, HostKeyTrust& trust, KnownHostsFiles files,
                       KeyPassPhrases* phrases)
    : m_host(host), m_trust(trust), m_files(std::move(files)), m_phrases(phrases) {}

SftpEngine::~SftpEngine() = default;

QByteArray SftpEngine::Path(const QString& name) const {
    if (name.startsWith(u'/') || m_cwd.isEmpty()) return name.toUtf8();
    if (m_cwd.endsWith(u'/')) return (m_cwd + name).toUtf8();
    return (m_cwd + u'/' + name).toUtf8();
}

bool SftpEngine::Connected() {
    return m_session && !m_lost && ssh_is_connected(m_session->ssh.get());
}

QString SftpEngine::Protection() const {
    if (!m_session || m_lost) return QString();
    const char* cipher = ssh_get_cipher_out(m_session->ssh.get());
    return cipher ? QStringLiteral("SSH ") + Text(cipher) : QStringLiteral("SSH");
}

bool SftpEngine::CheckConnection() {
    return Connected();
}

bool SftpEngine::Failed(const QString& failure) {
    if (!m_session || m_lost) {
        m_host.Log(failure + QStringLiteral("Not connected."));
        return false;
    }
    ssh_session ssh = m_session->ssh.get();
    const int code = m_session->sftp ? sftp_get_error(m_session->sftp.get()) : SSH_FX_OK;
    const bool lost = !ssh_is_connected(ssh) || ssh_get_error_code(ssh) == SSH_FATAL ||
                      code == SSH_FX_CONNECTION_LOST || code == SSH_FX_NO_CONNECTION;
    if (lost) {
        m_host.Log(failure + QStringLiteral("Remote host disconnected."));
        m_host.ConnectionEvent(QStringLiteral("Remote host disconnected."));
        // The handles still open (a file being read) go first: the session
        // is ended at the next logon, logoff or drop.
        m_lost = true;
        return false;
    }
    m_host.Log(failure + (code != SSH_FX_OK ? SftpReason(code) : Text(ssh_get_error(ssh))));
    return false;
}

bool SftpEngine::Logon(const EngineLogon& logon) {
    m_session.reset();
    m_lost = false;
    m_interrupted = false;
    m_logonFailure = LogonFailureKind::Other;
    auto session = std::make_unique<Session>();
    session->ssh.reset(ssh_new());
    ssh_session ssh = session->ssh.get();
    if (!ssh) {
        m_host.Log(QStringLiteral("Logon failed: out of memory"));
        return false;
    }
    const QByteArray host = logon.host.toUtf8(), user = logon.user.toUtf8();
    const QByteArray ours = m_files.ours.toLocal8Bit(), theirs = m_files.user.toLocal8Bit();
    const int port = logon.port;
    const long timeout = kTimeoutSeconds;
    const bool noConfig = false;
    // Only what the settings say: the user's ssh_config must not redirect
    // the connection or swap the known-hosts files.
    ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    ssh_options_set(ssh, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(ssh, SSH_OPTIONS_PORT, &port);
    ssh_options_set(ssh, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    // Each write waits for the server's answer: a small last packet held
    // back for the delayed acknowledgement would cost 40 ms per block.
    const int noDelay = 1;
    ssh_options_set(ssh, SSH_OPTIONS_NODELAY, &noDelay);
    // libssh writes a key trusted always into the first file and reads both.
    ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, ours.constData());
    ssh_options_set(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, theirs.constData());
    KeyPtr key;
    if (!logon.keyFile.isEmpty() && !(key = LoadKey(m_host, m_phrases, logon.keyFile)))
        return false;
    m_host.ConnectionEvent(
        QStringLiteral("Connecting to %1:%2 (SFTP) ...").arg(logon.host).arg(logon.port));
    if (ssh_connect(ssh) != SSH_OK) {
        m_logonFailure = LogonFailureKind::Unreachable;
        m_host.Log(QStringLiteral("Logon failed: ") + Text(ssh_get_error(ssh)));
        return false;
    }
    m_session = std::move(session);
    if (!CheckHostKey(logon) || !Authenticate(logon, key.get())) {
        m_session.reset();
        return false;
    }
    m_session->sftp.reset(sftp_new(ssh));
    if (!m_session->sftp || sftp_init(m_session->sftp.get()) != SSH_OK) {
        m_host.Log(QStringLiteral("Logon failed: the server offers no SFTP: ") +
                   Text(ssh_get_error(ssh)));
        m_session.reset();
        return false;
    }
    const CharPtr home(sftp_canonicalize_path(m_session->sftp.get(), "."));
    m_cwd = home ? Text(home.get()) : QStringLiteral("/");
    m_logonFailure = LogonFailureKind::None;
    m_host.ConnectionEvent(QStringLiteral("Connected (SFTP) to %1:%2").arg(logon.host).arg(port));
    m_host.FolderPanel(logon.host + m_cwd);
    return true;
}

bool SftpEngine::CheckHostKey(const EngineLogon& logon) {
    ssh_session ssh = m_session->ssh.get();
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(ssh, &raw) != SSH_OK) {
        m_host.Log(QStringLiteral("Logon failed: the server showed no host key"));
        return false;
    }
    const KeyPtr key(raw);
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) {
        m_host.Log(QStringLiteral("Logon failed: the host key could not be read"));
        return false;
    }
    const CharPtr fingerprint(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length));
    ssh_clean_pubkey_hash(&hash);
    const QString shown = fingerprint ? Text(fingerprint.get()) : QString();
    HostKeyState state = HostKeyState::Unknown;
    switch (ssh_session_is_known_server(ssh)) {
        case SSH_KNOWN_HOSTS_OK:
            state = HostKeyState::Known;
            break;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:  // known with a key of another type
            state = HostKeyState::Changed;
            break;
        default:
            break;
    }
    const QString where = QStringLiteral("%1:%2").arg(logon.host).arg(logon.port);
    if (state == HostKeyState::Changed)
        m_host.Log(
            QStringLiteral("Logon failed: the host key of %1 has changed (%2)").arg(where, shown));
    const HostKeyTrust::Verdict verdict = m_trust.Judge(state, where, shown);
    if (verdict == HostKeyTrust::Verdict::Refuse) {
        m_logonFailure = LogonFailureKind::HostKeyRefused;
        if (state != HostKeyState::Changed)
            m_host.Log(QStringLiteral("Logon failed: host key of %1 not trusted").arg(where));
        return false;
    }
    if (verdict == HostKeyTrust::Verdict::Always && state == HostKeyState::Unknown) {
        // The data folder holds our known-hosts file; libssh does not make
        // the folder.
        QDir().mkpath(QFileInfo(m_files.ours).absolutePath());
        if (ssh_session_update_known_hosts(ssh) != SSH_OK)
            m_host.Log(QStringLiteral("The host key could not be stored: ") +
                       Text(ssh_get_error(ssh)));
    }
    return true;
}

bool SftpEngine::Authenticate(const EngineLogon& logon, ssh_key key) {
    ssh_session ssh = m_session->ssh.get();
    if (key) {
        if (ssh_userauth_publickey(ssh, nullptr, key) == SSH_AUTH_SUCCESS) return true;
        m_host.Log(QStringLiteral("Logon failed: the server refused the key ") + logon.keyFile);
        return false;
    }
    const QByteArray password = logon.password.toUtf8();
    if (!password.isEmpty()) {
        if (ssh_userauth_password(ssh, nullptr, password.constData()) == SSH_AUTH_SUCCESS)
            return true;
        // Servers that take passwords only through their own prompt.
        int rc = ssh_userauth_kbdint(ssh, nullptr, nullptr);
        for (int round = 0; rc == SSH_AUTH_INFO && round < 4; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(ssh);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                ssh_userauth_kbdint_getprompt(ssh, static_cast<unsigned>(i), &echo);
                ssh_userauth_kbdint_setanswer(ssh, static_cast<unsigned>(i),
                                              echo ? "" : password.constData());
            }
            rc = ssh_userauth_kbdint(ssh, nullptr, nullptr);
        }
        if (rc == SSH_AUTH_SUCCESS) return true;
    }
    if (!qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK") &&
        ssh_userauth_agent(ssh, nullptr) == SSH_AUTH_SUCCESS)
        return true;
    m_logonFailure = LogonFailureKind::Credentials;
    m_host.Log(QStringLiteral("Logon failed: the server refused the user name or password"));
    return false;
}

bool SftpEngine::Logoff() {
    m_session.reset();  // disconnects
    m_host.ConnectionEvent(QStringLiteral("Disconnected"));
    return true;
}

void SftpEngine::Drop() {
    m_session.reset();
}

qint64 SftpEngine::RemoteSize(const QString& remote) {
    if (!Connected()) return 0;
    const AttributesPtr a(sftp_stat(m_session->sftp.get(), Path(remote).constData()));
    if (!a) {
        if (!Connected()) Failed(QString());
        return 0;
    }
    return static_cast<qint64>(a->size);
}

bool SftpEngine::RemoteFileExists(const QString& remote) {
    if (!Connected()) return false;
    const AttributesPtr a(sftp_stat(m_session->sftp.get(), Path(remote).constData()));
    return a && a->type == SSH_FILEXFER_TYPE_REGULAR;
}

bool SftpEngine::Tick(qint64 bytes) {
    m_host.Progress(bytes);
    m_host.ProcessEvents();
    return !m_interrupted;
}

bool SftpEngine::Download(const QString& remote, const QString& local) {
    const QString failure = QStringLiteral("Download failed: ");
    m_interrupted = false;
    if (!Connected()) return Failed(failure);
    sftp_session sftp = m_session->sftp.get();
    const FilePtr file(sftp_open(sftp, Path(remote).constData(), O_RDONLY, 0));
    if (!file) return Failed(failure + remote + QStringLiteral(": "));
    const AttributesPtr attributes(sftp_fstat(file.get()));
    if (!attributes) return Failed(failure + remote + QStringLiteral(": "));
    const qint64 size = static_cast<qint64>(attributes->size);
    QFile out(local);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_host.Log(failure + local + QStringLiteral(": ") + out.errorString());
        return false;
    }
    // Several reads in flight; their answers come back in order.
    std::deque<int> pending;
    qint64 requested = 0, received = 0;
    std::vector<char> buffer(kBlock);
    auto request = [&] {
        while (static_cast<int>(pending.size()) < kReadsInFlight && requested < size) {
            const int id = sftp_async_read_begin(file.get(), kBlock);
            if (id < 0) return false;
            pending.push_back(id);
            requested += kBlock;
        }
        return true;
    };
    bool ok = request();
    while (ok && !pending.empty()) {
        const int id = pending.front();
        pending.pop_front();
        const int n = sftp_async_read(file.get(), buffer.data(), kBlock, static_cast<uint32_t>(id));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) continue;  // end of file
        if (out.write(buffer.data(), n) != n) {
            m_host.Log(failure + local + QStringLiteral(": ") + out.errorString());
            return false;
        }
        received += n;
        if (!Tick(received)) {
            // The answers of the reads in flight are still to come: they are
            // taken and dropped, so the session stays in step.
            for (int rest : pending)
                sftp_async_read(file.get(), buffer.data(), kBlock, static_cast<uint32_t>(rest));
            m_host.Log(failure + remote + QStringLiteral(": Cancelled"));
            return false;
        }
        ok = request();
    }
    if (!ok) return Failed(failure + remote + QStringLiteral(": "));
    out.close();
    if (received != size) {
        m_host.Log(failure +
                   QStringLiteral("%1: %2 of %3 bytes").arg(remote).arg(received).arg(size));
        return false;
    }
    return true;
}

bool SftpEngine::Upload(const QString& local, const QString& remote) {
    const QString failure = QStringLiteral("Upload failed: ");
    m_interrupted = false;
    if (!Connected()) return Failed(failure);
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly)) {
        m_host.Log(failure + local + QStringLiteral(": ") + in.errorString());
        return false;
    }
    const FilePtr file(sftp_open(m_session->sftp.get(), Path(remote).constData(),
                                 O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!file) return Failed(failure + remote + QStringLiteral(": "));
    // Several writes in flight; the progress counts what the server took.
    SftpWritePipeline writes(file.get(), kWritesInFlight, kBlock);
    std::vector<char> buffer(kBlock);
    qint64 sent = 0;
    bool ended = false;
    auto broken = [&] {
        // The connection is gone, or out of step (an answer out of turn, or
        // none in the session's time): it is ended, and said so.
        ssh_session ssh = m_session->ssh.get();
        if (ssh_is_connected(ssh)) ssh_disconnect(ssh);
        return Failed(failure + remote + QStringLiteral(": "));
    };
    while (!ended || !writes.Idle()) {
        while (!ended && writes.HasRoom()) {
            const qint64 n = in.read(buffer.data(), kBlock);
            if (n < 0) {
                m_host.Log(failure + local + QStringLiteral(": ") + in.errorString());
                return writes.Abandon() ? false : broken();
            }
            ended = n == 0;
            if (!ended && !writes.Send(buffer.data(), static_cast<uint32_t>(n))) return broken();
            sent += n;
        }
        if (!writes.TakeAnswer()) {
            if (writes.Status() == -1) return broken();
            writes.Abandon();
            if (writes.Status() == -1) return broken();
            // The generic failure of a write is the server's disk, not a name.
            m_host.Log(failure + remote + QStringLiteral(": ") +
                       (writes.Status() == SSH_FX_FAILURE
                            ? QStringLiteral("the server could not write it (its disk may be full)")
                            : SftpReason(writes.Status())));
            return false;
        }
        if (!Tick(writes.Confirmed())) {
            if (!writes.Abandon()) return broken();
            m_host.Log(failure + remote + QStringLiteral(": Cancelled"));
            return false;
        }
    }
    const AttributesPtr stored(sftp_fstat(file.get()));
    if (!stored) return Failed(failure + remote + QStringLiteral(": "));
    if (static_cast<qint64>(stored->size) != sent) {
        m_host.Log(failure + QStringLiteral("%1: the server reports %2 of %3 bytes")
                                 .arg(remote)
                                 .arg(static_cast<qint64>(stored->size))
                                 .arg(sent));
        return false;
    }
    return true;
}

bool SftpEngine::Rename(const QString& oldName, const QString& newName) {
    const QString failure = QStringLiteral("Rename failed: ");
    if (!Connected()) return Failed(failure);
    // The protocol's rename refuses a target that exists: of two clients
    // claiming the same job, one wins.
    if (sftp_rename(m_session->sftp.get(), Path(oldName).constData(), Path(newName).constData()) ==
        SSH_OK)
        return true;
    return Failed(failure + oldName + QStringLiteral(" to ") + newName + QStringLiteral(": "));
}

bool SftpEngine::Delete(const QString& name) {
    const QString failure = QStringLiteral("Delete failed: ");
    if (!Connected()) return Failed(failure);
    if (sftp_unlink(m_session->sftp.get(), Path(name).constData()) == SSH_OK) return true;
    return Failed(failure + name + QStringLiteral(": "));
}

bool SftpEngine::MakeDir(const QString& folder) {
    // Fails silently, as the FTP engines do: the folder often exists.
    return Connected() && sftp_mkdir(m_session->sftp.get(), Path(folder).constData(), 0755) == 0;
}

bool SftpEngine::SetDir(const QString& folder) {
    const QString failure = QStringLiteral("Set directory failed: ");
    if (!Connected()) return Failed(failure);
    const CharPtr resolved(sftp_canonicalize_path(m_session->sftp.get(), Path(folder).constData()));
    if (!resolved) return Failed(failure + folder + QStringLiteral(": "));
    const AttributesPtr a(sftp_stat(m_session->sftp.get(), resolved.get()));
    if (!a) return Failed(failure + folder + QStringLiteral(": "));
    if (a->type != SSH_FILEXFER_TYPE_DIRECTORY) {
        m_host.Log(failure + folder + QStringLiteral(": not a folder"));
        return false;
    }
    m_cwd = Text(resolved.get());
    return true;
}

bool SftpEngine::Interrupt() {
    m_interrupted = true;
    return true;
}

bool SftpEngine::KeepAlive() {
    if (!Connected()) return false;
    // An SSH message the server ignores: the connection stays in use.
    if (ssh_send_ignore(m_session->ssh.get(), "") == SSH_OK) return true;
    return Failed(QString());
}

bool SftpEngine::List(const QString& folder, const QString& host) {
    const QString failure = QStringLiteral("Dir list failed: ");
    if (!Connected()) return Failed(failure);
    sftp_session sftp = m_session->sftp.get();
    const QByteArray path = Path(folder);
    m_host.FolderPanel(host + QString::fromUtf8(path));
    const DirPtr dir(sftp_opendir(sftp, path.constData()));
    if (!dir) return Failed(failure + folder + QStringLiteral(": "));
    while (AttributesPtr entry{sftp_readdir(sftp, dir.get())}) {
        // Every entry, as an FTP listing gives them (no "." and ".."): the
        // listing builder judges them alike whichever engine listed.
        if (qstrcmp(entry->name, ".") == 0 || qstrcmp(entry->name, "..") == 0) continue;
        const QDateTime date = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entry->mtime));
        m_host.Listed(Text(entry->name), date, static_cast<qint64>(entry->size));
    }
    if (!sftp_dir_eof(dir.get())) return Failed(failure + folder + QStringLiteral(": "));
    m_host.ProcessEvents();
    return true;
}

}  // namespace telvanto
