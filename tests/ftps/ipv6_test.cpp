// IPv6: addresses as the user types them, and the component against real
// servers listening on ::1 only, in passive ("EPSV") and active ("EPRT") mode.
#include "ftp_test_util.h"
#include "ftps/ftp_reply.h"
#include "ftps/socket_layer.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "support/scripted_ftp_server.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>

namespace telvanto {
namespace {

using test::FtpServer;
using test::RecordingClient;
using test::ScriptedFtpServer;
using test::TempCwd;

TEST(Addresses, LiteralsAsTheUserTypesThem) {
    struct Case {
        const char* typed;
        NetAddress::Family family;  // None: not a literal
        const char* text;
    };
    using F = NetAddress::Family;
    const Case cases[] = {
        {"127.0.0.1", F::V4, "127.0.0.1"},
        {"127.1", F::V4, "127.0.0.1"},
        {"::1", F::V6, "::1"},
        {"[::1]", F::V6, "::1"},
        {"[2001:DB8:0:0:0:0:0:1]", F::V6, "2001:db8::1"},
        {"::ffff:10.0.0.5", F::V6, "::ffff:10.0.0.5"},
        {"fe80::1%lo", F::V6, "fe80::1%lo"},
        {"[127.0.0.1]", F::None, ""},  // brackets are for IPv6 only
        {"[::1", F::None, ""},
        {"::g", F::None, ""},
        {"1:2:3:4:5:6:7:8:9", F::None, ""},
        {"ftp.clinic.example", F::None, ""},
    };
    for (const Case& c : cases) {
        const std::optional<NetAddress> a = NetAddress::ParseNumericHost(c.typed);
        if (c.family == F::None) {
            EXPECT_FALSE(a.has_value()) << c.typed;
            continue;
        }
        ASSERT_TRUE(a.has_value()) << c.typed;
        EXPECT_EQ(a->GetFamily(), c.family) << c.typed;
        EXPECT_EQ(a->Text(), c.text) << c.typed;
    }
}

TEST(Addresses, ExtendedPortArgument) {
    EXPECT_EQ(FormatEprtArgument(*NetAddress::ParseNumericHost("::1"), 5282), "|2|::1|5282|");
    EXPECT_EQ(FormatEprtArgument(*NetAddress::ParseNumericHost("1080::8:800:200C:417A"), 5282),
              "|2|1080::8:800:200c:417a|5282|");
    // The scope of a link-local address is ours alone.
    EXPECT_EQ(FormatEprtArgument(*NetAddress::ParseNumericHost("fe80::1%lo"), 21),
              "|2|fe80::1|21|");
    EXPECT_EQ(FormatEprtArgument(NetAddress::V4(0x84EB0102), 6275), "|1|132.235.1.2|6275|");
}

TEST(Addresses, TheComponentTakesAnIpv6HostAndReadsItBack) {
    for (const char* typed : {"::1", "[::1]", "0:0:0:0:0:0:0:1"}) {
        TFtpsClient ftp;
        ftp.SetRemoteHost(typed);
        EXPECT_EQ(ftp.RemoteHost(), "::1") << typed;
    }
    TFtpsClient ftp;
    EXPECT_EQ(RecordingClient::CodeOf([&] { ftp.SetRemoteHost("[::1"); }), 11001);
    // The unspecified address is no host to connect to, in either family.
    ftp.SetRemoteHost("::");
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { ftp.Logon(); }, &message), 102);
}

// Whether `name` resolves to ::1 here (hosts files differ from system to system).
bool ResolvesToIpv6Loopback(const char* name) {
    std::vector<NetAddress> addresses;
    if (CWsock::Resolve(name, &addresses) != 0) return false;
    for (const NetAddress& a : addresses)
        if (a == *NetAddress::ParseNumericHost("::1")) return true;
    return false;
}

class Ipv6Server : public ::testing::TestWithParam<test::Ipv6Case> {
protected:
    void SetUp() override {
        std::string why;
        FtpServer::Options options;
        options.kind = GetParam().kind;
        options.ipv6 = true;
        server = FtpServer::Start(options, &why);
        if (!server) TELVANTO_MISSING(why);
        c.Point(server->Port(), server->User(), server->Password());
        c.ftp.SetRemoteHost(GetParam().host);
        c.ftp.SetPassive(GetParam().passive);
        c.ftp.SetTimeout(20);
    }
    std::string Local(const std::string& name) const {
        return cwd.Path().toStdString() + "/" + name;
    }

    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
    RecordingClient c;
};

TEST_P(Ipv6Server, ConnectListDownloadUpload) {
    const QByteArray voice(300000, 'v');
    TempCwd::Write("N~03121234 0012300456.wav", voice);
    c.ftp.Logon();
    ASSERT_TRUE(c.ftp.Connected());
    c.ftp.SetRemotePath(server->RemoteDir());
    c.ftp.SetLocalFile(Local("N~03121234 0012300456.wav"));
    c.ftp.SetRemoteFile("N~03121234 0012300456.wav");
    c.ftp.Upload();
    EXPECT_EQ(
        TempCwd::Read(QString::fromStdString(server->LocalDir() + "/N~03121234 0012300456.wav")),
        voice);

    c.ftp.SetRemoteFile("");
    c.ftp.ListDirectoryLong();
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].Name, "N~03121234 0012300456.wav");

    c.ftp.SetRemoteFile("N~03121234 0012300456.wav");
    c.ftp.SetLocalFile(Local("back.wav"));
    c.ftp.Download();
    EXPECT_EQ(TempCwd::Read("back.wav"), voice);
    c.ftp.Logoff();

    // "PASV" and "PORT" cannot name an IPv6 address: never sent.
    EXPECT_TRUE(c.Sent(GetParam().passive ? "EPSV" : "EPRT |2|::1|"));
    EXPECT_FALSE(c.Sent("PASV"));
    EXPECT_FALSE(c.Sent("PORT"));
    EXPECT_TRUE(c.errors.empty()) << c.errors.front().second;
}

INSTANTIATE_TEST_SUITE_P(Servers, Ipv6Server, ::testing::ValuesIn(test::Ipv6Cases()),
                         [](const auto& testInfo) { return test::Ipv6CaseName(testInfo.param); });

// A name that has an IPv6 address reaches a server that listens on ::1 only.
TEST(Ipv6Name, ANameThatResolvesToIpv6Loopback) {
    const char* name = nullptr;
    for (const char* candidate : {"localhost", "ip6-localhost", "ip6-loopback"})
        if (ResolvesToIpv6Loopback(candidate)) {
            name = candidate;
            break;
        }
    if (!name) GTEST_SKIP() << "no name resolves to ::1 in this system's hosts file";
    std::string why;
    FtpServer::Options options;
    options.ipv6 = true;
    const std::unique_ptr<FtpServer> server = FtpServer::Start(options, &why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    RecordingClient c;
    c.Point(server->Port(), server->User(), server->Password());
    c.ftp.SetRemoteHost(name);
    c.ftp.SetTimeout(20);
    c.ftp.Logon();
    EXPECT_TRUE(c.ftp.Connected());
    c.ftp.ListDirectoryLong();
    EXPECT_TRUE(c.Sent("EPSV"));
}

// Logs on, refuses "EPSV" and says yes to everything else until "QUIT".
void AnswerUntilQuit(ScriptedFtpServer::Session& s, std::vector<std::string>* commands) {
    s.Greet();
    for (;;) {
        const std::string line = s.Command();
        if (line.empty()) return;
        if (commands) commands->push_back(line);
        if (line == "QUIT") return s.Reply("221 Bye");
        s.Reply(line == "EPSV" ? "500 EPSV not understood" : "200 OK");
    }
}

// A server on IPv6 that refuses "EPSV": the transfer fails with a clear
// reason, and "PASV" (whose reply cannot name an IPv6 address) is not tried.
TEST(Ipv6Scripted, ARefusedExtendedPassiveIsNotFollowedByPasv) {
    std::vector<std::string> commands;
    ScriptedFtpServer server(
        [&commands](ScriptedFtpServer::Session& s) { AnswerUntilQuit(s, &commands); },
        /*ipv6=*/true);
    TempCwd cwd;
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.SetRemoteHost("::1");
    c.ftp.SetTimeout(10);
    c.ftp.Logon();
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.ListDirectoryLong(); }, &message), 141);
    EXPECT_NE(message.find("IPv6 needs EPSV"), std::string::npos) << message;
    EXPECT_NE(message.find("500 EPSV not understood"), std::string::npos) << message;
    c.ftp.Logoff();
    server.Join();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "EPSV"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "LIST"), 0);
}

// A name often has an IPv6 and an IPv4 address ("localhost": ::1 and
// 127.0.0.1) while the server listens on one of them only: the connect goes
// on to the next address when one refuses, in the order the look-up gave.
TEST(Ipv6Scripted, TheConnectTriesEachAddressOfTheHostInTurn) {
    const NetAddress v6 = *NetAddress::ParseNumericHost("::1");
    const NetAddress v4 = *NetAddress::ParseNumericHost("127.0.0.1");
    for (const bool serverOnIpv6 : {false, true}) {
        ScriptedFtpServer server([](ScriptedFtpServer::Session& s) { AnswerUntilQuit(s, nullptr); },
                                 serverOnIpv6);
        RecordingClient c;
        c.Point(server.Port());
        c.ftp.SetTimeout(10);
        // The address the server does not listen on comes first.
        c.ftp.Engine().SetRemoteAddresses(serverOnIpv6 ? std::vector{v4, v6} : std::vector{v6, v4});
        c.ftp.Logon();
        EXPECT_TRUE(c.ftp.Connected()) << serverOnIpv6;
        EXPECT_EQ(c.ftp.RemoteHost(), serverOnIpv6 ? "::1" : "127.0.0.1");
        EXPECT_TRUE(c.errors.empty()) << c.errors.front().second;
        c.ftp.Logoff();
        server.Join();
    }
    // None answers: the failure is the last address's.
    RecordingClient c;
    c.Point(test::FreePort());
    c.ftp.Engine().SetRemoteAddresses({v6, v4});
    std::string message;
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Logon(); }, &message), 10061) << message;
    EXPECT_FALSE(c.ftp.Connected());
}

// An address that drops the attempt (IPv6 without a route, say) would hold
// the connect until the time-out and fail it: after a few seconds the next
// address of the host is tried.
TEST(Ipv6Scripted, AnAddressThatNeverAnswersGivesWayToTheNext) {
    ScriptedFtpServer server([](ScriptedFtpServer::Session& s) { AnswerUntilQuit(s, nullptr); });
    // On 127.0.0.2 at the same port, a listener that takes no more
    // connections: the system drops further attempts without an answer.
    const NetAddress silent = *NetAddress::ParseNumericHost("127.0.0.2");
    const int hole = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    const socklen_t size = silent.ToSockaddr(server.Port(), &a);
    ASSERT_EQ(::bind(hole, reinterpret_cast<sockaddr*>(&a), size), 0);
    ASSERT_EQ(::listen(hole, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(queued.back(), reinterpret_cast<sockaddr*>(&a), size);
    }
    RecordingClient c;
    c.Point(server.Port());
    c.ftp.SetTimeout(20);
    c.ftp.Engine().SetRemoteAddresses({silent, *NetAddress::ParseNumericHost("127.0.0.1")});
    c.ftp.Logon();
    EXPECT_TRUE(c.ftp.Connected());
    EXPECT_EQ(c.ftp.RemoteHost(), "127.0.0.1");
    c.ftp.Logoff();
    server.Join();
    for (int fd : queued) ::close(fd);
    ::close(hole);
}

}  // namespace
}  // namespace telvanto
