#include "app_settings.h"

#include "app/data_folder.h"
#include "app/tls_port_rule.h"

#include <QStandardPaths>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace telvanto {

namespace {

// Day counts beyond a century mean "all" anyway; bounding them keeps date
// arithmetic downstream (now minus the count) from overflowing.
constexpr int kMaxDays = 36500;
// Pixel sizes of the window and its parts: positive and no larger than any screen.
constexpr int kMaxPixels = 16384;

using Default = std::variant<QString, int, bool>;

constexpr unsigned Flags(SettingWriter w) {
    return static_cast<unsigned>(w);
}
constexpr unsigned kDialog = Flags(SettingWriter::Dialog);
constexpr unsigned kWindow = Flags(SettingWriter::WindowState);

SettingKey Row(const char* key, SettingMember member, Default def, unsigned writers,
               void (*normalise)(AppSettings&) = nullptr) {
    SettingKey k{key, "Startup", member, std::move(def)};
    k.writers = writers;
    k.normalise = normalise;
    return k;
}

SettingKey Secret(SettingKey k) {
    k.secret = true;
    return k;
}

SettingKey WithMaxChars(SettingKey k, int maxChars) {
    k.maxChars = maxChars;
    return k;
}

SettingKey WithFolderDefault(SettingKey k, QString (*folderDefault)(const QString&)) {
    k.folderDefault = folderDefault;
    return k;
}

std::vector<SettingKey> BuildTable() {
    // The list rules share their defaults with the job rules, which also
    // serve programs that have no settings file.
    const JobRules rules;
    using S = AppSettings;
    return {
        // Written by the settings dialog, in its order.
        Row("Host", &S::Host, QStringLiteral("localhost"), kDialog),
        Row("UserName", &S::UserName, QStringLiteral("sample"), kDialog),
        Secret(Row("Password", &S::Password, QStringLiteral("ravine"), kDialog)),
        Row("InitDir", &S::InitDir, QString(), kDialog | Flags(SettingWriter::Startup)),
        Row("UserType", &S::UserType, QStringLiteral("1"), kDialog | Flags(SettingWriter::Startup)),
        Row("TransID", &S::TransID, QStringLiteral("0000 "), kDialog,
            [](S& s) { s.TransID = S::FormatTransID(s.TransID); }),
        Row("Location", &S::Location, 0, kDialog),
        Row("FTPPort", &S::FTPPort, 21, kDialog),
        Secret(Row("EncryptPassword", &S::EncryptPassword, QStringLiteral("tumbrels"), kDialog)),
        Row("EncryptFiles", &S::EncryptFiles, false, kDialog),
        Row("LocFilter", &S::LocFilter, false, kDialog),
        Row("HideComp", &S::HideComp, false, kDialog),
        // The implicit-TLS ports need the FTPS component.
        Row("WinInet", &S::WinInet, false, kDialog,
            [](S& s) {
                if (IsTlsPort(s.FTPPort)) s.WinInet = false;
            }),
        Row("FilterDays", &S::FilterDays, rules.filterDays, kDialog,
            [](S& s) { s.FilterDays = std::clamp(s.FilterDays, 0, kMaxDays); }),
        Row("PassiveMode", &S::PassiveMode, false, kDialog),
        Row("ArchiveDays", &S::ArchiveDays, 120, kDialog,
            [](S& s) {
                if (s.ArchiveDays < 7 || s.ArchiveDays > 10000) s.ArchiveDays = 120;
            }),
        Row("TimeZone", &S::TimeZone, 0, kDialog,
            [](S& s) {
                if (s.TimeZone < -24 || s.TimeZone > 24) s.TimeZone = 0;
            }),
        Row("WavSize", &S::WavSize, rules.wavSize, kDialog),
        Row("DssSize", &S::DssSize, rules.dssSize, kDialog),
        Row("Mp3Size", &S::Mp3Size, rules.mp3Size, kDialog),
        Row("VoxSize", &S::VoxSize, rules.voxSize, kDialog),
        Row("PurgeDays", &S::PurgeDays, 2, kDialog,
            [](S& s) { s.PurgeDays = std::clamp(s.PurgeDays, 0, kMaxDays); }),
        Row("MarkQA", &S::MarkQA, false, kDialog),
        Row("AddlExt1", &S::AddlExt1, rules.addlExt1, kDialog),
        Row("AddlExt2", &S::AddlExt2, rules.addlExt2, kDialog),
        Row("CreateNewDoc", &S::CreateNewDoc, true, kDialog),
        Row("TransInitials", &S::TransInitials, QStringLiteral("XYZ"), kDialog),
        Row("DefaultTemplate", &S::DefaultTemplate, QStringLiteral("Discharge Summary.docx"),
            kDialog),
        Row("DefaultAccount", &S::DefaultAccount, QStringLiteral("University Hospital"), kDialog),
        // -1 leaves the visit date empty; other values count days back from today.
        Row("DefaultVisitDate", &S::DefaultVisitDate, 1, kDialog,
            [](S& s) { s.DefaultVisitDate = std::clamp(s.DefaultVisitDate, -kMaxDays, kMaxDays); }),
        Row("MiscField1", &S::MiscField1, QStringLiteral("Misc Field 1"), kDialog),
        Row("MiscField2", &S::MiscField2, QStringLiteral("Misc Field 2"), kDialog),
        Row("DoArchive", &S::DoArchive, false, kDialog),
        WithFolderDefault(
            Row("ArchiveDir", &S::ArchiveDir, QString(), kDialog),
            [](const QString& dataFolder) { return dataFolder + QStringLiteral("Archive"); }),

        // The window state, written at shutdown.
        Row("CurSort1", &S::CurSort1, 9, kWindow),
        Row("Ascending1", &S::Ascending1, 0, kWindow),
        Row("CurSort2", &S::CurSort2, 9, kWindow),
        Row("Ascending2", &S::Ascending2, 0, kWindow),
        Row("Height", &S::Height, 442, kWindow,
            [](S& s) { s.Height = std::clamp(s.Height, 1, kMaxPixels); }),
        Row("Width", &S::Width, 604, kWindow,
            [](S& s) { s.Width = std::clamp(s.Width, 1, kMaxPixels); }),
        Row("Splitter", &S::Splitter, 120, kWindow,
            [](S& s) { s.Splitter = std::clamp(s.Splitter, 0, kMaxPixels); }),
        Row("List1Col1Width", &S::List1Col1Width, 165, kWindow,
            [](S& s) { s.List1Col1Width = std::clamp(s.List1Col1Width, 30, kMaxPixels); }),
        Row("List2Col1Width", &S::List2Col1Width, 165, kWindow,
            [](S& s) { s.List2Col1Width = std::clamp(s.List2Col1Width, 30, kMaxPixels); }),

        // Written elsewhere, or only by hand.
        Row("Debug", &S::Debug, false, 0),
        Row("CipherIVPhrase", &S::CipherIVPhrase, QStringLiteral("Duzoze27"), 0),
        Row("PermissionsKeyWord", &S::PermissionsKeyWord, QStringLiteral("lanternfish"), 0),
        Row("JobTypes", &S::JobTypes, QString(), Flags(SettingWriter::Connect)),
        Row("FMS", &S::FMS, false, 0),
        Row("VoiceExts", &S::VoiceExts, rules.voiceExts, 0),
        Row("DocExts", &S::DocExts, rules.docExts, 0),
        Row("ShowTips", &S::ShowTips, 1, Flags(SettingWriter::Tips)),
        WithMaxChars(
            WithFolderDefault(
                Row("DocumentDir", &S::DocumentDir, QString(), Flags(SettingWriter::Shutdown)),
                [](const QString&) {
                    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
                }),
            99),
        WithMaxChars(Row("WebUser", &S::WebUser, QString(), 0), 8),
        // The product update server. No password is built in: a site that
        // needs one sets it, and it lives in the keyring like the job server's.
        Row("UpdateHost", &S::UpdateHost, QStringLiteral("updates.orrindel.example"), 0),
        Row("UpdatePort", &S::UpdatePort, 21, 0),
        Row("UpdateUserName", &S::UpdateUserName, QStringLiteral("updates"), 0),
        Secret(Row("UpdatePassword", &S::UpdatePassword, QString(), 0)),
        Row("UpdateFile", &S::UpdateFile, QStringLiteral("telvanto-transcriptionist.deb"), 0),
        Row("UpdatePublicKey", &S::UpdatePublicKey, QString(), 0),
    };
}

void Assign(AppSettings& s, const SettingMember& member, const Default& value) {
    std::visit(
        [&](auto field) {
            using T = std::remove_reference_t<decltype(s.*field)>;
            s.*field = std::get<T>(value);
        },
        member);
}

void ReadKey(AppSettings& s, const SettingKey& k, const IniProfile& ini,
             const QString& dataFolder) {
    Default def = k.folderDefault ? Default(k.folderDefault(dataFolder)) : k.def;
    const QString sec = k.Section(), key = k.Key();
    std::visit(
        [&](auto field) {
            using T = std::remove_reference_t<decltype(s.*field)>;
            const T d = std::get<T>(def);
            if constexpr (std::is_same_v<T, QString>)
                s.*field = ini.ReadString(sec, key, d, k.maxChars);
            else if constexpr (std::is_same_v<T, bool>)
                s.*field = ini.ReadBool(sec, key, d);
            else
                s.*field = ini.ReadInteger(sec, key, d);
        },
        k.member);
}

}  // namespace

std::span<const SettingKey> SettingKeys() {
    static const std::vector<SettingKey> table = BuildTable();
    return table;
}

AppSettings::AppSettings() {
    for (const SettingKey& k : SettingKeys()) Assign(*this, k.member, k.def);
}

QString AppSettings::FileName() {
    return DataFile(QStringLiteral("qorv.ini"));
}

const SettingKey* FindSettingKey(const SettingMember& member) {
    for (const SettingKey& k : SettingKeys())
        if (k.member == member) return &k;
    return nullptr;
}

QString SettingKeyName(const SettingMember& member) {
    const SettingKey* k = FindSettingKey(member);
    return k ? k->Key() : QString();
}

QString SettingText(const AppSettings& s, const SettingMember& member) {
    return std::visit(
        [&](auto field) -> QString {
            const auto& v = s.*field;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("1") : QStringLiteral("0");
            else
                return QString::number(v);
        },
        member);
}

JobRules AppSettings::ToJobRules() const {
    JobRules r;
    r.voiceExts = VoiceExts;
    r.addlExt1 = AddlExt1;
    r.addlExt2 = AddlExt2;
    r.docExts = DocExts;
    r.wavSize = WavSize;
    r.dssSize = DssSize;
    r.mp3Size = Mp3Size;
    r.voxSize = VoxSize;
    r.filterDays = FilterDays;
    r.host = Host;
    return r;
}

AppSettings LoadAppSettings(const IniProfile& ini, const QString& dataFolder) {
    AppSettings s;
    s.DataFolder = dataFolder;
    for (const SettingKey& k : SettingKeys()) ReadKey(s, k, ini, dataFolder);
    for (const SettingKey& k : SettingKeys())
        if (k.normalise) k.normalise(s);
    return s;
}

bool WriteSettings(const QString& iniPath, const AppSettings& s,
                   std::initializer_list<SettingMember> keys) {
    std::optional<IniProfile> ini = IniProfile::OpenForUpdate(iniPath);
    if (!ini) return false;
    for (const SettingMember& m : keys)
        if (const SettingKey* k = FindSettingKey(m); k && !k->secret)
            ini->Write(k->Section(), k->Key(), SettingText(s, m));
    return ini->Save(iniPath);
}

bool WriteSettings(const QString& iniPath, const AppSettings& s, SettingWriter writer) {
    return WriteSettings(iniPath, s, writer, [](const SettingKey&) { return SecretLine::Leave; });
}

bool WriteSettings(const QString& iniPath, const AppSettings& s, SettingWriter writer,
                   const std::function<SecretLine(const SettingKey&)>& secretLine) {
    std::optional<IniProfile> ini = IniProfile::OpenForUpdate(iniPath);
    if (!ini) return false;
    for (const SettingKey& k : SettingKeys()) {
        if (!(k.writers & Flags(writer))) continue;
        const SecretLine line = k.secret ? secretLine(k) : SecretLine::Write;
        if (line == SecretLine::Write)
            ini->Write(k.Section(), k.Key(), SettingText(s, k.member));
        else if (line == SecretLine::Remove)
            ini->Remove(k.Section(), k.Key());
    }
    return ini->Save(iniPath);
}

bool RemoveSettings(const QString& iniPath, std::initializer_list<SettingMember> keys) {
    std::optional<IniProfile> ini = IniProfile::OpenForUpdate(iniPath);
    if (!ini) return false;
    bool changed = false;
    for (const SettingMember& m : keys)
        if (const SettingKey* k = FindSettingKey(m)) changed |= ini->Remove(k->Section(), k->Key());
    // An unchanged file is not rewritten (nor created when missing).
    return !changed || ini->Save(iniPath);
}

QList<const SettingKey*> SecretSettingKeys() {
    QList<const SettingKey*> keys;
    for (const SettingKey& k : SettingKeys())
        if (k.secret) keys.append(&k);
    return keys;
}

bool WriteWindowState(const QString& iniPath, const AppSettings& s) {
    return WriteSettings(iniPath, s, SettingWriter::WindowState);
}

}  // namespace telvanto
