#include "transfer/listing_dates.h"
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

TEST(ListingDates, UnixRuleWithFixedClocks) {
    const QDateTime march3(QDate(2026, 3, 3), QTime(9, 0));
    const QDateTime march5(QDate(2026, 3, 5), QTime(9, 0));
    EXPECT_EQ(UnixListingDate("Mar 05 14:30", march3), QDateTime(QDate(2025, 3, 5), QTime(14, 30)));
    EXPECT_EQ(UnixListingDate("Mar 05 14:30", march5), QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
    EXPECT_EQ(UnixListingDate("Mar 5 14:30", march5), QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
    EXPECT_EQ(UnixListingDate("Mar 05 2024", march5), QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    EXPECT_EQ(UnixListingDate("Dec 31 2001", march5), march5);  // more than 1000 days ago: now
    EXPECT_FALSE(UnixListingDate("Foo 05 2024", march5).isValid());
    EXPECT_FALSE(UnixListingDate("Mar xx 14:30", march5).isValid());
    EXPECT_FALSE(UnixListingDate("", march5).isValid());
    EXPECT_EQ(ListingDate("03-05-09 02:22PM", march5), QDateTime(QDate(2009, 3, 5), QTime(14, 22)));
    EXPECT_FALSE(ListingDate("garbage", march5).isValid());
}

}  // namespace
}  // namespace telvanto
