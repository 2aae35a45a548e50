/*
 * Translates error numbers into printable constant names, and libcurl result codes into those
 * numbers, so that transfer failures can be reported in one numbering. ErrorName looks the number
 * up in a table built on first use and adds the prefix that the stored entry calls for.
 * WinInetCodeForCurl is a plain switch with no state. The two meet when a caller converts a
 * libcurl result first and then names it: CURLE_COULDNT_RESOLVE_HOST gives 12007, which names as
 * ERROR_INTERNET_NAME_NOT_RESOLVED.
 */
#include "wininet_errors.h"

#include <curl/curl.h>

#include <map>

namespace telvanto {

// Returns the full constant name for a number. Any number without an entry gets the fixed text
// "Unknown error code", including 0 and the gaps between the runs below such as 12034, 12035 and
// 12051.
QString ErrorName(int code) {
    // The lambda builds the table once, on the first call. C++ runs this static initialisation
    // exactly once even if two threads make the first call together, and later calls only read it.
    static const std::map<int, const char*> kNames = [] {
        std::map<int, const char*> m;
        // These names are stored without prefix and in order, because the loop below numbers them
        // consecutively; inserting or removing one would shift every number after it.
        const char* first[] = {"OUT_OF_HANDLES",
                               "TIMEOUT",
                               "EXTENDED_ERROR",
                               "INTERNAL_ERROR",
                               "INVALID_URL",
                               "UNRECOGNIZED_SCHEME",
                               "NAME_NOT_RESOLVED",
                               "PROTOCOL_NOT_FOUND",
                               "INVALID_OPTION",
                               "BAD_OPTION_LENGTH",
                               "OPTION_NOT_SETTABLE",
                               "SHUTDOWN",
                               "INCORRECT_USER_NAME",
                               "INCORRECT_PASSWORD",
                               "LOGIN_FAILURE",
                               "INVALID_OPERATION",
                               "OPERATION_CANCELLED",
                               "INCORRECT_HANDLE_TYPE",
                               "INCORRECT_HANDLE_STATE",
                               "NOT_PROXY_REQUEST",
                               "REGISTRY_VALUE_NOT_FOUND",
                               "BAD_REGISTRY_PARAMETER",
                               "NO_DIRECT_ACCESS",
                               "NO_CONTEXT",
                               "NO_CALLBACK",
                               "REQUEST_PENDING",
                               "INCORRECT_FORMAT",
                               "ITEM_NOT_FOUND",
                               "CANNOT_CONNECT",
                               "CONNECTION_ABORTED",
                               "CONNECTION_RESET",
                               "FORCE_RETRY",
                               "INVALID_PROXY_REQUEST"};
        int next = 12001;
        // OUT_OF_HANDLES becomes 12001, TIMEOUT 12002 and so on, so the 33 names fill 12001 to
        // 12033.
        for (const char* n : first) m[next++] = n;
        const char* second[] = {"HANDLE_EXISTS",
                                "SEC_CERT_DATE_INVALID",
                                "SEC_CERT_CN_INVALID",
                                "HTTP_TO_HTTPS_ON_REDIR",
                                "HTTPS_TO_HTTP_ON_REDIR",
                                "MIXED_SECURITY",
                                "CHG_POST_IS_NON_SECURE",
                                "POST_IS_NON_SECURE",
                                "CLIENT_AUTH_CERT_NEEDED",
                                "INVALID_CA",
                                "CLIENT_AUTH_NOT_SETUP",
                                "ASYNC_THREAD_FAILED",
                                "REDIRECT_SCHEME_CHANGE",
                                "DIALOG_PENDING",
                                "RETRY_DIALOG"};
        // The second run restarts at 12036, so HANDLE_EXISTS is 12036 and RETRY_DIALOG, the
        // fifteenth name, is 12050.
        next = 12036;
        for (const char* n : second) m[next++] = n;
        // Numbers outside the two runs are set one by one. Entries stored with an "FTP:" marker
        // get a different prefix in the lookup below.
        m[12052] = "HTTPS_HTTP_SUBMIT_REDIR";
        m[12053] = "INSERT_CDROM";
        m[12110] = "FTP:TRANSFER_IN_PROGRESS";
        m[12111] = "FTP:DROPPED";
        m[12112] = "FTP:NO_PASSIVE_MODE";
        m[12157] = "SECURITY_CHANNEL_ERROR";
        m[12158] = "UNABLE_TO_CACHE_FILE";
        m[12159] = "TCPIP_NOT_INSTALLED";
        m[12163] = "DISCONNECTED";
        m[12164] = "SERVER_UNREACHABLE";
        m[12165] = "PROXY_SERVER_UNREACHABLE";
        m[12166] = "BAD_AUTO_PROXY_SCRIPT";
        m[12167] = "UNABLE_TO_DOWNLOAD_SCRIPT";
        m[12169] = "SEC_INVALID_CERT";
        m[12170] = "SEC_CERT_REVOKED";
        return m;
    }();
    auto it = kNames.find(code);
    if (it == kNames.end()) return QStringLiteral("Unknown error code");
    // mid(4) drops the four characters of the marker, so 12111, stored as "FTP:DROPPED", comes
    // back as ERROR_FTP_DROPPED.
    const QString name = QString::fromLatin1(it->second);
    // FTP errors are ERROR_FTP_..., the rest ERROR_INTERNET_...
    if (name.startsWith(QLatin1String("FTP:"))) return QStringLiteral("ERROR_FTP_") + name.mid(4);
    // Every other entry gets this prefix, e.g. 12029 gives ERROR_INTERNET_CANNOT_CONNECT.
    return QStringLiteral("ERROR_INTERNET_") + name;
}

// Several curl results share one number here. CURLE_OK maps to 0, which ErrorName has no name for.
int WinInetCodeForCurl(int c) {
    switch (c) {
        case CURLE_OK:
            return 0;
        case CURLE_COULDNT_RESOLVE_HOST:
            return 12007;
        case CURLE_LOGIN_DENIED:
            return 12015;
        // 12002 is TIMEOUT in the table above.
        case CURLE_OPERATION_TIMEDOUT:
            return 12002;
        case CURLE_COULDNT_CONNECT:
            return 12029;
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_QUOTE_ERROR:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_UPLOAD_FAILED:
        case CURLE_FTP_COULDNT_SET_TYPE:
        case CURLE_FTP_COULDNT_USE_REST:
        case CURLE_REMOTE_DISK_FULL:
        case CURLE_REMOTE_FILE_EXISTS:
            return 12003;  // the server refused: its reply is the last response text
        // Aborts requested by a callback and local read or write failures all count as 12017,
        // OPERATION_CANCELLED.
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
            return 12017;
        // 12110 names as ERROR_FTP_TRANSFER_IN_PROGRESS.
        case CURLE_RECURSIVE_API_CALL:
            return 12110;  // a request started from inside another
        case CURLE_SEND_ERROR:
            return 12030;
        case CURLE_RECV_ERROR:
            return 12031;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_PORT_FAILED:
            return 12111;  // the data connection dropped
        // Failures in the passive-mode reply or its address map to 12112, which names as
        // ERROR_FTP_NO_PASSIVE_MODE.
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_WEIRD_227_FORMAT:
            return 12112;
        // Replies curl could not parse share 12003 with the refusals above.
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_FTP_WEIRD_PASS_REPLY:
            return 12003;
        case CURLE_URL_MALFORMAT:
            return 12005;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return 12006;
        // Running out of memory maps to 12001, OUT_OF_HANDLES.
        case CURLE_OUT_OF_MEMORY:
            return 12001;
        // TLS handshake failures map to 12157, and failed peer certificate checks map to 12169;
        // both are entries set singly in the table.
        case CURLE_SSL_CONNECT_ERROR:
            return 12157;
        case CURLE_PEER_FAILED_VERIFICATION:
            return 12169;
        // Any result not listed falls to 12004, INTERNAL_ERROR.
        default:
            return 12004;
    }
}

}  // namespace telvanto
