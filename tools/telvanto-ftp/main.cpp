// telvanto-ftp: the FTP client of Telvanto Transcriptionist on the command
// line, for administrators and scripts.
//
//   telvanto-ftp [--port N] [--user NAME] [--password-env VAR] [--active]
//                [--timeout S] [--cd PATH] [--trail] [--tls none|explicit|implicit|auto]
//                [--no-prot] [--tls13] [--trust-cert SHA256] [--engine component|curl]
//                [--protocol ftp|sftp] [--key FILE] [--trust-hostkey SHA256:...]
//                [--connections N] HOST COMMAND [ARG...]
//
// The password comes from the environment variable VAR
// (TELVANTO_FTP_PASSWORD unless named), never from the command line.
// Whatever the server says (names, replies, certificate texts) is printed
// with its control characters escaped, so it cannot drive the terminal.
//
// The FTPS component needs nothing but the C++ library and OpenSSL, so
// telvanto-ftp is built from this file without Qt and libcurl: it starts
// fast and small. `--engine curl` hands the whole command line to its
// sibling telvanto-ftp-curl, the same file built with the libcurl engine;
// so does `--protocol sftp`, for the SFTP engine lives there too (on Qt).
#include "ftps/ftps_client.h"
#include "transfer_crew.h"
#ifdef TELVANTO_FTP_CURL
#include "transfer/sftp_engine.h"
#include "transfer/unl_ftp.h"
#include "transfer/wininet_errors.h"

#include <QDir>

#include <QCoreApplication>

#include <fcntl.h>
#include <termios.h>
#else
#include <climits>
#endif
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace telvanto;
using tool::CrewConnection;
using tool::TransferCrew;
using tool::Words;

namespace {

// Printed to standard output for --help or -h, and to standard error after the message of every
// UsageError that reaches main.
const char kUsage[] =
    "usage: telvanto-ftp [--port N] [--user NAME] [--password-env VAR] [--active] [--timeout S]\n"
    "                    [--cd PATH] [--trail] [--tls none|explicit|implicit|auto] [--no-prot]\n"
    "                    [--tls13]\n"
    "                    [--trust-cert SHA256] [--engine component|curl]\n"
    "                    [--protocol ftp|sftp] [--key FILE] [--trust-hostkey SHA256:...]\n"
    "                    [--connections N] HOST COMMAND [ARG...]\n"
    "commands: ls [PATH] | nlst [PATH] | get REMOTE LOCAL | put LOCAL REMOTE | rename OLD NEW\n"
    "          delete NAME | mkdir NAME | rmdir NAME | pwd | size NAME | quote \"COMMAND\" | "
    "batch\n"
    "The password is read from $TELVANTO_FTP_PASSWORD or the variable --password-env names.\n"
    "A server certificate that fails the checks is refused unless --trust-cert names its SHA-256\n"
    "fingerprint (hex digits, colons optional).\n"
    "batch reads such commands from standard input, one per line, on one connection;\n"
    "with --connections N (FTP, 1 to 10) the get and put commands that follow one another\n"
    "run over up to N connections at once, and every other command waits for them.\n"
    "With implicit TLS, \"PBSZ 0\" and \"PROT P\" follow the logon (protected data connections);\n"
    "--no-prot leaves them out.\n"
    "TLS is 1.2 at most unless --tls13 allows 1.3: servers that make every data connection\n"
    "resume the control connection's session cannot keep that up under 1.3 after an upload.\n"
    "--protocol sftp speaks SFTP to an SSH server (port 22 unless --port says otherwise) with\n"
    "the same commands but rmdir and quote. It logs on with the key file --key names, else with\n"
    "the password, else through ssh-agent; a key protected by a pass phrase is asked for on the\n"
    "terminal (or let ssh-agent hold it). The host key must be in ~/.ssh/known_hosts or be the\n"
    "one --trust-hostkey names (SHA256:... as ssh-keygen -lf shows it). ls shows no type (?).\n";

// Text from the server as it may be shown on a terminal: control characters
// (C0, DEL and the C1 range, which terminals also obey) and bytes that are
// no UTF-8 become \xNN; everything else is kept.
std::string Printable(const std::string& text) {
    std::string out;
    // Appends one byte as a backslash, "x" and two lower-case hex digits; for example the escape
    // byte 0x1b becomes the four characters \x1b.
    auto escape = [&out](unsigned char c) {
        static const char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL are escaped one byte at a time, so a line break or tab from the
        // server never reaches the terminal as such.
        if (c < 0x20 || c == 0x7f) {
            escape(c);
            ++i;
            continue;
        }
        // Printable ASCII from 0x20 to 0x7e is copied unchanged.
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, or 0.
        std::size_t len = c >= 0xc2 && c <= 0xdf   ? 2
                          : c >= 0xe0 && c <= 0xef ? 3
                          : c >= 0xf0 && c <= 0xf4 ? 4
                                                   : 0;
        // Every byte after the lead must lie inside the text and have the form 10xxxxxx; otherwise
        // len drops to 0. For example, "\xe2\x82" at the very end escapes only 0xe2 here, and 0x82
        // is escaped on the next round because it cannot start a sequence.
        for (std::size_t k = 1; k < len; ++k)
            if (i + k >= n || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) len = 0;
        // The code points U+0080 to U+009F are encoded as 0xc2 followed by 0x80 to 0x9f; these are
        // the C1 controls. Reading text[i + 1] is within bounds because len == 2 survived the
        // check above.
        const bool c1 = len == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        // On a bad sequence only the lead byte is escaped and i moves past it alone, so the bytes
        // after it are judged afresh. A C1 control escapes both of its bytes.
        if (len == 0 || c1) {
            for (std::size_t k = 0; k < (c1 ? 2 : 1); ++k)
                escape(static_cast<unsigned char>(text[i + k]));
            i += c1 ? 2 : 1;
            continue;
        }
        // A well-formed sequence is copied whole, and i jumps past all of its bytes.
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// A SHA-256 fingerprint as 64 upper-case hex digits, whatever separators it came with.
std::string NormalisedFingerprint(const std::string& text) {
    // Every character that is not a hex digit is dropped and the rest are upper-cased, so
    // "ab:cd:01" and "ABCD01" compare equal. The length is not checked.
    std::string out;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Whether the listing running now is a name listing (printed as bare names).
bool g_nameListing = false;

// Marks a mistake in the command line or a batch line; main answers it with the usage text and
// exit status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits a batch line into words; double quotes keep blanks inside a word.
std::vector<std::string> SplitWords(const std::string& line) {
    // For example, `put "my file.txt" /in` gives put, my file.txt and /in. A quote may fall inside
    // a word, so a"b c"d gives the single word ab cd. `""` gives an empty word because a quote
    // sets have. An unclosed quote runs to the end of the line.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, have = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (have) words.push_back(word);
            word.clear();
            have = false;
        } else if (c != '\r' && c != '\n') {
            word += c;
            have = true;
        }
    }
    if (have) words.push_back(word);
    return words;
}

// Counts the words after the command name w[0]. w must hold at least the name, because size() - 1
// is unsigned. For example, "get a" gives one argument, which is below min 2, so it is refused.
void Need(const std::vector<std::string>& w, std::size_t min, std::size_t max) {
    if (w.size() - 1 < min || w.size() - 1 > max)
        throw UsageError("wrong number of arguments for " + w[0]);
}

// `command`, or with "batch" the commands of standard input, one per line,
// each through `run`; with a crew, a batch's transfers go over its
// connections too.
void RunCommands(const std::vector<std::string>& command, const tool::Runner& run,
                 TransferCrew* crew = nullptr) {
    // A single command runs once. Its exceptions go straight to main, so a failure ends the
    // program with status 1.
    if (command[0] != "batch") {
        run(command);
        return;
    }
    // "batch" takes no words of its own, because its commands come only from standard input.
    if (command.size() != 1) throw UsageError("batch reads its commands from standard input");
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto words = SplitWords(line);
        // Blank lines, and lines whose first word starts with '#', are skipped as comments.
        if (words.empty() || words[0][0] == '#') continue;
        if (words[0] == "batch") throw UsageError("batch cannot nest");
        // get and put have their argument count checked here, whether or not a crew then takes the
        // line.
        if (words[0] == "get" || words[0] == "put") Need(words, 2, 2);
        // With a crew, each line goes to crew->Command together with run; without one, it runs at
        // once on the main connection.
        if (crew)
            crew->Command(words, run);
        else
            run(words);
        // Flushing after each line makes a line's output appear when that line is done, also when
        // stdout is a pipe.
        std::fflush(stdout);
    }
    // Once standard input ends, the crew is flushed with run, so it gets a last chance to finish
    // what it still holds before the program logs off.
    if (crew) crew->Flush(run);
}

// A crew for --connections: extra connections opened with `open`.
std::unique_ptr<TransferCrew> MakeCrew(int connections, bool trail, TransferCrew::Open open) {
    // One connection needs no crew, and RunCommands then runs every line on the main connection.
    if (connections <= 1) return nullptr;
    // The third argument is the crew's reporter: its reasons go to stderr behind "* ", escaped,
    // and only with --trail.
    return std::make_unique<TransferCrew>(
        connections, std::move(open), [trail](const std::string& why) {
            if (trail) std::fprintf(stderr, "* %s\n", Printable(why).c_str());
        });
}

#ifdef TELVANTO_FTP_CURL
// The same commands over the libcurl engine (plain FTP only). Its failures
// carry the Windows Internet numbers of that engine.
struct CurlFailure : std::runtime_error {
    // code is printed by main as "error N:" in front of the message.
    CurlFailure(int c, const std::string& text) : std::runtime_error(text), code(c) {}
    int code;
};

void CurlCheck(TUnlFTP& ftp, bool ok) {
    if (ok) return;
    // A failure with no recorded code is reported with the fallback code 12003.
    const int code = ftp.LastErrorCode() ? ftp.LastErrorCode() : 12003;
    // The message is the name of the code, followed by the server's last reply in parentheses when
    // there is one.
    std::string text = ErrorName(code).toStdString();
    if (!ftp.LastResponse().isEmpty()) text += " (" + ftp.LastResponse().toStdString() + ")";
    throw CurlFailure(code, text);
}

// Runs one command of the curl engine on an open connection; every failure throws CurlFailure
// through CurlCheck.
void RunCurlCommand(TUnlFTP& ftp, const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    auto q = [&](std::size_t i) { return QString::fromStdString(w[i]); };
    if (cmd == "ls" || cmd == "nlst") {
        Need(w, 0, 1);
        g_nameListing = cmd == "nlst";
        // The callback is set again for every listing and prints one line per entry. The long form
        // has four tab-separated columns: d or -, the size, the date and the escaped name.
        ftp.OnFile = [](TUnlFTP&, const TFindData& f) {
            const std::string name = Printable(f.fileName.toStdString());
            if (g_nameListing)
                std::printf("%s\n", name.c_str());
            else
                std::printf(
                    "%s\t%lld\t%s\t%s\n", f.directory ? "d" : "-", static_cast<long long>(f.size),
                    qPrintable(f.lastWrite.toString(QStringLiteral("MMM dd HH:mm"))), name.c_str());
        };
        // Without a PATH, the listing is of the connection's current directory.
        CurlCheck(ftp, ftp.ListDir(w.size() > 1 ? q(1) : ftp.CurrentDir()));
    } else if (cmd == "get") {
        Need(w, 2, 2);
        CurlCheck(ftp, ftp.GetFile(q(1), q(2)));
    } else if (cmd == "put") {
        Need(w, 2, 2);
        // put is LOCAL REMOTE on the command line, so PutFile gets word 2, the remote name, first
        // and word 1, the local name, second.
        CurlCheck(ftp, ftp.PutFile(q(2), q(1)));
    } else if (cmd == "rename") {
        Need(w, 2, 2);
        CurlCheck(ftp, ftp.RenameRemoteFile(q(1), q(2)));
    } else if (cmd == "delete") {
        Need(w, 1, 1);
        CurlCheck(ftp, ftp.DeleteRemoteFile(q(1)));
    } else if (cmd == "mkdir") {
        Need(w, 1, 1);
        CurlCheck(ftp, ftp.MakeDir(q(1)));
    } else if (cmd == "rmdir") {
        Need(w, 1, 1);
        CurlCheck(ftp, ftp.RemoveDir(q(1)));
    } else if (cmd == "pwd") {
        Need(w, 0, 0);
        std::printf("%s\n", Printable(ftp.CurrentDir().toStdString()).c_str());
    } else if (cmd == "size") {
        Need(w, 1, 1);
        // RemoteFileSize returns just a number, so success is judged by LastErrorCode being 0
        // afterwards.
        const qint64 size = ftp.RemoteFileSize(q(1));
        CurlCheck(ftp, ftp.LastErrorCode() == 0);
        std::printf("%lld\n", static_cast<long long>(size));
    } else if (cmd == "quote") {
        Need(w, 1, 1);
        // SendCommand's own result is not used. The error code decides failure, and the reply is
        // printed only on success.
        ftp.SendCommand(q(1));
        CurlCheck(ftp, ftp.LastErrorCode() == 0);
        std::printf("%s\n", Printable(ftp.LastResponse().toStdString()).c_str());
    } else {
        throw UsageError("unknown command: " + cmd);
    }
}

// ---- SFTP (the engine of the program) ----

// What the engine reports: its failures, kept for the error message, and
// the listed entries, printed.
class SftpHost : public EngineHost {
public:
    // Keeps every line as last, so SftpCheck can report the engine's latest words. With --trail
    // the line is also echoed to stderr, escaped.
    void Log(const QString& line) override {
        last = line;
        if (trail) std::fprintf(stderr, "* %s\n", Printable(line.toStdString()).c_str());
    }
    // The hooks for a window (conversation, busy line, panels, progress, events) do nothing,
    // because this tool shows no UI.
    void Conversation(const QString&) override {}
    // Connection events go through Log, so they can also become the failure message.
    void ConnectionEvent(const QString& text) override { Log(text); }
    void BusyLine(const QString&) override {}
    bool BusyVisible() const override { return false; }
    void StatusPanel(const QString&) override {}
    void FolderPanel(const QString&) override {}
    void Progress(qint64) override {}
    void ProcessEvents() override {}
    // SFTP listings carry no file type, so the long form prints "?" where FTP prints d or -.
    void Listed(const QString& name, const QDateTime& date, qint64 size) override {
        const std::string shown = Printable(name.toStdString());
        if (g_nameListing)
            std::printf("%s\n", shown.c_str());
        else
            std::printf("?\t%lld\t%s\t%s\n", static_cast<long long>(size),
                        qPrintable(date.toString(QStringLiteral("MMM dd HH:mm"))), shown.c_str());
    }
    QDateTime ListingNow() override { return QDateTime::currentDateTime(); }
    // The FTPS certificate hook never accepts in this host.
    bool TrustCertificate(const TFtpsSSLServerAuthenticationEventParams&) override { return false; }

    // Cleared by RunSftpCommand before each command, so a message from an earlier command is never
    // blamed on a later one.
    QString last;  // the last thing the engine said
    bool trail = false;
};

struct SftpFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A host key not in the known-hosts file is trusted for this run only when
// it is the one named with --trust-hostkey; a changed key never is.
class ToolHostKeys : public HostKeyTrust {
public:
    // trusted is the raw --trust-hostkey text; an empty string trusts no unknown key.
    ToolHostKeys(Dialogs& dialogs, QString trusted)
        : HostKeyTrust(dialogs), m_trusted(std::move(trusted)) {}
    // Decides on a host key: accept once, or refuse with advice printed to stderr.
    Verdict Judge(HostKeyState state, const QString& host, const QString& fingerprint) override {
        // A key that matches known_hosts is accepted for this connection.
        if (state == HostKeyState::Known) return Verdict::Once;
        const std::string shown = Printable(fingerprint.toStdString());
        // A changed key is refused before --trust-hostkey is looked at, so no command line can
        // accept it.
        if (state == HostKeyState::Changed) {
            std::fprintf(stderr,
                         "host key refused: the host key of %s has changed (%s)\n"
                         "Ask the server's administrator for its key fingerprint; when it "
                         "matches, remove the old key from ~/.ssh/known_hosts.\n",
                         Printable(host.toStdString()).c_str(), shown.c_str());
            return Verdict::Refuse;
        }
        // An exact text comparison with no normalising, so the key must be given in the same form
        // the refusal message shows.
        if (!m_trusted.isEmpty() && fingerprint == m_trusted) return Verdict::Once;
        std::fprintf(stderr,
                     "host key refused: %s is not in ~/.ssh/known_hosts\n  SHA-256:  %s\n"
                     "To trust this host key, check the fingerprint with the server's "
                     "administrator and pass\n  --trust-hostkey %s\n",
                     Printable(host.toStdString()).c_str(), shown.c_str(), shown.c_str());
        return Verdict::Refuse;
    }

private:
    QString m_trusted;
};

// The pass phrase of a key file, typed on the terminal without echo; none
// without a terminal.
class TerminalDialogs : public Dialogs {
public:
    // Every other dialog answers as if the user had declined: Cancel, no input, and -1 for a
    // choice.
    MsgAnswer Message(const QString&, const QString&, MsgIcon, MsgButtons) override {
        return MsgAnswer::Cancel;
    }
    std::optional<QString> Input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    int Choose(const QString&, const QString&, MsgIcon, const QStringList&) override { return -1; }
    // Reads from /dev/tty and not from standard input, so a pass phrase can be typed while a batch
    // comes from a pipe.
    std::optional<QString> Password(const QString&, const QString& prompt) override {
        const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        // Without a controlling terminal there is no pass phrase at all.
        if (fd < 0) return std::nullopt;
        termios saved{};
        // If the descriptor is not a terminal, tcgetattr fails, echo is never touched, and nullopt
        // is returned.
        const bool terminal = ::tcgetattr(fd, &saved) == 0;
        std::optional<QString> typed;
        if (terminal) {
            termios quiet = saved;
            // Only ECHO is cleared, so line editing and Ctrl-C keep working while the phrase is
            // typed.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(fd, TCSAFLUSH, &quiet);
            // The prompt is followed by a space and written to the terminal, not to stdout, so it
            // never mixes with command output.
            const QByteArray ask = prompt.toLocal8Bit() + ' ';
            (void)!::write(fd, ask.constData(), static_cast<size_t>(ask.size()));
            std::string line;
            char c = 0;
            while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
            (void)!::write(fd, "\n", 1);
            ::tcsetattr(fd, TCSAFLUSH, &saved);
            typed = QString::fromLocal8Bit(line.c_str());
            // The local copy of the phrase is overwritten once it has been converted.
            std::fill(line.begin(), line.end(), '\0');
        }
        ::close(fd);
        return typed;
    }
};

// The message is the engine's last log line; without one it is WHAT plus "failed", for example
// "mkdir docs failed".
void SftpCheck(const SftpHost& host, bool ok, const std::string& what) {
    if (ok) return;
    throw SftpFailure(host.last.isEmpty() ? what + " failed" : host.last.toStdString());
}

void RunSftpCommand(SftpEngine& sftp, SftpHost& host, const std::string& server,
                    const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    auto q = [&](std::size_t i) { return QString::fromStdString(w[i]); };
    // Clearing last here keeps a message from the previous command out of this one's failure.
    host.last.clear();
    if (cmd == "ls" || cmd == "nlst") {
        Need(w, 0, 1);
        g_nameListing = cmd == "nlst";
        // Without a PATH an empty string goes to List; the server name is passed along with it.
        SftpCheck(host, sftp.List(w.size() > 1 ? q(1) : QString(), QString::fromStdString(server)),
                  cmd);
    } else if (cmd == "get") {
        Need(w, 2, 2);
        SftpCheck(host, sftp.Download(q(1), q(2)), cmd);
    } else if (cmd == "put") {
        Need(w, 2, 2);
        SftpCheck(host, sftp.Upload(q(1), q(2)), cmd);
    } else if (cmd == "rename") {
        Need(w, 2, 2);
        SftpCheck(host, sftp.Rename(q(1), q(2)), cmd);
    } else if (cmd == "delete") {
        Need(w, 1, 1);
        SftpCheck(host, sftp.Delete(q(1)), cmd);
    } else if (cmd == "mkdir") {
        Need(w, 1, 1);
        SftpCheck(host, sftp.MakeDir(q(1)), "mkdir " + w[1]);
    } else if (cmd == "pwd") {
        Need(w, 0, 0);
        std::printf("%s\n", Printable(sftp.CurrentDir().toStdString()).c_str());
    } else if (cmd == "size") {
        Need(w, 1, 1);
        // The existence check comes first, so a missing file fails with a message before
        // RemoteSize is asked.
        SftpCheck(host, sftp.RemoteFileExists(q(1)), "size " + w[1]);
        std::printf("%lld\n", static_cast<long long>(sftp.RemoteSize(q(1))));
    } else if (cmd == "rmdir" || cmd == "quote") {
        // These two commands are refused by name, so their message differs from that of an unknown
        // command.
        throw UsageError(cmd + " is not available over SFTP");
    } else {
        throw UsageError("unknown command: " + cmd);
    }
}

struct SftpOptions {
    std::string host, user, keyFile, cd, trustedKey;
    // Comes from getenv and may be null when the variable is not set.
    const char* password = nullptr;
    int port = 22;
    bool trail = false;
};

// Logs on, changes to --cd if one is given, runs the command or batch on that single connection,
// then logs off. Any failure throws SftpFailure to main.
int RunSftp(const SftpOptions& o, const std::vector<std::string>& command) {
    SftpHost host;
    host.trail = o.trail;
    TerminalDialogs dialogs;
    ToolHostKeys keys(dialogs, QString::fromStdString(o.trustedKey));
    // The pass-phrase helper asks through TerminalDialogs, so phrases are typed on the terminal.
    KeyPassPhrases phrases(dialogs);
    // The user's known hosts are only read: nothing is ever trusted always.
    const QString knownHosts = QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
    SftpEngine sftp(host, keys, {knownHosts, knownHosts}, &phrases);
    EngineLogon logon;
    logon.host = QString::fromStdString(o.host);
    logon.port = o.port;
    logon.user = QString::fromStdString(o.user);
    // An unset password variable becomes an empty password.
    logon.password = QString::fromUtf8(o.password ? o.password : "");
    logon.keyFile = QString::fromStdString(o.keyFile);
    SftpCheck(host, sftp.Logon(logon), "logon");
    if (!o.cd.empty()) SftpCheck(host, sftp.SetDir(QString::fromStdString(o.cd)), "cd");
    // No crew is made for SFTP; Run refuses --connections above 1 with --protocol sftp.
    RunCommands(command,
                [&](const std::vector<std::string>& w) { RunSftpCommand(sftp, host, o.host, w); });
    sftp.Logoff();
    return 0;
}
#else
// Runs telvanto-ftp-curl (the libcurl and SFTP engines) from this program's
// folder with the same arguments; returns only when it cannot be started.
int RunCurlSibling(char** argv) {
    // readlink does not end its result with a NUL, so n is used as the length and one byte is kept
    // spare.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw UsageError("cannot find this program's folder for the curl engine");
    std::string path(self, static_cast<std::size_t>(n));
    // The sibling is looked for in the same folder as this program, under the name
    // telvanto-ftp-curl.
    path = path.substr(0, path.rfind('/') + 1) + "telvanto-ftp-curl";
    ::execv(path.c_str(), argv);
    // Reached only when execv failed.
    throw UsageError("the curl engine (" + path + ") cannot be started");
}
#endif

// Runs one command of the FTPS component engine. Failures come from the component as its own
// exceptions, or are thrown here as EFtpsError.
void RunCommand(TFtpsClient& ftp, const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    if (cmd == "ls" || cmd == "nlst") {
        Need(w, 0, 1);
        // Without a PATH, an empty remote name is set before the listing is asked for.
        ftp.SetRemoteFile(w.size() > 1 ? w[1] : "");
        g_nameListing = cmd == "nlst";
        if (cmd == "ls")
            ftp.ListDirectoryLong();
        else
            ftp.ListDirectory();
    } else if (cmd == "get") {
        Need(w, 2, 2);
        ftp.SetRemoteFile(w[1]);
        ftp.SetLocalFile(w[2]);
        ftp.Download();
    } else if (cmd == "put") {
        Need(w, 2, 2);
        ftp.SetLocalFile(w[1]);
        ftp.SetRemoteFile(w[2]);
        ftp.Upload();
    } else if (cmd == "rename") {
        Need(w, 2, 2);
        ftp.SetRemoteFile(w[1]);
        // The old name goes in as the remote file, and the new name is the argument of RenameFile.
        ftp.RenameFile(w[2]);
    } else if (cmd == "delete") {
        Need(w, 1, 1);
        ftp.DeleteFile(w[1]);
    } else if (cmd == "mkdir") {
        Need(w, 1, 1);
        ftp.MakeDirectory(w[1]);
    } else if (cmd == "rmdir") {
        Need(w, 1, 1);
        ftp.RemoveDirectory(w[1]);
    } else if (cmd == "pwd") {
        Need(w, 0, 0);
        // pwd logs on first if the connection is not up, since it only reads RemotePath.
        if (!ftp.Connected()) ftp.Logon();
        const std::string path = ftp.RemotePath();
        // An empty path counts as a failure unless the last reply starts with 257; it is then
        // reported as error 141 with that reply.
        if (path.empty() && ftp.LastReply().rfind("257", 0) != 0)
            throw EFtpsError(141, ftp.LastReply());
        std::printf("%s\n", Printable(path).c_str());
    } else if (cmd == "size") {
        Need(w, 1, 1);
        ftp.SetRemoteFile(w[1]);
        const std::int64_t size = ftp.FileSize();
        // A reply that does not start with 213 means failure, and the number FileSize returned is
        // passed on as the error code.
        if (ftp.LastReply().rfind("213", 0) != 0)
            throw EFtpsError(static_cast<int>(size), ftp.LastReply());
        std::printf("%lld\n", static_cast<long long>(size));
    } else if (cmd == "quote") {
        Need(w, 1, 1);
        // The raw command is sent with SetCommand, and the reply is printed escaped.
        ftp.SetCommand(w[1]);
        std::printf("%s\n", Printable(ftp.LastReply()).c_str());
    } else {
        throw UsageError("unknown command: " + cmd);
    }
}

// Options are read up to the first word that is not an option, which is HOST. Then the engine is
// chosen: SFTP, curl (here or in the sibling) or the FTPS component.
int Run(int argc, char** argv) {
    // Stays 0 until the protocol is known: 22 for SFTP, 21 for FTP.
    int port = 0;  // the protocol's own unless named
    std::string user = "anonymous", passwordVar = "TELVANTO_FTP_PASSWORD", cd;
    std::string keyFile, trustedKey;
    bool sftp = false;
    bool active = false, trail = false, noProt = false, tls13 = false;
    TSSLStartMode tls = TSSLStartMode::sslNone;
    std::string trusted;
    bool curl = false;
    int timeout = 60;
    int connections = 1;
    std::vector<std::string> rest;
    // Once HOST is taken, every later word goes into rest, so "--" words after HOST are arguments
    // of the command.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next word as the option's value and moves i past it; at the end of the line it
        // throws.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            return argv[++i];
        };
        if (!rest.empty())
            rest.push_back(a);
        else if (a == "--port")
            port = std::atoi(value().c_str());
        else if (a == "--user")
            user = value();
        else if (a == "--password-env")
            passwordVar = value();
        else if (a == "--active")
            active = true;
        else if (a == "--timeout")
            timeout = std::atoi(value().c_str());
        else if (a == "--cd")
            cd = value();
        else if (a == "--trail")
            trail = true;
        else if (a == "--no-prot")
            noProt = true;
        else if (a == "--tls13")
            tls13 = true;
        else if (a == "--tls") {
            // Only the four listed words are accepted; anything else is a usage error.
            const std::string mode = value();
            if (mode == "none")
                tls = TSSLStartMode::sslNone;
            else if (mode == "explicit")
                tls = TSSLStartMode::sslExplicit;
            else if (mode == "implicit")
                tls = TSSLStartMode::sslImplicit;
            else if (mode == "auto")
                tls = TSSLStartMode::sslAutomatic;
            else
                throw UsageError("--tls takes none, explicit, implicit or auto");
        } else if (a == "--trust-cert")
            trusted = NormalisedFingerprint(value());
        else if (a == "--protocol") {
            // "ftp" keeps the default, and every other word except "sftp" is refused.
            const std::string protocol = value();
            if (protocol == "sftp")
                sftp = true;
            else if (protocol != "ftp")
                throw UsageError("--protocol takes ftp or sftp");
        } else if (a == "--key")
            keyFile = value();
        else if (a == "--connections") {
            // atoi makes text that is not a number into 0, which the range check then refuses.
            connections = std::atoi(value().c_str());
            if (connections < 1 || connections > 10)
                throw UsageError("--connections takes 1 to 10");
        } else if (a == "--trust-hostkey")
            trustedKey = value();
        else if (a == "--engine") {
            const std::string engine = value();
            if (engine == "curl")
                curl = true;
            else if (engine != "component")
                throw UsageError("--engine takes component or curl");
        } else if (a == "--help" || a == "-h") {
            // Help is printed and the program exits 0, even with other options around it.
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.rfind("--", 0) == 0)
            throw UsageError("unknown option: " + a);
        else
            rest.push_back(a);
    }
    // rest[0] is HOST and the rest is the command with its arguments.
    if (rest.size() < 2) throw UsageError("HOST and COMMAND are needed");
    const std::vector<std::string> command(rest.begin() + 1, rest.end());
    // May be null; each engine chooses its own fallback.
    const char* password = std::getenv(passwordVar.c_str());

    if (sftp) {
        // --port, --user, --password-env, --timeout, --cd and --trail are shared. Every option on
        // this list belongs to FTP alone.
        if (curl || tls != TSSLStartMode::sslNone || active || noProt || tls13 ||
            !trusted.empty() || connections > 1)
            throw UsageError(
                "--engine, --tls, --active, --no-prot, --tls13, --trust-cert and --connections "
                "are for FTP; SFTP takes --key and --trust-hostkey");
#ifndef TELVANTO_FTP_CURL
        // A build without the curl engine passes SFTP on to the sibling.
        return RunCurlSibling(argv);
#else
        SftpOptions o;
        o.host = rest[0];
        o.port = port ? port : 22;
        o.user = user;
        o.password = password;
        o.keyFile = keyFile;
        o.cd = cd;
        o.trustedKey = trustedKey;
        o.trail = trail;
        return RunSftp(o, command);
#endif
    }
    // The SFTP-only options are refused once the protocol is FTP.
    if (!keyFile.empty() || !trustedKey.empty())
        throw UsageError("--key and --trust-hostkey are for --protocol sftp");
    if (port == 0) port = 21;

    if (curl) {
        // Not a mistake in the command line, so no usage text: FTPS, in one
        // command or a batch, is the component's.
        if (tls != TSSLStartMode::sslNone) {
            // This message is printed without the usage text, because the options were valid, only
            // not together.
            std::fputs(
                "error: the curl engine speaks plain FTP only; for FTPS leave out --engine curl "
                "(the component engine runs every command and batch over TLS)\n",
                stderr);
            return 1;
        }
#ifndef TELVANTO_FTP_CURL
        return RunCurlSibling(argv);
#else
        // Each connection of a batch is made, used and ended on one thread.
        auto logon = [&](TUnlFTP& ftp) {
            ftp.Host = QString::fromStdString(rest[0]);
            ftp.Port = static_cast<quint16>(port);
            ftp.UserName = QString::fromStdString(user);
            // With no password variable set, the anonymous user logs on with "guest" and every
            // other user with an empty password.
            ftp.Password =
                QString::fromStdString(password ? password : (user == "anonymous" ? "guest" : ""));
            // Passive mode is the default, and --active turns it off.
            ftp.Passive = !active;
            ftp.Timeout = timeout;
            if (trail)
                ftp.OnStatus = [](TUnlFTP&, int, const QString&, const QString& t) {
                    std::fprintf(stderr, "* %s\n", Printable(t.toStdString()).c_str());
                };
            CurlCheck(ftp, ftp.Connect(QStringLiteral("telvanto")));
            if (!cd.empty()) CurlCheck(ftp, ftp.ChangeDir(QString::fromStdString(cd)));
        };
        // Every crew connection gets its own TUnlFTP, logged on the same way. Both closures hold
        // the shared_ptr, so the connection lives as long as the crew needs it.
        const auto crew = MakeCrew(connections, trail, [&]() -> CrewConnection {
            auto ftp = std::make_shared<TUnlFTP>();
            logon(*ftp);
            return {[ftp](const Words& w) { RunCurlCommand(*ftp, w); },
                    [ftp] { ftp->Disconnect(); }};
        });
        // The main connection runs single commands, and every batch line the crew does not take.
        TUnlFTP ftp;
        logon(ftp);
        RunCommands(
            command, [&](const Words& w) { RunCurlCommand(ftp, w); }, crew.get());
        ftp.Disconnect();
        return 0;
#endif
    }

    // One flag shared by the certificate handlers of all connections. exchange lets only the first
    // refusal print, also when handlers run at the same time.
    std::atomic<bool> told{false};
    // Each connection of a batch is made, used and ended on one thread.
    auto logon = [&](TFtpsClient& ftp) {
        ftp.SetUser(user);
        // The same password fallback as the curl engine uses.
        ftp.SetPassword(password ? password : (user == "anonymous" ? "guest" : ""));
        ftp.SetPassive(!active);
        ftp.SetTimeout(timeout);
        // Overwriting is switched on, so get and put replace files that already exist.
        ftp.SetOverwrite(true);
        ftp.SetSSLStartMode(tls);
        ftp.SetSSLAllowTls13(tls13);
        ftp.OnSSLServerAuthentication = [&](TFtpsClient&,
                                            TFtpsSSLServerAuthenticationEventParams& p) {
            // A certificate that passed the component's checks needs nothing more.
            if (p.Accept) return;  // passed the checks
            // Both sides are normalised, so the fingerprint may be given with or without colons
            // and in either case.
            if (!trusted.empty() && NormalisedFingerprint(p.Fingerprint) == trusted) {
                p.Accept = true;
                return;
            }
            // Once is enough, also when data connections or other connections ask again.
            if (told.exchange(true)) return;
            // The fingerprint appears as the server gave it, and again in the form to pass to
            // --trust-cert.
            std::fprintf(
                stderr,
                "certificate refused: %s\n  subject:     %s\n  issuer:      %s\n  valid from:  %s\n"
                "  valid until: %s\n  SHA-256:     %s\n"
                "To trust this certificate, check the fingerprint with the server's administrator "
                "and pass\n"
                "  --trust-cert %s\n",
                Printable(p.Status).c_str(), Printable(p.Subject).c_str(),
                Printable(p.Issuer).c_str(), Printable(p.NotBefore).c_str(),
                Printable(p.NotAfter).c_str(), p.Fingerprint.c_str(),
                NormalisedFingerprint(p.Fingerprint).c_str());
        };
        // Binary mode, so transfers keep their bytes exactly.
        ftp.SetTransferMode(TFtpsTransferModes::tmBinary);
        if (trail)
            ftp.OnPITrail = [](TFtpsClient&, TFtpsPITrailEventParams& p) {
                // Direction 0 is marked "> " and 1 "< "; 2 and every value out of range get "* ".
                static const char* kMark[] = {"> ", "< ", "* "};
                std::fprintf(stderr, "%s%s\n",
                             kMark[p.Direction < 0 || p.Direction > 2 ? 2 : p.Direction],
                             Printable(p.Text).c_str());
            };
        // Prints bare names for nlst; otherwise d or -, size, time text and name, separated by
        // tabs and escaped.
        ftp.OnDirList = [](TFtpsClient&, TFtpsDirListEventParams& p) {
            if (g_nameListing)
                std::printf("%s\n", Printable(p.Name).c_str());
            else
                std::printf("%s\t%lld\t%s\t%s\n", p.Directory ? "d" : "-",
                            static_cast<long long>(p.Size), Printable(p.Time).c_str(),
                            Printable(p.Name).c_str());
        };
        ftp.SetRemoteHost(rest[0]);
        ftp.SetRemotePort(port);
        // With the default timeout of 60 seconds, or --timeout S, the logon is attempted before
        // any command runs.
        ftp.Logon();
        // Implicit TLS protects the control connection only until the data
        // connections are asked for too; most servers refuse plain data then.
        if (!noProt && ftp.Engine().EffectiveStartMode() == TSSLStartMode::sslImplicit) {
            // PBSZ 0 comes before PROT P, as FTP over TLS requires.
            ftp.SetCommand("PBSZ 0");
            ftp.SetCommand("PROT P");
        }
        // The directory is changed after protection is set, so the first data connection already
        // uses it.
        if (!cd.empty()) ftp.SetRemotePath(cd);
    };
    // Only EFtpsError is swallowed; any other exception still ends the run.
    auto logoff = [](TFtpsClient& ftp) {
        try {
            ftp.Logoff();
        } catch (const EFtpsError&) {
            // The work is done; a server that will not say goodbye is no failure.
        }
    };
    const auto crew = MakeCrew(connections, trail, [&]() -> CrewConnection {
        auto ftp = std::make_shared<TFtpsClient>();
        logon(*ftp);
        // The logoff lambda is captured by copy, so it stays valid inside the crew's closures.
        return {[ftp](const Words& w) { RunCommand(*ftp, w); }, [ftp, logoff] { logoff(*ftp); }};
    });
    TFtpsClient ftp;
    logon(ftp);
    RunCommands(
        command, [&](const Words& w) { RunCommand(ftp, w); }, crew.get());
    logoff(ftp);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TELVANTO_FTP_CURL
    // The Qt application exists only in the curl build, where the curl and SFTP engines use Qt.
    QCoreApplication app(argc, argv);
#endif
    try {
        return Run(argc, argv);
#ifdef TELVANTO_FTP_CURL
    } catch (const CurlFailure& e) {
        // Curl failures carry their number, printed before the message.
        std::fprintf(stderr, "error %d: %s\n", e.code, Printable(e.what()).c_str());
    } catch (const SftpFailure& e) {
        std::fprintf(stderr, "error: %s\n", Printable(e.what()).c_str());
#endif
    } catch (const UsageError& e) {
        // A usage error shows its message followed by the whole usage text.
        std::fprintf(stderr, "error: %s\n%s", Printable(e.what()).c_str(), kUsage);
        return 1;
    } catch (const EFtpsError& e) {
        // Component failures print as "error" followed by the exception's text, escaped.
        std::fprintf(stderr, "error %s\n", Printable(e.what()).c_str());
    } catch (const std::exception& e) {
        // Any other exception is reported with the number 0.
        std::fprintf(stderr, "error 0: %s\n", Printable(e.what()).c_str());
    }
    // Every caught failure except a usage error ends up here with exit status 1.
    return 1;
}
