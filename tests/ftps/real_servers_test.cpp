// The component against real servers from Debian's packages, in passive and
// active mode.
#include "ftp_test_util.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace telvanto {
namespace {

using test::FtpServer;
using test::RecordingClient;
using test::TempCwd;

// Uses a Mersenne Twister with a fixed seed, so every run and every server case gets the same
// pseudo-random content; the cast keeps only the low byte of each 32-bit draw.
std::string RandomBytes(std::size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// One test parameter: which server program to start, and whether the client uses passive or active
// data connections.
struct ServerCase {
    FtpServer::Kind kind;
    bool passive;
};

// Starts a fresh server for each test and points the recording client at it; when the server
// cannot be started, the reason goes to TELVANTO_MISSING.
class RealServer : public ::testing::TestWithParam<ServerCase> {
protected:
    // The data mode is set here, before any operation, because the first test checks that only
    // PASV or only PORT was ever sent.
    void SetUp() override {
        std::string why;
        FtpServer::Options options;
        options.kind = GetParam().kind;
        server = FtpServer::Start(options, &why);
        if (!server) TELVANTO_MISSING(why);
        c.Point(server->Port(), server->User(), server->Password());
        c.ftp.SetPassive(GetParam().passive);
        c.ftp.SetTimeout(20);
    }
    // An absolute path in the test's temporary working folder, used as the client's LocalFile.
    std::string Local(const std::string& name) const {
        return cwd.Path().toStdString() + "/" + name;
    }
    // Reads a file straight from the server's storage folder, not over FTP, to see what an upload
    // really stored.
    std::string OnServer(const std::string& name) const {
        return TempCwd::Read(QString::fromStdString(server->LocalDir() + "/" + name)).toStdString();
    }

    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
    RecordingClient c;
};

// Takes one remote job folder through its whole life with a 3 MiB (3145728-byte) random file:
// create and enter it, upload, check size and time, list it both ways, rename, download to a file,
// to events and as a resume, delete, go up with "..", and remove the folder. The name holds a
// tilde and spaces, so it must be sent and parsed whole.
TEST_P(RealServer, EveryOperationOfAJobFolder) {
    const std::string voice = RandomBytes(3 << 20);
    TempCwd::Write("N~03121234 0012300456.wav", QByteArray::fromStdString(voice));
    c.ftp.Logon();
    EXPECT_TRUE(c.ftp.Connected());
    c.ftp.SetRemotePath(server->RemoteDir());
    c.ftp.MakeDirectory("type1");
    // After MakeDirectory, RemoteFile holds the name just created.
    EXPECT_EQ(c.ftp.RemoteFile(), "type1");
    c.ftp.SetRemotePath("type1");
    // A server rooted at "/" must give "/type1", not "//type1", so the expected path is joined
    // according to the root.
    EXPECT_EQ(c.ftp.RemotePath(),
              server->RemoteDir() == "/" ? "/type1" : server->RemoteDir() + "/type1");

    c.ftp.SetLocalFile(Local("N~03121234 0012300456.wav"));
    c.ftp.SetRemoteFile("N~03121234 0012300456.wav");
    c.ftp.Upload();
    EXPECT_EQ(OnServer("type1/N~03121234 0012300456.wav"), voice);
    ASSERT_FALSE(c.transfers.empty());
    // The last progress event carries the total byte count, 3145728 here.
    EXPECT_EQ(c.transfers.back(), static_cast<std::int64_t>(voice.size()));
    EXPECT_EQ(c.ftp.FileSize(), static_cast<std::int64_t>(voice.size()));
    EXPECT_FALSE(c.ftp.FileTime().empty());

    // With RemoteFile empty the listing covers the whole current folder.
    c.ftp.SetRemoteFile("");
    c.ftp.ListDirectoryLong();
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].Name, "N~03121234 0012300456.wav");
    EXPECT_EQ(c.entries[0].Size, static_cast<std::int64_t>(voice.size()));
    EXPECT_FALSE(c.entries[0].Directory);
    c.entries.clear();
    // The name-only listing is checked only for containing the name, not for matching it exactly.
    c.ftp.ListDirectory();
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_NE(c.entries[0].Name.find("N~03121234 0012300456.wav"), std::string::npos);

    c.ftp.SetRemoteFile("N~03121234 0012300456.wav");
    c.ftp.RenameFile("L~03121234 0012399999.wav");
    c.ftp.SetRemoteFile("L~03121234 0012399999.wav");
    c.ftp.SetLocalFile(Local("back.wav"));
    c.transfers.clear();
    c.ftp.Download();
    EXPECT_EQ(TempCwd::Read("back.wav").toStdString(), voice);
    EXPECT_EQ(c.transfers.back(), static_cast<std::int64_t>(voice.size()));

    // Into events instead of a file.
    std::string received;
    // With an OnTransfer handler and no LocalFile, the data reaches only the events' Data, which
    // the lambda appends in order.
    c.ftp.OnTransfer = [&](TFtpsClient&, TFtpsTransferEventParams& p) { received += p.Data; };
    c.ftp.SetLocalFile("");
    c.ftp.Download();
    EXPECT_EQ(received, voice);

    // Resume: the first half is here already.
    c.ftp.OnTransfer = nullptr;
    // Resume from byte 1000000: the local file already holds the first 1000000 bytes, and
    // afterwards it must equal the whole voice, so only the rest may be appended. StartByte is
    // cleared afterwards so it does not apply to later transfers.
    TempCwd::Write("half.wav", QByteArray::fromStdString(voice.substr(0, 1000000)));
    c.ftp.SetLocalFile(Local("half.wav"));
    c.ftp.SetStartByte("1000000");
    c.ftp.Download();
    c.ftp.SetStartByte("");
    EXPECT_EQ(TempCwd::Read("half.wav").toStdString(), voice);

    c.ftp.DeleteFile("L~03121234 0012399999.wav");
    EXPECT_EQ(c.ftp.RemoteFile(), "L~03121234 0012399999.wav");
    // Going up with ".." must be sent as CDUP.
    c.ftp.SetRemotePath("..");
    EXPECT_TRUE(c.Sent("CDUP"));
    c.ftp.RemoveDirectory("type1");
    c.ftp.Logoff();
    // The removed folder is checked on the server's disk after logoff.
    EXPECT_FALSE(c.ftp.Connected());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(server->LocalDir() + "/type1")));
    // The mode set in SetUp must hold for every data connection of the test.
    EXPECT_TRUE(c.Sent(GetParam().passive ? "PASV" : "PORT"));
    EXPECT_FALSE(c.Sent(GetParam().passive ? "PORT" : "PASV"));
}

// Errors come back two ways: FileSize returns the code as its value, while the other methods
// report it through CodeOf together with the message. 141 carries a server refusal, 145 a local
// file that is unset or unreadable for upload, and 146 an empty RemoteFile.
TEST_P(RealServer, RefusalsAndAutoLogon) {
    // A method called while disconnected logs on first.
    c.ftp.SetCommand("NOOP");
    EXPECT_TRUE(c.ftp.Connected());
    c.ftp.SetRemotePath(server->RemoteDir());
    c.ftp.SetRemoteFile("missing.wav");
    // missing.wav does not exist, so SIZE is refused and FileSize returns 141 instead of a size.
    EXPECT_EQ(c.ftp.FileSize(), 141);
    c.ftp.SetLocalFile(Local("missing.wav"));
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Download(); }, &message), 141);
    // The message is the code followed by the server's own 550 reply.
    EXPECT_EQ(message.rfind("141: 550", 0), 0u) << message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.SetRemotePath("no-such-folder"); }), 141);
    c.ftp.SetLocalFile("");
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Upload(); }, &message), 145);
    EXPECT_EQ(message, "145: Please specify a local file for upload.");
    c.ftp.SetLocalFile(Local("not-there"));
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Upload(); }, &message), 145);
    EXPECT_EQ(message, "145: Can't open LocalFile for reading.");
    c.ftp.SetRemoteFile("");
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Upload(); }, &message), 146);
    c.ftp.SetCommand("NOOP");  // all of that left the connection usable
    EXPECT_EQ(c.ftp.LastReply().substr(0, 3), "200");
}

// A completed download must survive later failures. Neither a refused rename or delete nor a
// second download that fails before any data moves may delete or alter it, and the failed download
// must leave no file of its own.
TEST_P(RealServer, AFinishedDownloadIsNeverTakenBackByALaterFailure) {
    TempCwd::Write(QString::fromStdString(server->LocalDir() + "/have.wav"), "voice");
    c.ftp.Logon();
    c.ftp.SetRemotePath(server->RemoteDir());
    c.ftp.SetRemoteFile("have.wav");
    c.ftp.SetLocalFile(Local("have.wav"));
    c.ftp.Download();
    ASSERT_EQ(TempCwd::Read(cwd.Path() + "/have.wav"), "voice");
    // Failures after it, of other actions and of another download that
    // fails before its data connection: the finished file stays.
    c.ftp.SetRemoteFile("missing.wav");
    EXPECT_EQ(c.ftp.FileSize(), 141);
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.RenameFile("other.wav"); }), 141);
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.DeleteFile("missing.wav"); }), 141);
    c.ftp.SetLocalFile(Local("missing.wav"));
    // Only checked for being some error; which code a missing file gives is covered by
    // RefusalsAndAutoLogon.
    EXPECT_NE(RecordingClient::CodeOf([&] { c.ftp.Download(); }), 0);
    EXPECT_EQ(TempCwd::Read(cwd.Path() + "/have.wav"), "voice");
    EXPECT_FALSE(QFile::exists(cwd.Path() + "/missing.wav"));
}

// The handler interrupts once more than 1 MiB has passed, which must end the transfer with 301.
// The same connection must then carry the full 20 MiB upload, and after an interrupted download a
// NOOP must still get its 200.
TEST_P(RealServer, InterruptedUploadAndDownloadLeaveItUsable) {
    const std::string big = RandomBytes(20 << 20);
    TempCwd::Write("big.wav", QByteArray::fromStdString(big));
    c.ftp.Logon();
    c.ftp.SetRemotePath(server->RemoteDir());
    c.ftp.SetLocalFile(Local("big.wav"));
    c.ftp.SetRemoteFile("big.wav");
    c.ftp.OnTransfer = [](TFtpsClient& sender, TFtpsTransferEventParams& p) {
        if (p.Bytes > (1 << 20)) sender.Interrupt();
    };
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Upload(); }), 301);
    c.ftp.OnTransfer = nullptr;
    c.ftp.Upload();  // the whole file this time
    EXPECT_EQ(OnServer("big.wav"), big);

    c.ftp.OnTransfer = [](TFtpsClient& sender, TFtpsTransferEventParams& p) {
        if (p.Bytes > (1 << 20)) sender.Interrupt();
    };
    c.ftp.SetLocalFile(Local("down.wav"));
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Download(); }), 301);
    c.ftp.OnTransfer = nullptr;
    c.ftp.SetCommand("NOOP");
    EXPECT_EQ(c.ftp.LastReply().substr(0, 3), "200");
    c.ftp.Download();
    // The full 20971520 bytes must arrive after the interrupted attempt; only the size is
    // compared.
    EXPECT_EQ(TempCwd::Read("down.wav").size(), static_cast<qsizetype>(big.size()));
}

// Every test runs against both server programs in both data modes, four cases in all, with names
// such as vsftpd_active.
INSTANTIATE_TEST_SUITE_P(Servers, RealServer,
                         ::testing::Values(ServerCase{FtpServer::Kind::Pyftpdlib, true},
                                           ServerCase{FtpServer::Kind::Pyftpdlib, false},
                                           ServerCase{FtpServer::Kind::Vsftpd, true},
                                           ServerCase{FtpServer::Kind::Vsftpd, false}),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param.kind == FtpServer::Kind::Vsftpd
                                                    ? "vsftpd"
                                                    : "pyftpdlib") +
                                    (testInfo.param.passive ? "_passive" : "_active");
                         });

}  // namespace
}  // namespace telvanto
