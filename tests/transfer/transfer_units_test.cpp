/*
 * Tests helpers that need no network: WinInet error names and the mapping of libcurl codes onto
 * them, the sorting of a failed logon into a kind for each engine from its code and the server's
 * reply, the protection text of the status bar, and the parsing of listing dates. Each test feeds
 * literal inputs and compares the results. The date tests pass fixed clocks, so a listing line
 * without a year always lands in the same year.
 */
#include "transfer/listing_dates.h"
#include "transfer/logon_failure.h"
#include "transfer/wininet_errors.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

TEST(WinInetErrors, NamesAndCurlMapping) {
    EXPECT_EQ(ErrorName(12001), "ERROR_INTERNET_OUT_OF_HANDLES");
    EXPECT_EQ(ErrorName(12007), "ERROR_INTERNET_NAME_NOT_RESOLVED");
    EXPECT_EQ(ErrorName(12033), "ERROR_INTERNET_INVALID_PROXY_REQUEST");
    EXPECT_EQ(ErrorName(12036), "ERROR_INTERNET_HANDLE_EXISTS");
    EXPECT_EQ(ErrorName(12050), "ERROR_INTERNET_RETRY_DIALOG");
    EXPECT_EQ(ErrorName(12053), "ERROR_INTERNET_INSERT_CDROM");
    EXPECT_EQ(ErrorName(12111), "ERROR_FTP_DROPPED");
    EXPECT_EQ(ErrorName(12170), "ERROR_INTERNET_SEC_CERT_REVOKED");
    int known = 0;
    // Counts the codes from 12000 to 12200, 201 in all, whose name is not "Unknown error code". 63
    // of them are named.
    for (int code = 12000; code <= 12200; ++code) known += ErrorName(code) != "Unknown error code";
    EXPECT_EQ(known, 63);
    struct Case {
        int curl;
        int wininet;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 12007},
        {CURLE_LOGIN_DENIED, 12015},
        {CURLE_OPERATION_TIMEDOUT, 12002},
        {CURLE_COULDNT_CONNECT, 12029},
        {CURLE_REMOTE_FILE_NOT_FOUND, 12003},
        {CURLE_QUOTE_ERROR, 12003},
        {CURLE_ABORTED_BY_CALLBACK, 12017},
        {CURLE_FTP_WEIRD_PASV_REPLY, 12112},
        {CURLE_OK, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WinInetCodeForCurl(c.curl), c.wininet) << c.curl;
}

// What each engine's failure of a logon comes to for the user: the server's
// 530 and 421 replies, the socket errors of a host that cannot be reached,
// the certificate checks; anything else is told as it stands.
TEST(LogonFailures, EachEnginesCodesAndTheServersReply) {
    using K = LogonFailureKind;
    // Each case is checked against both engines, because a number means different things to each.
    // 10061 is Unreachable for the component engine but Other for WinInet, and 12029 is the
    // reverse.
    const struct {
        int code;
        const char* reply;
        K component;
        K wininet;
    } cases[] = {
        {141, "530 Login incorrect.", K::Credentials, K::Credentials},
        {141, "421 Too many connections.", K::ServerUnavailable, K::ServerUnavailable},
        {12003, "421 Service not available, closing control connection.", K::ServerUnavailable,
         K::ServerUnavailable},
        {12015, "530 Login incorrect.", K::Credentials, K::Credentials},
        {10061, "", K::Unreachable, K::Other},
        {10060, "", K::Unreachable, K::Other},
        {11001, "", K::Unreachable, K::Other},
        {12029, "", K::Other, K::Unreachable},
        {12007, "", K::Other, K::Unreachable},
        {280, "", K::CertificateRefused, K::Other},
        {285, "", K::CertificateRefused, K::Other},
        {12169, "", K::Other, K::CertificateRefused},
        {301, "", K::Other, K::Other},
        {141, "550 No such folder.", K::Other, K::Other},
        {141, "  530 padded", K::Credentials, K::Credentials},
        {141, "530-first line of several", K::Credentials, K::Credentials},
        {141, "5301 not a reply code", K::Other, K::Other},
    };
    // The last rows pin the reply parsing. Leading spaces are skipped and "530-" counts as 530,
    // but "5301" is no reply code and gives Other.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.reply);
        EXPECT_EQ(FailureFromComponent(c.code, c.reply), c.component);
        EXPECT_EQ(FailureFromWinInet(c.code, c.reply), c.wininet);
    }
}

TEST(LogonFailures, TheProtectionAsTheStatusBarShowsIt) {
    EXPECT_EQ(ProtectionText("TLS 1.2"), "\U0001F512 TLS 1.2");
    EXPECT_EQ(ProtectionText("SSH aes256-gcm@openssh.com"),
              "\U0001F512 SSH aes256-gcm@openssh.com");
    // An empty protection reads as "not encrypted", with no lock sign.
    EXPECT_EQ(ProtectionText(""), "not encrypted");
}

TEST(ListingDates, UnixRuleWithFixedClocks) {
    const QDateTime march3(QDate(2026, 3, 3), QTime(9, 0));
    const QDateTime march5(QDate(2026, 3, 5), QTime(9, 0));
    // "Mar 05 14:30" has no year. Against March 3 2026 it would lie ahead, so it falls in 2025;
    // against March 5 2026 it stays in 2026.
    EXPECT_EQ(UnixListingDate("Mar 05 14:30", march3), QDateTime(QDate(2025, 3, 5), QTime(14, 30)));
    EXPECT_EQ(UnixListingDate("Mar 05 14:30", march5), QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
    EXPECT_EQ(UnixListingDate("Mar 5 14:30", march5), QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
    // A line that gives a year instead of a time is set at 12:00.
    EXPECT_EQ(UnixListingDate("Mar 05 2024", march5), QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    EXPECT_EQ(UnixListingDate("Dec 31 2001", march5), march5);  // more than 1000 days ago: now
    // An unknown month, a day that is not a number, or empty text gives an invalid QDateTime.
    EXPECT_FALSE(UnixListingDate("Foo 05 2024", march5).isValid());
    EXPECT_FALSE(UnixListingDate("Mar xx 14:30", march5).isValid());
    EXPECT_FALSE(UnixListingDate("", march5).isValid());
    // ListingDate also reads the "MM-DD-YY hh:mmAP" form. 09 becomes 2009 and 02:22PM becomes
    // 14:22.
    EXPECT_EQ(ListingDate("03-05-09 02:22PM", march5), QDateTime(QDate(2009, 3, 5), QTime(14, 22)));
    EXPECT_FALSE(ListingDate("garbage", march5).isValid());
}

}  // namespace
}  // namespace telvanto
