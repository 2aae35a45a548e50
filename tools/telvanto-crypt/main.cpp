// telvanto-crypt: encrypts and decrypts job files, the permissions file and
// strings in the format the Telvanto clients share.
//
//   telvanto-crypt enc|dec [--mode ecb|cbc|cfb|ofb] [--key-size 128|192|256]
//                  [--key-env VAR | --key-file FILE] [--iv TEXT] INPUT OUTPUT
//   telvanto-crypt enc-string|dec-string [--string-mode mime|encode|normal] [same options]
//
// The key never comes from the command line: it is read from the environment
// variable VAR (TELVANTO_CRYPT_KEY unless --key-env names another) or from the
// first line of FILE. String commands read the text from standard input.
//
// OUTPUT is replaced only by a complete result: a wrong key or a damaged
// INPUT makes the program exit 1 and leaves the old OUTPUT as it was. A
// symbolic link at OUTPUT is replaced, not written through. INPUT and OUTPUT
// must be different files.
#include "crypto/rijndael.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace telvanto;

namespace {

const char kUsage[] =
    "usage: telvanto-crypt enc|dec [--mode ecb|cbc|cfb|ofb] [--key-size 128|192|256]\n"
    "                      [--key-env VAR | --key-file FILE] [--iv TEXT] INPUT OUTPUT\n"
    "       telvanto-crypt enc-string|dec-string [--string-mode mime|encode|normal]\n"
    "                      [--mode ...] [--key-size ...] [--key-env VAR | --key-file FILE] [--iv "
    "TEXT]\n"
    "The key comes from $TELVANTO_CRYPT_KEY, the variable --key-env names, or the first line of\n"
    "--key-file; never from the command line. Defaults: ECB, 256-bit key, IV phrase \"Duzoze27\".\n"
    "OUTPUT is replaced only by a complete result; INPUT and OUTPUT must be different files.\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string StripLineEnd(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

// Whether both names lead to one file, through links of either kind.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int Run(int argc, char** argv) {
    if (argc < 2) throw UsageError("missing command");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool fileCommand = command == "enc" || command == "dec";
    const bool stringCommand = command == "enc-string" || command == "dec-string";
    if (!fileCommand && !stringCommand) throw UsageError("unknown command: " + command);

    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    const std::vector<std::string> known = {"--mode",     "--key-size", "--key-env",
                                            "--key-file", "--iv",       "--string-mode"};
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            if (std::find(known.begin(), known.end(), a) == known.end())
                throw UsageError("unknown option: " + a);
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            options[a] = argv[++i];
        } else {
            positional.push_back(a);
        }
    }
    if (options.count("--key-env") && options.count("--key-file"))
        throw UsageError("--key-env and --key-file exclude each other");
    if (fileCommand && positional.size() != 2)
        throw UsageError("enc and dec take INPUT and OUTPUT");
    if (stringCommand && !positional.empty())
        throw UsageError("string commands read standard input");
    if (fileCommand && options.count("--string-mode"))
        throw UsageError("--string-mode is for strings");
    if (fileCommand && SameFile(positional[0], positional[1]))
        throw std::runtime_error("INPUT and OUTPUT are the same file");

    TRijndael cipher;
    const std::string mode = options.count("--mode") ? options["--mode"] : "ecb";
    if (mode == "ecb")
        cipher.SetCipherMode(TCipherMode::ECB);
    else if (mode == "cbc")
        cipher.SetCipherMode(TCipherMode::CBC);
    else if (mode == "cfb")
        cipher.SetCipherMode(TCipherMode::CFB);
    else if (mode == "ofb")
        cipher.SetCipherMode(TCipherMode::OFB);
    else
        throw UsageError("--mode takes ecb, cbc, cfb or ofb");
    const std::string size = options.count("--key-size") ? options["--key-size"] : "256";
    if (size == "128")
        cipher.SetKeySize(TKeySize::Small128);
    else if (size == "192")
        cipher.SetKeySize(TKeySize::Med192);
    else if (size == "256")
        cipher.SetKeySize(TKeySize::Large256);
    else
        throw UsageError("--key-size takes 128, 192 or 256");
    const std::string stringMode =
        options.count("--string-mode") ? options["--string-mode"] : "mime";
    if (stringMode == "mime")
        cipher.SetStringMode(TStringMode::smMime);
    else if (stringMode == "encode")
        cipher.SetStringMode(TStringMode::smEncode);
    else if (stringMode == "normal")
        cipher.SetStringMode(TStringMode::smNormal);
    else
        throw UsageError("--string-mode takes mime, encode or normal");

    std::string key;
    if (options.count("--key-file")) {
        std::ifstream f(options["--key-file"], std::ios::binary);
        if (!f) throw std::runtime_error("cannot read key file " + options["--key-file"]);
        std::getline(f, key);
        key = StripLineEnd(key + "\n");
    } else {
        const std::string var =
            options.count("--key-env") ? options["--key-env"] : "TELVANTO_CRYPT_KEY";
        const char* value = std::getenv(var.c_str());
        if (!value) throw std::runtime_error("no key: set " + var + " or use --key-file");
        key = value;
    }
    cipher.LoadIVString(options.count("--iv") ? options["--iv"] : "Duzoze27");
    cipher.InitialiseString(key);
    key.assign(key.size(), '\0');

    if (fileCommand) {
        if (command == "enc")
            cipher.EncFile(positional[0], positional[1]);
        else
            cipher.DecFile(positional[0], positional[1]);
    } else {
        std::string text(std::istreambuf_iterator<char>(std::cin), {});
        const bool normal = cipher.StringMode() == TStringMode::smNormal;
        // A typed line ends in a line break that is not part of the text; raw
        // cipher bytes (normal form) are taken exactly.
        if (!(normal && command == "dec-string")) text = StripLineEnd(text);
        const std::string result =
            command == "enc-string" ? cipher.EncString(text) : cipher.DecString(text);
        std::fwrite(result.data(), 1, result.size(), stdout);
        if (!(normal && command == "enc-string")) std::fputc('\n', stdout);
    }
    cipher.Burn();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "error: %s\n%s", e.what(), kUsage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}
