// Uploading against a scripted server, for what no real server does on
// demand: a stored size that is not the file's, a server that goes away
// between the files and the closing rename.
#include "jobs/job_row.h"
#include "jobs/local_jobs.h"
#include "support/qt_printing.h"
#include "support/scripted_ftp_server.h"
#include "workflow/upload.h"
#include "workflow/workflow_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace telvanto {
namespace {

using namespace test;

constexpr char kUser[] = "77777";

QByteArray LogText() {
    return TempCwd::Read(QStringLiteral("log.txt"));
}

std::string PasvReply(int port) {
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ").";
}

// A plain server for a client's uploads, renames and deletes, with the
// replies a test chooses for SIZE of the uploaded document (any other name is
// not there) and for RNFR ("": the server goes away at RNFR). It keeps the
// commands it was sent and the last file stored.
struct UploadServer {
    using Session = ScriptedFtpServer::Session;

    void Serve(Session& s) {
        s.Greet();
        for (std::string line = s.Command(); !line.empty(); line = s.Command()) {
            {
                std::lock_guard<std::mutex> hold(lock);
                commands.push_back(line);
            }
            if (line.rfind("PASV", 0) == 0) {
                s.Reply(PasvReply(s.ListenData()));
            } else if (line.rfind("STOR", 0) == 0) {
                if (!s.AcceptData()) return;
                s.Reply("150 go ahead");
                stored = s.ReceiveData();
                s.CloseData();
                s.Reply("226 stored");
            } else if (line.rfind("SIZE", 0) == 0) {
                s.Reply(line.find("Report") != std::string::npos ? documentSize
                                                                 : "550 no such file");
            } else if (line.rfind("RNFR", 0) == 0 && renameReply.empty()) {
                s.CloseControl();
                return;
            } else if (line.rfind("RNFR", 0) == 0) {
                s.Reply(renameReply);
            } else if (line.rfind("QUIT", 0) == 0) {
                s.Reply("221 bye");
                return;
            } else if (line.rfind("TYPE", 0) == 0 || line.rfind("NOOP", 0) == 0) {
                s.Reply("200 ok");
            } else {
                s.Reply("250 ok");
            }
        }
    }
    // How often the server was sent exactly `command`.
    long Count(const std::string& command) {
        std::lock_guard<std::mutex> hold(lock);
        return std::count(commands.begin(), commands.end(), command);
    }

    std::string documentSize = "213 100";
    std::string renameReply = "350 go on";
    std::string stored;

private:
    std::mutex lock;
    std::vector<std::string> commands;
};

// The program over fakes in a data folder of its own, logged on to the
// scripted server with the component engine as transcriptionist kUser.
struct ScriptedClient : WorkflowFakes {
    bool LogOn(int port) {
        AppSettings& s = state.settings;
        s.Host = "127.0.0.1";
        s.FTPPort = port;
        s.UserName = "tester";
        s.Password = "secret";
        s.PassiveMode = true;
        s.WinInet = false;
        s.TransID = kUser;
        return state.Transfer().FtpLogon();
    }
    // A row as a listing of type1 would have left it.
    void AddRemote(const QString& name) {
        state.remote.AddRow(MakeRemoteRow(name, "type1", 5, QDateTime::currentDateTime(),
                                          state.users, state.Rules()));
    }
    void LoadLocal() {
        const JobRules rules = state.Rules();
        LoadLocalJobs({state.local, rules, state.users, 9, main, busy, QDateTime()});
    }
};

// A server that answers an upload as done but tells a size that is not the
// file's: the file is not confirmed, so its job keeps its flag and the older
// copy it would supersede stays.
TEST(UploadConfirmation, OnlyAWholeCopyOnTheServerCounts) {
    const QByteArray document(100, 'r');
    const QString doc = "U 03121270_0012377777 Report.doc";
    struct Case {
        const char* what;
        std::string sizeReply;
        bool confirmed;
        QString logLine;
    };
    const Case cases[] = {
        {"a short copy", "213 50", false,
         "Upload failed: type1/U 03121270_0012377777 Report.doc: the server reports 50 of 100 "
         "bytes"},
        {"no size told", "550 SIZE not allowed", false, "*** Error:  Upload Failed - "},
        {"the whole file", "213 100", true, "Uploaded: Documents/" + doc},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScriptedClient c;
        TempCwd::Write("type1/A 03121270_0012377777.wav", "voice");
        TempCwd::Write("Documents/" + doc, document);
        UploadServer server;
        server.documentSize = k.sizeReply;
        ScriptedFtpServer ftp([&](ScriptedFtpServer::Session& s) { server.Serve(s); });
        ASSERT_TRUE(c.LogOn(ftp.Port()));
        c.AddRemote("A 03121270_0012377777.wav");
        c.state.RemoteAttachments().append({doc + "_", 1});
        c.LoadLocal();
        c.state.local.SelectAllRows();
        WorkflowContext ctx = c.Context();

        UploadSelectedFiles(ctx);
        c.state.Transfer().FtpLogoff();
        ftp.Join();

        EXPECT_EQ(server.stored, document.toStdString());
        EXPECT_EQ(server.Count("DELE type1/" + (doc + "_").toStdString()), k.confirmed ? 1 : 0);
        ASSERT_EQ(c.state.local.Count(), 1);
        EXPECT_EQ(c.state.local.Row(0).caption,
                  k.confirmed ? "U 03121270_0012377777.wav" : "A 03121270_0012377777.wav");
        ASSERT_EQ(c.state.RemoteAttachments().size(), 1);
        EXPECT_EQ(c.state.RemoteAttachments()[0].name, k.confirmed ? doc : doc + "_");
        const QByteArray log = LogText();
        EXPECT_TRUE(log.contains(k.logLine.toUtf8())) << log.toStdString();
        EXPECT_EQ(log.contains("*** Error:  Upload Failed - A 03121270_0012377777.wav"),
                  !k.confirmed);
        // Only a job that took its new flag is renamed on the server.
        EXPECT_EQ(server.Count("RNTO type1/U 03121270_0012377777.wav"), k.confirmed ? 1 : 0);
    }
}

// A server that goes away after taking the files but before the closing
// synchronisation renames the voice file: the job's files are there, its
// status on the server is not, and the user is told which jobs.
TEST(UploadConfirmation, ServerStatusThatDidNotFollowIsReported) {
    const QString job = "A 03121270_0012377777.wav";
    ScriptedClient c;
    TempCwd::Write("type1/" + job, "voice");
    TempCwd::Write("Documents/A 03121270_0012377777 Report.doc", QByteArray(100, 'r'));
    UploadServer server;
    server.renameReply.clear();  // gone at the first rename
    ScriptedFtpServer ftp([&](ScriptedFtpServer::Session& s) { server.Serve(s); });
    ASSERT_TRUE(c.LogOn(ftp.Port()));
    c.AddRemote("D 03121270_0012377777.wav");
    c.LoadLocal();
    WorkflowContext ctx = c.Context();

    const UploadOutcome outcome = UploadAllFiles(ctx);
    ftp.Join();

    EXPECT_EQ(outcome.finished, QStringList{job});
    EXPECT_EQ(outcome.serverNotFollowed, QStringList{job});
    ASSERT_EQ(c.state.local.Count(), 1);
    EXPECT_EQ(c.state.local.Row(0).caption, "U 03121270_0012377777.wav");
    ASSERT_EQ(c.dialogs.shown.size(), 2);
    const auto& told = c.dialogs.shown[1];
    EXPECT_EQ(told.icon, MsgIcon::Warning);
    EXPECT_EQ(told.caption, "Upload Files");
    EXPECT_TRUE(told.text.contains(job)) << told.text.toStdString();
    const QByteArray log = LogText();
    EXPECT_TRUE(log.contains("*** Error:  Status not changed on the server - " + job.toUtf8()));
    // The server closed the connection, and the log says so.
    EXPECT_TRUE(log.contains("Rename failed: 301: Remote host disconnected.")) << log.toStdString();
}

TEST(UploadRemoteName, EncryptedNamesOnTheServer) {
    const JobRules rules;  // AddlExt1 ".aif", AddlExt2 ".wma"
    const struct {
        const char* local;
        bool voice;
        bool encrypt;
        const char* remote;
    } cases[] = {
        {"U 03121234_0012377777.wav", true, true, "U 03121234_0012377777.wa_"},
        {"U 03121234_0012377777.m4a", true, true, "U 03121234_0012377777.m4a_"},
        {"U 03121234_0012377777.ds2", true, true, "U 03121234_0012377777.ds2_"},
        {"U 03121234_0012377777.dss", true, true, "U 03121234_0012377777.ds_"},
        {"U 03121234_0012377777.aif", true, true, "U 03121234_0012377777.ai_"},
        {"U 03121234_0012377777.wma", true, true, "U 03121234_0012377777.wma_"},
        {"U 03121234_0012377777 Report.docx", false, true, "U 03121234_0012377777 Report.docx_"},
        {"_ 03121234_0012377777.hdr", false, true, "_ 03121234_0012377777.hdr_"},
        {"N 03121234_0012300456_wav.txt", false, true, "N 03121234_0012300456_wav.txt_"},
        {"U 03121234_0012377777.wav", true, false, "U 03121234_0012377777.wav"},
        {"U 03121234_0012377777 Report.docx", false, false, "U 03121234_0012377777 Report.docx"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(UploadRemoteName(k.local, k.voice, k.encrypt, rules), k.remote) << k.local;
}

}  // namespace
}  // namespace telvanto
