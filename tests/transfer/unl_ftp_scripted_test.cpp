// The libcurl engine against a scripted server: refused and endless
// listings, transfers cut short, servers that stop answering, and calls made
// from inside a running transfer while the application's pump runs.
#include "support/fakes.h"
#include "support/scripted_ftp_server.h"
#include "transfer/unl_ftp.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <string>

namespace telvanto {
namespace {

using test::ScriptedFtpServer;
using test::TempCwd;
using Session = ScriptedFtpServer::Session;

// A command's verb in upper case.
std::string Verb(const std::string& command) {
    std::string verb = command.substr(0, command.find(' '));
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return verb;
}

// A server that answers what libcurl asks on the way to the interesting
// command as a plain server would, and hands every command to `special`
// first (true: handled there). It ends when the client goes.
using Special = std::function<bool(Session&, const std::string& command)>;
void Serve(Session& s, const Special& special) {
    s.Reply("220 scripted server ready");
    for (;;) {
        const std::string command = s.Command();
        if (command.empty()) return;
        if (special && special(s, command)) continue;
        const std::string verb = Verb(command);
        if (verb == "USER")
            s.Reply("331 password please");
        else if (verb == "PASS")
            s.Reply("230 welcome");
        else if (verb == "PWD")
            s.Reply("257 \"/\" is the current folder");
        else if (verb == "TYPE" || verb == "NOOP")
            s.Reply("200 ok");
        else if (verb == "CWD")
            s.Reply("250 ok");
        else if (verb == "REST")
            s.Reply("350 restarting at 0");
        else if (verb == "PASV") {
            const int port = s.ListenData();
            s.Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256) + ")");
        } else if (verb == "QUIT") {
            s.Reply("221 bye");
            return;
        } else
            s.Reply("502 not here");
    }
}

// Sends a transfer's bytes on the data connection that the client opened.
void SendOnData(Session& s, const std::string& bytes, std::size_t chunk = 1 << 20,
                int pauseMs = 0) {
    s.AcceptData();
    s.SendData(bytes, chunk, pauseMs);
    s.CloseData();
}

std::string ListingLines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "-rw-r--r--   1 ftp ftp  2048 Mar 05 14:30 D 0312" + std::to_string(100000 + i) +
               "_0012300456.wav\r\n";
    return out;
}

class UnlFtpScriptedTest : public ::testing::Test {
protected:
    // Starts the server with its script and logs the engine on.
    void Start(Special special) {
        server = std::make_unique<ScriptedFtpServer>(
            [special = std::move(special)](Session& s) { Serve(s, special); });
        ftp.Host = "127.0.0.1";
        ftp.Port = static_cast<quint16>(server->Port());
        ftp.UserName = "clerk";
        ftp.Password = "secret";
        ftp.Passive = true;
        ftp.OnError = [this](TUnlFTP&, const QString& t) { errors.append(t); };
        ASSERT_TRUE(ftp.Connect("telvanto"));
        errors.clear();
    }

    TempCwd cwd;
    std::unique_ptr<ScriptedFtpServer> server;
    TUnlFTP ftp;
    QStringList errors;
};

// A listing the server refuses is a failure with the server's reply kept
// (the folder is not there, or cannot be read); it never passes for an empty
// folder. "450 no files" is how some servers say "empty".
TEST_F(UnlFtpScriptedTest, RefusedListingsFailWithTheServersReply) {
    struct Case {
        const char* reply;
        bool listed;
    } cases[] = {
        {"451 Requested action aborted: local error in processing", false},
        {"550 No such file or directory", false},
        {"450 No files found", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::string reply = c.reply;
        Start([reply](Session& s, const std::string& command) {
            if (Verb(command) != "LIST") return false;
            s.Reply(reply);
            return true;
        });
        int rows = 0;
        ftp.OnFile = [&](TUnlFTP&, const TFindData&) { ++rows; };
        EXPECT_EQ(ftp.ListDir("type3"), c.listed);
        EXPECT_EQ(rows, 0);
        if (!c.listed) {
            EXPECT_EQ(ftp.LastErrorCode(), 12003);
            EXPECT_EQ(ftp.LastResponse().toStdString(), reply);
            EXPECT_TRUE(errors.contains("Error listing folder type3"))
                << errors.join('|').toStdString();
        }
        EXPECT_TRUE(ftp.Connected);  // the server answered: the session is fine
        EXPECT_EQ(ftp.CurrentPath, "/");
        ftp.Disconnect();
        server.reset();
        errors.clear();
    }
}

// Entries come out as their lines arrive, the last one also without its line
// end; a listing that does not end is stopped at one million entries, and a
// line that does not end at a bound of its own, so neither fills the memory.
TEST_F(UnlFtpScriptedTest, ListingsStreamAndStopAtTheirBounds) {
    struct Case {
        const char* name;
        std::function<void(Session&)> send;
        bool listed;
        int rows;
        const char* error;
    } cases[] = {
        {"last line without line end",
         [](Session& s) {
             std::string data = ListingLines(3);
             data.resize(data.size() - 2);
             SendOnData(s, data);
         },
         true, 3, nullptr},
        {"endless listing",
         [](Session& s) {
             // More than the bound, a block at a time, for as long as the client reads.
             const std::string block = ListingLines(20000);
             s.AcceptData();
             for (int sent = 0; sent < 1200000; sent += 20000) s.SendData(block);
             s.CloseData();
         },
         false, TUnlFTP::kMaxListingEntries, "Listing of type3 stopped: more than 1000000 entries"},
        {"endless line", [](Session& s) { SendOnData(s, std::string(8 << 20, 'x')); }, false, 0,
         "Listing of type3 stopped: a line longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto send = c.send;
        Start([send](Session& s, const std::string& command) {
            if (Verb(command) != "LIST") return false;
            s.Reply("150 here it comes");
            send(s);
            s.Reply("226 done");
            return true;
        });
        int rows = 0;
        QString last;
        ftp.OnFile = [&](TUnlFTP&, const TFindData& f) {
            ++rows;
            last = f.fileName;
        };
        EXPECT_EQ(ftp.ListDir("type3"), c.listed);
        EXPECT_EQ(rows, c.rows);
        if (c.listed) {
            EXPECT_EQ(last, "D 0312100002_0012300456.wav");
        }
        if (c.error) {
            EXPECT_TRUE(errors.contains("Error listing folder type3"));
            EXPECT_TRUE(errors.contains(c.error)) << errors.join('|').toStdString();
            EXPECT_EQ(ftp.LastErrorCode(), 12017);
        }
        ftp.Disconnect();
        server.reset();
        errors.clear();
    }
}

// A server that stops answering or sending ends the operation after Timeout
// seconds without progress, and the engine then says it is not connected.
TEST_F(UnlFtpScriptedTest, TimeoutEndsAStalledOperation) {
    struct Case {
        const char* name;
        std::function<void(Session&)> onList;
    } cases[] = {
        {"no reply to LIST", [](Session&) {}},
        {"no data after 150",
         [](Session& s) {
             s.Reply("150 here it comes");
             s.AcceptData();
         }},
        {"no closing reply",
         [](Session& s) {
             s.Reply("150 here it comes");
             SendOnData(s, ListingLines(2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto onList = c.onList;
        Start([onList](Session& s, const std::string& command) {
            if (Verb(command) != "LIST") return false;
            onList(s);
            return true;  // and then silence until the client gives up
        });
        ftp.Timeout = 1;
        EXPECT_FALSE(ftp.ListDir("type3"));
        EXPECT_EQ(ftp.LastErrorCode(), 12002);
        EXPECT_TRUE(errors.contains("Error listing folder type3"));
        EXPECT_FALSE(ftp.Connected);
        // Nothing is sent on a session that is gone.
        EXPECT_FALSE(ftp.ChangeDir("type1"));
        EXPECT_EQ(ftp.LastErrorCode(), 12019);
        ftp.Disconnect();
        server.reset();
        errors.clear();
    }
}

// A download is done only when every byte has come: the size the server
// announced, its closing reply, libcurl's own account. Anything less is a
// failure with a log line, and the partial file goes.
TEST_F(UnlFtpScriptedTest, DownloadsCutShortAreNeverDone) {
    const std::string file(10000, 'v');
    struct Case {
        const char* name;
        const char* sizeReply;
        std::size_t sent;
        const char* closing;
        bool done;
        const char* error;
        // The size was asked just before (RemoteFileSize): the download
        // counts that reply as its own instead of asking again.
        bool sizedFirst = false;
    } cases[] = {
        {"whole", "213 10000", 10000, "226 done", true, nullptr},
        {"empty", "213 0", 0, "226 done", true, nullptr},
        {"fewer bytes than SIZE", "213 10000", 6000, "226 done", false,
         "Download of a.wav incomplete: 6000 bytes of 10000: Error number: 12111: "
         "ERROR_FTP_DROPPED"},
        // A SIZE that gives no length is no size: never a bound on the bytes.
        {"negative SIZE", "213 -5", 10000, "226 done", true, nullptr},
        {"SIZE past any length", "213 99999999999999999999999", 10000, "226 done", true, nullptr},
        {"no size, then 426", "502 SIZE not understood", 6000,
         "426 Connection closed; transfer aborted", false,
         "Download of a.wav incomplete: 6000 bytes: Error number: 12111: ERROR_FTP_DROPPED"},
        {"whole, size asked before", "213 10000", 10000, "226 done", true, nullptr, true},
        {"fewer bytes than the size asked before", "213 10000", 6000, "226 done", false,
         "Download of a.wav incomplete: 6000 bytes of 10000: Error number: 12111: "
         "ERROR_FTP_DROPPED",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Case cc = c;
        auto sizes = std::make_shared<std::atomic<int>>(0);
        Start([cc, file, sizes](Session& s, const std::string& command) {
            const std::string verb = Verb(command);
            if (verb == "SIZE") {
                ++*sizes;
                s.Reply(cc.sizeReply);
                return true;
            }
            if (verb != "RETR") return false;
            s.Reply("150 opening data connection");
            SendOnData(s, file.substr(0, cc.sent));
            s.Reply(cc.closing);
            return true;
        });
        if (c.sizedFirst) {
            EXPECT_EQ(ftp.RemoteFileSize("a.wav"), 10000);
        }
        EXPECT_EQ(ftp.GetFile("a.wav", cwd.Path() + "/a.wav"), c.done);
        EXPECT_EQ(*sizes, 1);
        EXPECT_EQ(QFile::exists("a.wav"), c.done);
        if (c.done) {
            EXPECT_EQ(TempCwd::Read("a.wav").size(), static_cast<qsizetype>(c.sent));
        }
        if (c.error) {
            EXPECT_TRUE(errors.contains("Error downloading a.wav"));
            EXPECT_TRUE(errors.contains(c.error)) << errors.join('|').toStdString();
        }
        EXPECT_TRUE(ftp.Connected);
        ftp.Disconnect();
        server.reset();
        errors.clear();
    }
}

// The size the progress counts against: only a SIZE reply that is a length.
TEST_F(UnlFtpScriptedTest, SizesThatAreNoLengthAreNoSize) {
    const struct {
        const char* reply;
        qint64 size;
    } cases[] = {
        {"213 10000", 10000}, {"213 0", 0}, {"213 -1048576", 0}, {"213 99999999999999999999999", 0},
        {"213 12x4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::string reply = c.reply;
        Start([reply](Session& s, const std::string& command) {
            if (Verb(command) != "SIZE") return false;
            s.Reply(reply);
            return true;
        });
        EXPECT_EQ(ftp.RemoteFileSize("a.wav"), c.size);
        ftp.Disconnect();
        server.reset();
        errors.clear();
    }
}

// A server that closes the connection is said to have gone: the engine
// neither waits for it nor reports a time-out.
TEST_F(UnlFtpScriptedTest, AServerThatClosesTheConnectionIsSaidToHaveGone) {
    Start([](Session& s, const std::string& command) {
        if (Verb(command) != "RNFR") return false;
        s.CloseControl();
        return true;
    });
    EXPECT_FALSE(ftp.RenameRemoteFile("a.wav", "b.wav"));
    EXPECT_TRUE(errors.contains("Remote host disconnected.")) << errors.join('|').toStdString();
    EXPECT_FALSE(ftp.Connected);
}

// An upload the server took with 226 but stored short is no upload: the
// server's size of the stored file decides, and the short file is deleted.
TEST_F(UnlFtpScriptedTest, UploadsStoredShortAreNeverDone) {
    TempCwd::Write("up.wav", QByteArray(6000, 'u'));
    struct Case {
        const char* storedSize;
        bool done;
    } cases[] = {{"213 6000", true}, {"213 3000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedSize);
        const std::string storedSize = c.storedSize;
        auto received = std::make_shared<std::string>();
        auto deleted = std::make_shared<std::string>();
        auto sizes = std::make_shared<std::atomic<int>>(0);
        Start([=](Session& s, const std::string& command) {
            const std::string verb = Verb(command);
            if (verb == "SIZE") ++*sizes;
            if (verb == "STOR") {
                s.Reply("150 send it");
                s.AcceptData();
                *received = s.ReceiveData();
                s.CloseData();
                s.Reply("226 stored");
            } else if (verb == "SIZE") {
                s.Reply(storedSize);
            } else if (verb == "DELE") {
                *deleted = command;
                s.Reply("250 deleted");
            } else {
                return false;
            }
            return true;
        });
        EXPECT_EQ(ftp.PutFile("up.wav", cwd.Path() + "/up.wav"), c.done);
        // The size the upload's own check learned is the answer to the
        // question right after it; the next one asks the server again.
        if (c.done) {
            EXPECT_EQ(ftp.RemoteFileSize("up.wav"), 6000);
            EXPECT_EQ(*sizes, 1);
            EXPECT_TRUE(ftp.SendCommand("NOOP"));
            EXPECT_EQ(ftp.RemoteFileSize("up.wav"), 6000);
            EXPECT_EQ(*sizes, 2);
        }
        ftp.Disconnect();
        server.reset();  // the script is over: what it saw can be read
        EXPECT_EQ(received->size(), 6000u);
        if (c.done) {
            EXPECT_TRUE(deleted->empty());
        } else {
            EXPECT_EQ(*deleted, "DELE /up.wav");
            EXPECT_TRUE(errors.contains("Error uploading up.wav"));
            EXPECT_TRUE(
                errors.contains("Upload of up.wav incomplete: 3000 bytes of 6000: Error number: "
                                "12111: ERROR_FTP_DROPPED"))
                << errors.join('|').toStdString();
        }
        errors.clear();
    }
}

// The application's pump runs inside a transfer, and with it the keep-alive
// timer: its NOOP must not touch the engine's handle in the middle of a
// request. The call is refused; the transfer goes on and ends whole.
TEST_F(UnlFtpScriptedTest, KeepAliveFromThePumpDuringATransferIsRefused) {
    const std::string file(300000, 'p');
    const std::string listing = ListingLines(3000);
    Start([&](Session& s, const std::string& command) {
        const std::string verb = Verb(command);
        if (verb == "SIZE") {
            s.Reply("213 " + std::to_string(file.size()));
            return true;
        }
        if (verb != "RETR" && verb != "LIST") return false;
        s.Reply("150 here it comes");
        // Slowly, so the pump runs while the bytes come.
        SendOnData(s, verb == "RETR" ? file : listing, 16384, 30);
        s.Reply("226 done");
        return true;
    });
    int pumps = 0;  // the pump is called from inside the engine's requests only
    QList<int> inner;
    ftp.PumpMessages = [&] {
        ++pumps;
        inner.append(ftp.SendCommand("NOOP") ? 0 : ftp.LastErrorCode());
    };
    ASSERT_TRUE(ftp.GetFile("p.wav", cwd.Path() + "/p.wav"));
    EXPECT_EQ(TempCwd::Read("p.wav").size(), 300000);
    int rows = 0;
    ftp.OnFile = [&](TUnlFTP&, const TFindData&) { ++rows; };
    ASSERT_TRUE(ftp.ListDir("type3"));
    EXPECT_EQ(rows, 3000);
    ASSERT_FALSE(inner.isEmpty());
    for (int code : inner) EXPECT_EQ(code, 12110);
    EXPECT_TRUE(errors.contains(
        "SendCommand NOOP refused, another FTP operation is running: Error number: 12110: "
        "ERROR_FTP_TRANSFER_IN_PROGRESS"))
        << errors.join('|').toStdString();
    EXPECT_TRUE(ftp.Connected);
}

}  // namespace
}  // namespace telvanto
