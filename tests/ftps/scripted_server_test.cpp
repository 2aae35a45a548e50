// Replies and failures that real servers do not produce on demand, from a
// scripted server of our own.
#include "ftp_test_util.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "support/scripted_ftp_server.h"
#include "support/test_certs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace telvanto {
namespace {

using test::RecordingClient;
using test::ScriptedFtpServer;
using test::TempCwd;
using Session = ScriptedFtpServer::Session;

// Builds a 227 reply from the four comma-joined address numbers and the port split into high and
// low byte: port 5001 gives ",19,137".
std::string PasvReply(const std::string& address, int port) {
    return "227 Entering Passive Mode (" + address + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ").";
}

// Answers "TYPE I", "SIZE" (with `sizeReply`) and a passive data
// connection, then runs `transfer`.
void PassiveTransfer(Session& s, const std::string& command,
                     const std::function<void(Session&)>& transfer,
                     const std::string& pasvAddress = "127,0,0,1",
                     const std::string& sizeReply = "550 Could not get file size.") {
    // TYPE is optional for the script; when it comes, it gets a 200.
    if (s.Expect("TYPE")) s.Reply("200 binary");
    // ExpectAfterSize answers any SIZE that comes first with sizeReply. Each step returns as soon
    // as the client sends something else, so later steps are skipped.
    if (!s.ExpectAfterSize("PASV", sizeReply)) return;
    // ListenData opens the data listener and returns its port, which goes straight into the reply.
    s.Reply(PasvReply(pasvAddress, s.ListenData()));
    if (!s.Expect(command)) return;
    if (!s.AcceptData()) return;
    transfer(s);
}

// The greeting and the login reply each span several lines, and the 230 reply contains a "220-"
// line, which is text inside it. The client must read each as one reply, and its trail must record
// every received line.
TEST(ScriptedServer, MultiLineRepliesAreOneReply) {
    ScriptedFtpServer server([](Session& s) {
        s.Send("220-Welcome\r\n220-to the\r\n220 scripted server\r\n");
        if (s.Expect("USER")) s.Reply("331 password please");
        if (s.Expect("PASS"))
            s.Send("230-Hello\r\n220-not the end of it\r\n230-still going\r\n230 Logged in\r\n");
        if (s.Expect("TYPE")) s.Reply("200 ok");
        // A preliminary 150 and then the final 200, both for the one NOOP.
        if (s.Expect("NOOP")) s.Send("150 first\r\n200 done\r\n");
        s.Expect("QUIT");
        s.Reply("221 bye");
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.Logon();
    // Logon ends with TYPE, so its answer is the last reply after logon.
    EXPECT_EQ(c.ftp.LastReply(), "200 ok");
    c.ftp.SetCommand("NOOP");  // a preliminary reply, then the final one
    EXPECT_EQ(c.ftp.LastReply(), "200 done");
    c.ftp.Logoff();
    EXPECT_FALSE(c.ftp.Connected());
    // Connection notes first, then each received line with "<" and each sent line with ">", with
    // the password masked.
    const std::vector<std::string> want = {
        "* Connecting to FTP server.", "* Connected.",  "< 220-Welcome",         "< 220-to the",
        "< 220 scripted server",       "> USER tester", "< 331 password please", "> PASS ********"};
    ASSERT_GE(c.trail.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(c.trail.begin(), c.trail.begin() + want.size()), want);
    for (const auto& t : c.trail)
        EXPECT_EQ(t.find("secret"), std::string::npos) << "password in the trail";
}

// Each unusable PASV reply (no parentheses, a number past 255, five numbers, a code other than
// 227) must fail the download with 141 and the error event text "Unexpected server reply.". The
// control connection must stay usable, so the NOOP afterwards gets its reply.
TEST(ScriptedServer, PasvRepliesTheClientCannotUse) {
    for (const char* reply :
         {"227 Entering Passive Mode 127,0,0,1,4,1", "227 Entering Passive Mode (127,0,0,1,300,1)",
          "227 (127,0,0,1,4)", "200 no passive here"}) {
        ScriptedFtpServer server([reply](Session& s) {
            s.Greet();
            if (s.Expect("TYPE")) s.Reply("200 ok");
            if (s.ExpectAfterSize("PASV")) s.Reply(reply);
            if (s.Expect("NOOP")) s.Reply("200 still here");
        });
        RecordingClient c;
        c.Point(server.Port());
        // No Logon call: Download logs on by itself.
        c.ftp.SetRemoteFile("x");
        c.ftp.SetLocalFile(TempCwd().Path().toStdString() + "/x");
        std::string message;
        EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Download(); }, &message), 141) << reply;
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(),
                            std::make_pair(141, std::string("Unexpected server reply."))),
                  c.errors.end())
            << reply;
        c.ftp.SetCommand("NOOP");  // still usable
        EXPECT_EQ(c.ftp.LastReply(), "200 still here");
    }
}

TEST(ScriptedServer, PassiveDataGoesToTheControlPeerWhateverTheReplyNames) {
    TempCwd cwd;
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        PassiveTransfer(
            s, "RETR",
            [](Session& t) {
                t.Reply("150 here it comes");
                t.SendData("payload");
                t.CloseData();
                t.Reply("226 done");
            },
            "10,0,0,5");
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.SetRemoteFile("file.wav");
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/file.wav");
    c.ftp.Download();
    EXPECT_EQ(TempCwd::Read("file.wav"), "payload");
    EXPECT_EQ(c.starts, 1);
    EXPECT_EQ(c.ends, 1);
}

// The listing mixes a total line, Unix and DOS entries, an empty line, garbage, a 3000-byte line
// and a final line with no line end, and it is sent in 7-byte pieces.
TEST(ScriptedServer, ListingLinesOfAnyShape) {
    const std::string listing =
        "total 3\r\n"
        "drwxr-xr-x   2 ftp      ftp          4096 Mar 05 14:22 Type1\r\n"
        "-rw-r--r--   1 owner  12345 Mar 05  2009 N~03121234 0012300456.wav\r\n"
        "03-05-09  02:22PM       <DIR>          Headers\r\n"
        "\r\n"
        "garbage\r\n" +
        std::string(3000, 'z') + "\r\n" + "-rw-r--r-- 1 a b 7 Jan 1 10:00 last line without end";
    ScriptedFtpServer server([&](Session& s) {
        s.Greet();
        PassiveTransfer(s, "LIST", [&](Session& t) {
            t.Reply("150 listing");
            t.SendData(listing, 7);  // lines split anywhere
            t.CloseData();
            t.Reply("226 done");
        });
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.ListDirectoryLong();
    // At least five entries, because not every odd line is pinned down; only the known lines are
    // checked, by position.
    ASSERT_GE(c.entries.size(), 5u);
    EXPECT_EQ(c.entries[0].Name, "Type1");
    EXPECT_TRUE(c.entries[0].Directory);
    EXPECT_EQ(c.entries[1].Name, "N~03121234 0012300456.wav");
    EXPECT_EQ(c.entries[1].Size, 12345);
    EXPECT_EQ(c.entries[2].Name, "Headers");
    EXPECT_EQ(c.entries[2].Time, "03-05-09 02:22PM");
    // The last line has no line end and must still become an entry once the data connection
    // closes.
    EXPECT_EQ(c.entries.back().Name, "last line without end");
}

// With a 1 second timeout: a 5000-byte reply comes back cut to 2048 bytes, a line with no code
// fails its command with 141 and the line as the message, and silence after SYST gives 301
// "Timeout". The script sleeps 2.5 seconds, longer than the timeout.
TEST(ScriptedServer, ServerThatStopsAnsweringTimesOutAndLongRepliesAreCut) {
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        if (s.Expect("TYPE"))
            s.Reply("200 " + std::string(5000, 'x'));  // longer than the line buffer
        if (s.Expect("NOOP")) s.Reply("hello there");  // no reply code
        s.Expect("SYST");                              // and then silence
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.SetTimeout(1);
    c.ftp.Logon();
    EXPECT_EQ(c.ftp.LastReply().size(), 2048u);  // the long reply, cut at the buffer
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.SetCommand("NOOP"); }, &message), 141);
    EXPECT_EQ(message, "141: hello there");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.SetCommand("SYST"); }, &message), 301);
    EXPECT_EQ(message, "301: Timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

// 1000 bytes sent in 100-byte pieces, 300 ms apart, take about three seconds, three times the 1
// second timeout. Because each piece arrives well inside a second, the download must not time out.
TEST(ScriptedServer, SlowButMovingTransferNeverTimesOut) {
    TempCwd cwd;
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        PassiveTransfer(s, "RETR", [](Session& t) {
            t.Reply("150 slowly");
            t.SendData(std::string(1000, 'd'), 100, 300);  // three seconds in all
            t.CloseData();
            t.Reply("226 done");
        });
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.SetTimeout(1);
    c.ftp.SetRemoteFile("slow.wav");
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/slow.wav");
    c.ftp.Download();
    // All 1000 bytes arrive, and the final progress count matches.
    EXPECT_EQ(TempCwd::Read("slow.wav").size(), 1000);
    ASSERT_FALSE(c.transfers.empty());
    EXPECT_EQ(c.transfers.back(), 1000);
}

// The first transfer event calls Interrupt. The script keeps reading the data connection until the
// client closes it, then answers 426. The download fails with 301 "Interrupted", but the
// connection stays open and the next NOOP gets its own reply rather than a stale 426.
TEST(ScriptedServer, InterruptFromTheTransferHandlerLeavesTheComponentUsable) {
    TempCwd cwd;
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        PassiveTransfer(s, "RETR", [](Session& t) {
            t.Reply("150 slowly");
            t.SendData(std::string(2000, 'd'), 100, 50);
            t.ReceiveData();  // until the client closes
            t.CloseData();
            t.Reply("426 Connection closed; transfer aborted.");
        });
        if (s.Expect("NOOP")) s.Reply("200 after the interrupt");
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.OnTransfer = [](TFtpsClient& sender, TFtpsTransferEventParams&) { sender.Interrupt(); };
    c.ftp.SetRemoteFile("x.wav");
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/x.wav");
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Download(); }, &message), 301);
    EXPECT_EQ(message, "301: Interrupted");
    EXPECT_TRUE(c.ftp.Connected());
    c.ftp.SetCommand("NOOP");
    EXPECT_EQ(c.ftp.LastReply(), "200 after the interrupt");
}

// 500 bytes, a normal close, and then a 426: the server's reply decides, so the download fails
// with 141 and the reply text, and the control connection stays in step for the NOOP.
TEST(ScriptedServer, DataClosedHalfWayFailsTheDownload) {
    TempCwd cwd;
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        PassiveTransfer(s, "RETR", [](Session& t) {
            t.Reply("150 here");
            t.SendData(std::string(500, 'h'));
            t.CloseData();
            t.Reply("426 Connection closed; transfer aborted.");
        });
        if (s.Expect("NOOP")) s.Reply("200 fine");
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.SetRemoteFile("half.wav");
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/half.wav");
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Download(); }, &message), 141);
    EXPECT_EQ(message, "141: 426 Connection closed; transfer aborted.");
    c.ftp.SetCommand("NOOP");
    EXPECT_EQ(c.ftp.LastReply(), "200 fine");
}

TEST(ScriptedServer, ActiveDataOnlyFromTheServer) {
    TempCwd cwd;
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        if (s.Expect("TYPE")) s.Reply("200 binary");
        // CommandAfterSize answers any SIZE and returns the next command, here the PORT line,
        // answered right after.
        const std::string port = s.CommandAfterSize();
        s.Reply("200 PORT ok");
        if (!s.Expect("RETR")) return;
        // Someone else knocks first, from another loopback address.
        int n[6] = {};
        // port + 5 skips "PORT "; the fifth and sixth numbers give the client's listening port as
        // n[4]*256+n[5].
        std::sscanf(port.c_str() + 5, "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4],
                    &n[5]);
        const int intruder = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000002);
        ::bind(intruder, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7f000001);
        to.sin_port = htons(static_cast<std::uint16_t>(n[4] * 256 + n[5]));
        ::connect(intruder, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::send(intruder, "evil", 4, MSG_NOSIGNAL);
        // Holds the intruding connection open for a while before the 150 and the real connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(intruder);
        s.Reply("150 connecting");
        // ConnectData takes the six numbers without the "PORT " prefix.
        if (!s.ConnectData(port.substr(5))) return;
        s.SendData("genuine");
        s.CloseData();
        s.Reply("226 done");
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.SetPassive(false);
    c.ftp.SetRemoteFile("a.wav");
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/a.wav");
    c.ftp.Download();
    EXPECT_EQ(TempCwd::Read("a.wav"), "genuine");
    EXPECT_TRUE(c.Sent("PORT 127,0,0,1,"));
    bool refused = false;
    for (const auto& [code, text] : c.errors)
        refused |= text.find("127.0.0.2") != std::string::npos;
    EXPECT_TRUE(refused);
}

// The server sends only the opening line of a multi-line reply, and then the script returns. The
// client must report 301 "Remote host disconnected.", not a timeout, and mark itself disconnected.
TEST(ScriptedServer, ControlConnectionLostMidReply) {
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        if (s.Expect("TYPE")) s.Reply("200 ok");
        if (s.Expect("NOOP")) s.Send("200-half a reply\r\n");
    });
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.Logon();
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.SetCommand("NOOP"); }, &message), 301);
    // Said as what it is: the server went, nothing timed out.
    EXPECT_EQ(message, "301: Remote host disconnected.");
    EXPECT_FALSE(c.ftp.Connected());
}

// While one lives, no file of this process may grow past `bytes`: a write
// beyond fails as on a full disk.
class FileSizeLimit {
public:
    // Saves the current limit and the SIGXFSZ handler, then ignores SIGXFSZ so that writing past
    // the limit fails with an error instead of ending the process. Only the soft limit is lowered
    // to bytes.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so SIGXFSZ cannot arrive with its default action
    // while the low limit is still in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    // The limits in force before construction, put back by the destructor.
    rlimit m_saved{};
    // The SIGXFSZ disposition that std::signal returned, put back by the destructor.
    void (*m_handler)(int) = nullptr;
};

// A download is whole only when the data connection ended properly
// (close_notify under TLS), the server confirmed it, the count agrees with
// "SIZE" and the local file took every byte. Otherwise it fails once, with
// one error, and leaves no partial file behind.
struct DownloadCase {
    const char* what;
    // Implicit TLS on the control connection, with the data connections in TLS where a case's
    // lambda starts it.
    bool tls = false;
    bool passive = true;
    const char* sizeReply = "550 Could not get file size.";
    std::function<void(Session&)> data;  // after the transfer command (and the passive accept)
    // The code CodeOf must return, 0 for a successful download; the message is "code: text", and
    // empty on success.
    int code = 0;
    std::string message;
    const char* localFolder = "";  // below the test folder; made unless "missing/"
    std::size_t fileLimit = 0;     // a full disk after this many bytes
};

// Every case gets its own server, working folder and client. SIZE replies of "213 -5" and "213
// 99999999999999999999999" are no size, so those whole-file cases must succeed. The clean close
// after 524288 of 1048576 bytes fails only because SIZE said 1048576.
TEST(ScriptedServer, DownloadsThatLostDataFail) {
    const std::string megabyte(1 << 20, 'm');
    // The common good path: 150, all 1048576 bytes, a normal close and 226.
    const auto wholeFile = [&](Session& t) {
        t.Reply("150 here");
        t.SendData(megabyte);
        t.CloseData();
        t.Reply("226 done");
    };
    const DownloadCase cases[] = {
        {"whole, plain", false, true, "213 1048576", wholeFile, 0, "", "", 0},
        {"whole, TLS with close_notify", true, true, "213 1048576",
         [&](Session& t) {
             t.Reply("150 here");
             if (!t.StartDataTls()) return;
             t.SendData(megabyte);
             t.EndDataTls();
             t.Reply("226 done");
         },
         0, "", "", 0},
        {"data reset part-way, server still says 226", false, true, "550 no size",
         [&](Session& t) {
             t.Reply("150 here");
             t.SendData(megabyte.substr(0, 300000));
             t.ResetData();
             t.Reply("226 done");
         },
         10054, "10054: [10054] Connection reset by peer", "", 0},
        {"TLS data cut without close_notify", true, true, "550 no size",
         [&](Session& t) {
             t.Reply("150 here");
             if (!t.StartDataTls()) return;
             t.SendData(megabyte.substr(0, 300000));
             t.CloseData();
             t.Reply("226 done");
         },
         147, "147: Download incomplete: the data connection ended without TLS close_notify.", "",
         0},
        {"clean close short of SIZE", false, true, "213 1048576",
         [&](Session& t) {
             t.Reply("150 here");
             t.SendData(megabyte.substr(0, 524288));
             t.CloseData();
             t.Reply("226 done");
         },
         147, "147: Download incomplete: received 524288 of 1048576 bytes.", "", 0},
        // A SIZE that gives no length (negative, too large, no number) is no
        // size: the data connection's proper end decides.
        {"negative SIZE", false, true, "213 -5", wholeFile, 0, "", "", 0},
        {"SIZE past any length", false, true, "213 99999999999999999999999", wholeFile, 0, "", "",
         0},
        {"active, 226 with no data connection", false, false, "550 no size",
         [&](Session& t) {
             t.Reply("150 here");
             t.Reply("226 done");
         },
         147, "147: Download incomplete: the server made no data connection.", "", 0},
        {"local folder missing", false, true, "213 1048576", wholeFile, 4,
         "4: Error opening local file.", "missing/", 0},
        {"disk full half-way", false, true, "213 1048576", wholeFile, 7,
         "7: Error writing to local file.", "", 524288},
    };
    // One certificate serves every TLS case; the client accepts it through
    // OnSSLServerAuthentication without checking it.
    QTemporaryDir certDir;
    test::TestCertificates certs(certDir.path().toStdString());
    const std::string pem = certs.Make("scripted", {});
    for (const DownloadCase& k : cases) {
        SCOPED_TRACE(k.what);
        TempCwd cwd;
        ScriptedFtpServer server([&](Session& s) {
            // With implicit TLS, the handshake comes before the greeting.
            if (k.tls && !s.StartControlTls(pem)) return;
            s.Greet();
            if (k.passive) {
                PassiveTransfer(s, "RETR", k.data, "127,0,0,1", k.sizeReply);
            } else {
                if (s.Expect("TYPE")) s.Reply("200 binary");
                if (!s.ExpectAfterSize("PORT", k.sizeReply)) return;
                s.Reply("200 PORT ok");
                if (s.Expect("RETR")) k.data(s);
            }
            // Reads commands until the client's NOOP, answers it and stops. Anything the client
            // sends in between is read and left unanswered.
            for (std::string line = s.Command(); !line.empty(); line = s.Command()) {
                if (line.rfind("NOOP", 0) == 0) {
                    s.Reply("200 still here");
                    break;
                }
            }
        });
        RecordingClient c;
        c.Point(server.Port());
        c.ftp.SetPassive(k.passive);
        if (k.tls) {
            c.ftp.SetSSLStartMode(TSSLStartMode::sslImplicit);
            c.ftp.OnSSLServerAuthentication =
                [](TFtpsClient&, TFtpsSSLServerAuthenticationEventParams& p) { p.Accept = true; };
        }
        c.ftp.SetTimeout(10);
        // "missing/" is never created, so opening the local file fails with code 4.
        const std::string local = cwd.Path().toStdString() + "/" + k.localFolder + "voice.wav";
        c.ftp.SetRemoteFile("voice.wav");
        c.ftp.SetLocalFile(local);
        std::string message;
        int code;
        {
            // The limit lives only around the Download call, so the checks and the NOOP afterwards
            // run without it; at 524288 bytes a 1048576-byte download must fail with 7.
            std::unique_ptr<FileSizeLimit> limit;
            if (k.fileLimit) limit = std::make_unique<FileSizeLimit>(k.fileLimit);
            code = RecordingClient::CodeOf([&] { c.ftp.Download(); }, &message);
        }
        EXPECT_EQ(code, k.code) << message;
        EXPECT_EQ(message, k.message);
        // On success the file must hold all 1048576 bytes; on any failure not even a partial file
        // may remain.
        if (k.code == 0) {
            EXPECT_EQ(TempCwd::Read("voice.wav").size(), static_cast<qsizetype>(megabyte.size()));
        } else {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(local))) << "a partial file was left";
        }
        int localErrors = 0;
        // Codes below 10 are local file errors such as 4 and 7; a download may raise at most one
        // such error event.
        for (const auto& [errorCode, text] : c.errors) localErrors += errorCode < 10;
        EXPECT_LE(localErrors, 1) << "the local failure is told once";
        c.ftp.SetCommand("NOOP");  // and the component is usable
        EXPECT_EQ(c.ftp.LastReply(), "200 still here");
    }
}

// An upload is done only when every byte went out and the server confirmed it.
TEST(ScriptedServer, UploadsThatLostDataFail) {
    // Each case lists every code its failure may surface as; a reset part-way may show as 10053,
    // 10054 or 141.
    struct Case {
        const char* what;
        bool passive;
        std::function<void(Session&)> data;
        std::vector<int> codes;  // any of these
    } cases[] = {
        {"active, 226 with no data connection",
         false,
         [](Session& t) {
             t.Reply("150 go ahead");
             t.Reply("226 stored");
         },
         {141}},
        {"data reset part-way, server still says 226",
         true,
         [](Session& t) {
             t.Reply("150 go ahead");
             char buf[4096];
             ::recv(t.data, buf, sizeof buf, MSG_WAITALL);
             t.ResetData();
             t.Reply("226 stored");
         },
         {10053, 10054, 141}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TempCwd cwd;
        // 8 << 20 is 8388608 bytes, far more than the one block the reset case reads.
        TempCwd::Write("big.wav", QByteArray(8 << 20, 'u'));
        ScriptedFtpServer server([&](Session& s) {
            s.Greet();
            if (s.Expect("TYPE")) s.Reply("200 binary");
            if (k.passive) {
                if (!s.Expect("PASV")) return;
                s.Reply(PasvReply("127,0,0,1", s.ListenData()));
                // STOR is expected before the passive accept.
                if (!s.Expect("STOR") || !s.AcceptData()) return;
            } else {
                if (!s.Expect("PORT")) return;
                s.Reply("200 PORT ok");
                if (!s.Expect("STOR")) return;
            }
            k.data(s);
            for (std::string line = s.Command(); !line.empty(); line = s.Command()) {
                if (line.rfind("NOOP", 0) == 0) {
                    s.Reply("200 still here");
                    break;
                }
            }
        });
        RecordingClient c;
        c.Point(server.Port());
        c.ftp.SetPassive(k.passive);
        c.ftp.SetTimeout(10);
        c.ftp.SetLocalFile(cwd.Path().toStdString() + "/big.wav");
        c.ftp.SetRemoteFile("big.wav");
        std::string message;
        const int code = RecordingClient::CodeOf([&] { c.ftp.Upload(); }, &message);
        EXPECT_NE(std::find(k.codes.begin(), k.codes.end(), code), k.codes.end()) << message;
        c.ftp.SetCommand("NOOP");
        EXPECT_EQ(c.ftp.LastReply(), "200 still here");
    }
}

// The script reads NOOP and closes the control connection without answering. The command fails
// with 301, and the last connection status event must report the disconnection.
TEST(ScriptedServer, ConnectionStatusTellsTheDisconnection) {
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        if (s.Expect("TYPE")) s.Reply("200 ok");
        s.Expect("NOOP");
        s.CloseControl();  // goes away without a word
    });
    RecordingClient c;
    std::vector<TFtpsConnectionStatusEventParams> statuses;
    c.ftp.OnConnectionStatus = [&](TFtpsClient&, TFtpsConnectionStatusEventParams& p) {
        statuses.push_back(p);
    };
    c.Point(server.Port());
    c.ftp.Logon();
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.SetCommand("NOOP"); }, &message), 301);
    EXPECT_EQ(message, "301: Remote host disconnected.");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().Event, "Remote host disconnected.");
    EXPECT_EQ(statuses.back().Description, "OK");
}

TEST(ScriptedServer, OutOfMemoryIsAnFtpsErrorAndLeavesItUsable) {
    ScriptedFtpServer server([](Session& s) {
        s.Greet();
        PassiveTransfer(s, "LIST", [](Session& t) {
            t.Reply("150 listing");
            t.SendData(
                "-rw-r--r-- 1 a b 7 Jan 1 10:00 one\r\n-rw-r--r-- 1 a b 7 Jan 1 10:00 two\r\n");
            t.CloseData();
            t.Reply("226 done");
        });
        for (std::string line = s.Command(); !line.empty(); line = s.Command()) {
            if (line.rfind("NOOP", 0) == 0) {
                s.Reply("200 still here");
                break;
            }
        }
    });
    RecordingClient c;
    c.Point(server.Port());
    // Throws on the first entry the listing delivers.
    c.ftp.OnDirList = [](TFtpsClient&, TFtpsDirListEventParams&) { throw std::bad_alloc(); };
    std::string message;
    // The bad_alloc must not escape: it becomes error 200 with the FTPS out-of-memory message, and
    // the following NOOP must still get its reply.
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.ListDirectoryLong(); }, &message), 200);
    EXPECT_EQ(message, "200: FTPS. Out of memory.");
    c.ftp.SetCommand("NOOP");
    EXPECT_EQ(c.ftp.LastReply(), "200 still here");
}

// With Overwrite false and the local file present, Download fails with 148 before any connection
// attempt: the trail stays empty and the file keeps its content.
TEST(Component, LocalChecksComeBeforeTheServer) {
    TempCwd cwd;
    TempCwd::Write("exists.wav", "keep me");
    RecordingClient c;
    c.ftp.SetOverwrite(false);
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/exists.wav");
    c.ftp.SetRemoteFile("exists.wav");
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Download(); }, &message), 148);
    EXPECT_EQ(message, "148: LocalFile already exists and Overwrite is False.");
    EXPECT_TRUE(c.trail.empty());  // nothing was sent, not even a connect
    EXPECT_EQ(TempCwd::Read("exists.wav"), "keep me");
}

// Defaults and failures without any connection. An unresolvable host fails in the setter itself
// with 11001, Timeout starts at 60 and SSLCertStore at "MY". A refused connect gives 10061 both as
// FileSize's value and from Logon, and the error event 142 carries the text.
TEST(Component, SettersAndStates) {
    RecordingClient c;
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.SetRemoteHost("no..such..host"); }, &message),
              11001);
    EXPECT_EQ(message, "11001: [11001] Host not found");
    c.ftp.SetRemoteHost("127.0.0.1");
    EXPECT_EQ(c.ftp.RemoteHost(), "127.0.0.1");
    EXPECT_EQ(c.ftp.Timeout(), 60);
    EXPECT_EQ(c.ftp.SSLCertStore(), "MY");
    // The test expects nothing to listen on this port, so the connect is refused.
    c.ftp.SetRemotePort(test::FreePort());
    EXPECT_EQ(c.ftp.FileSize(), 10061);  // the error code, never an exception
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Logon(); }, &message), 10061);
    EXPECT_EQ(message, "10061: [10061] Connection refused");
    ASSERT_FALSE(c.errors.empty());
    EXPECT_EQ(c.errors.back(),
              std::make_pair(142, std::string("Failed to connect: [10061] Connection refused")));
    c.ftp.SetRemotePath("/somewhere");  // disconnected: stored only
    EXPECT_EQ(c.ftp.RemotePath(), "");
    // DoEvents is called while disconnected, after the refused logon, and must return without
    // error.
    c.ftp.DoEvents();
}

// A download takes the size asked just before it for the same file as the
// size its data must have, instead of asking again; after any other
// command, or for another file, it asks again. Either way a file that comes
// short is no download.
TEST(ScriptedServer, ADownloadReusesOnlyTheSizeAskedJustBeforeIt) {
    // sizesAsked is how many SIZE commands the server must see in all: 1 when the download reuses
    // FileSize's answer, 2 when it has to ask again.
    struct Case {
        const char* between;  // a command between the size and the download
        const char* sizeOf;
        int sizesAsked;
    };
    // Reuse happens only right after the SIZE of x.wav; a NOOP in between, or a SIZE asked for
    // y.wav, forces a new one.
    for (const Case& k : {Case{"", "x.wav", 1}, Case{"NOOP", "x.wav", 2}, Case{"", "y.wav", 2}}) {
        TempCwd cwd;
        std::vector<std::string> commands;
        ScriptedFtpServer server([&commands](Session& s) {
            s.Greet();
            for (;;) {
                const std::string line = s.Command();
                if (line.empty()) return;
                commands.push_back(line);
                if (line.rfind("SIZE", 0) == 0) {
                    // Every SIZE says 5 while RETR sends only 3 bytes, so every download must fail
                    // and leave no x.wav, whichever SIZE the 5 came from.
                    s.Reply("213 5");
                } else if (line == "PASV") {
                    s.Reply(PasvReply("127,0,0,1", s.ListenData()));
                } else if (line.rfind("RETR", 0) == 0) {
                    if (!s.AcceptData()) return;
                    s.Reply("150 here it comes");
                    s.SendData("abc");  // two bytes short
                    s.CloseData();
                    s.Reply("226 done");
                } else {
                    s.Reply("200 ok");
                }
            }
        });
        test::RecordingClient c;
        c.Point(server.Port());
        c.ftp.Logon();
        c.ftp.SetRemoteFile(k.sizeOf);
        EXPECT_EQ(c.ftp.FileSize(), 5);
        if (*k.between) c.ftp.SetCommand(k.between);
        c.ftp.SetRemoteFile("x.wav");
        c.ftp.SetLocalFile(cwd.Path().toStdString() + "/x.wav");
        EXPECT_NE(RecordingClient::CodeOf([&] { c.ftp.Download(); }), 0) << k.sizeOf << k.between;
        EXPECT_FALSE(QFile::exists(cwd.Path() + "/x.wav"));
        c.ftp.Logoff();
        // Join waits for the script to end, so commands is complete before it is counted.
        server.Join();
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& l) { return l.rfind("SIZE", 0) == 0; }),
                  k.sizesAsked)
            << k.sizeOf << k.between;
    }
}

// "EPSV" first; a server that refuses it is asked "PASV" for the rest of
// the connection, and the next connection tries "EPSV" again. One that
// answers it gets its data connection on the port it named.
TEST(ScriptedServer, ExtendedPassiveFirstAndPassiveOncePerConnection) {
    // Runs once against a server that refuses EPSV and once against one that accepts it; commands
    // records only EPSV, PASV and RETR, to check their order.
    for (const bool takesEpsv : {false, true}) {
        TempCwd cwd;
        std::vector<std::string> commands;  // the passive and transfer verbs
        auto script = [&commands, takesEpsv](Session& s) {
            s.Greet();
            for (;;) {
                const std::string line = s.Command();
                if (line.empty()) return;
                const std::string verb = line.substr(0, line.find(' '));
                if (verb == "EPSV" || verb == "PASV" || verb == "RETR") commands.push_back(verb);
                // The EPSV answer uses "|" as the delimiter and the port from ListenData, so the
                // client's data connection must go to that port.
                if (line == "EPSV" && takesEpsv) {
                    s.Reply("229 Entering Extended Passive Mode (|||" +
                            std::to_string(s.ListenData()) + "|)");
                } else if (line == "EPSV") {
                    // After this 500 the client must use PASV and skip EPSV for the rest of this
                    // connection.
                    s.Reply("500 EPSV not understood");
                } else if (line == "PASV") {
                    s.Reply(PasvReply("127,0,0,1", s.ListenData()));
                } else if (verb == "RETR") {
                    if (!s.AcceptData()) return;
                    s.Reply("150 here it comes");
                    s.SendData("hello");
                    s.CloseData();
                    s.Reply("226 done");
                } else if (verb == "SIZE") {
                    s.Reply("213 5");
                } else {
                    s.Reply(line == "QUIT" ? "221 bye" : "200 ok");
                }
            }
        };
        RecordingClient c;
        // Set once on the client; the setting must carry over to the second connection.
        c.ftp.SetExtendedPassive(true);
        auto download = [&](const std::string& name) {
            c.ftp.SetRemoteFile(name);
            c.ftp.SetLocalFile(cwd.Path().toStdString() + "/" + name);
            c.ftp.Download();
            EXPECT_EQ(TempCwd::Read(cwd.Path() + "/" + QString::fromStdString(name)), "hello");
        };
        {
            ScriptedFtpServer server(script);
            c.Point(server.Port());
            c.ftp.Logon();
            download("a.wav");
            download("b.wav");
            c.ftp.Logoff();
            server.Join();
        }
        {
            // A second server and a new logon: the first connection's EPSV refusal must not carry
            // over.
            ScriptedFtpServer next(script);  // a new connection
            c.Point(next.Port());
            c.ftp.Logon();
            download("c.wav");
            c.ftp.Logoff();
            next.Join();
        }
        // Refusing server: EPSV, then PASV, RETR for a.wav, then straight to PASV for b.wav, and
        // on the new connection EPSV again before PASV. Accepting server: one EPSV before each
        // RETR.
        const std::vector<std::string> want =
            takesEpsv ? std::vector<std::string>{"EPSV", "RETR", "EPSV", "RETR", "EPSV", "RETR"}
                      : std::vector<std::string>{"EPSV", "PASV", "RETR", "PASV",
                                                 "RETR", "EPSV", "PASV", "RETR"};
        EXPECT_EQ(commands, want) << takesEpsv;
    }
}

}  // namespace
}  // namespace telvanto
