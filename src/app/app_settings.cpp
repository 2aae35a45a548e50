/*
 * Builds one table of setting keys, once, and drives every use of the settings from it: defaults,
 * loading from the INI profile, filling and reading the settings dialog's form, deriving job
 * rules, and writing or removing keys. Each row is a plain key made by Row and then adjusted by
 * decorators: secret, length limit, default from the data folder, form field, and job rule.
 * Loading reads every key first and runs every normaliser afterwards, so a normaliser may rely on
 * another key's loaded value. Writers pick rows by a writer bit in the row's mask. Rows marked
 * secret are written only when a callback says so.
 */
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
// Servers count connections per user and refuse beyond a few; ten is more
// than a batch gains from.
constexpr int kMaxConnections = 10;

using Default = std::variant<QString, int, bool>;

// A writer's value as a bit mask. Rows combine values with |, and WriteSettings tests a row's mask
// with & against one writer, so a row marked kDialog | Startup is written by either writer.
constexpr unsigned Flags(SettingWriter w) {
    return static_cast<unsigned>(w);
}
constexpr unsigned kDialog = Flags(SettingWriter::Dialog);
constexpr unsigned kWindow = Flags(SettingWriter::WindowState);

// A row that is written by `writers`, has no form field and no rule, and is not secret. The
// decorators below take it by value and return an adjusted copy, so they can be nested around it.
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

// The key's field in the settings dialog.
SettingKey Field(SettingKey k, FormMember field, FormText text,
                 FormStage stage = FormStage::BeforeMove) {
    // The stage decides which call of TakeSettingsForm takes the field. CreateNewDoc, DoArchive
    // and ArchiveDir are the rows taken in the AfterMove stage.
    k.formField = field;
    k.formText = text;
    k.formStage = stage;
    return k;
}

// As Field, and what was typed is bounded as the load bounds it.
SettingKey BoundedField(SettingKey k, FormMember field, FormText text) {
    // With formNormalises set, TakeSettingsForm runs the row's normaliser right after taking the
    // text, so a typed MaxConnections of 25 becomes 10.
    k = Field(std::move(k), field, text);
    k.formNormalises = true;
    return k;
}

// The job rule the key sets.
SettingKey Rule(SettingKey k, RuleMember rule) {
    k.rule = rule;
    return k;
}

// The order of rows is the order of loading and writing. FindSettingKey returns the first row for
// a member.
std::vector<SettingKey> BuildTable() {
    // The list rules share their defaults with the job rules, which also
    // serve programs that have no settings file.
    const JobRules rules;
    using S = AppSettings;
    using F = SettingsForm;
    using J = JobRules;
    using T = FormText;
    return {
        // Written by the settings dialog, in its order.
        Rule(Field(Row("Host", &S::Host, QStringLiteral("localhost"), kDialog), &F::host, T::Text),
             &J::host),
        Field(Row("UserName", &S::UserName, QStringLiteral("sample"), kDialog), &F::userName,
              T::Text),
        Field(Secret(Row("Password", &S::Password, QStringLiteral("ravine"), kDialog)),
              &F::password, T::Text),
        Field(Row("InitDir", &S::InitDir, QString(), kDialog | Flags(SettingWriter::Startup)),
              &F::initDir, T::Text),
        Field(Row("UserType", &S::UserType, QStringLiteral("1"),
                  kDialog | Flags(SettingWriter::Startup)),
              &F::userType, T::Trimmed),
        Field(Row("TransID", &S::TransID, QStringLiteral("0000 "), kDialog,
                  [](S& s) { s.TransID = S::FormatTransID(s.TransID); }),
              &F::transID, T::Text),
        Field(Row("Location", &S::Location, 0, kDialog), &F::location, T::TwoDigits),
        Field(Row("FTPPort", &S::FTPPort, 21, kDialog), &F::ftpPort, T::Number),
        Field(Secret(
                  Row("EncryptPassword", &S::EncryptPassword, QStringLiteral("tumbrels"), kDialog)),
              &F::encryptPassword, T::Text),
        Field(Row("EncryptFiles", &S::EncryptFiles, false, kDialog), &F::encryptFiles, T::Tick),
        Field(Row("LocFilter", &S::LocFilter, false, kDialog), &F::locFilter, T::Tick),
        Field(Row("HideComp", &S::HideComp, false, kDialog), &F::hideComp, T::Tick),
        // The implicit-TLS ports need the FTPS component.
        Field(Row("WinInet", &S::WinInet, false, kDialog,
                  [](S& s) {
                      // This normaliser reads FTPPort. At load it sees the loaded port because
                      // normalisers run only after every key has been read. The row is not a
                      // BoundedField, so taking the form does not run it.
                      if (IsTlsPort(s.FTPPort)) s.WinInet = false;
                  }),
              &F::enableSSL, T::TickInverted),
        // Anything but SFTP is the FTP rule (the port decides TLS).
        Field(Row("Protocol", &S::Protocol, QStringLiteral("FTP"), kDialog), &F::protocol,
              T::Trimmed),
        Field(Row("KeyFile", &S::KeyFile, QString(), kDialog), &F::keyFile, T::Trimmed),
        BoundedField(
            Row("MaxConnections", &S::MaxConnections, 3, kDialog,
                [](S& s) { s.MaxConnections = std::clamp(s.MaxConnections, 1, kMaxConnections); }),
            &F::maxConnections, T::Number),
        Rule(BoundedField(Row("FilterDays", &S::FilterDays, rules.filterDays, kDialog,
                              [](S& s) { s.FilterDays = std::clamp(s.FilterDays, 0, kMaxDays); }),
                          &F::filterDays, T::Leading),
             &J::filterDays),
        Field(Row("PassiveMode", &S::PassiveMode, false, kDialog), &F::passive, T::Tick),
        Field(Row("ArchiveDays", &S::ArchiveDays, 120, kDialog,
                  [](S& s) {
                      // Values outside 7 to 10000 are reset to 120 rather than clamped, so 5
                      // becomes 120.
                      if (s.ArchiveDays < 7 || s.ArchiveDays > 10000) s.ArchiveDays = 120;
                  }),
              &F::archiveDays, T::Number),
        Field(Row("TimeZone", &S::TimeZone, 0, kDialog,
                  [](S& s) {
                      // Values outside -24 to 24 are reset to 0.
                      if (s.TimeZone < -24 || s.TimeZone > 24) s.TimeZone = 0;
                  }),
              &F::timeZone, T::Number),
        Rule(Field(Row("WavSize", &S::WavSize, rules.wavSize, kDialog), &F::wavSize, T::Checked),
             &J::wavSize),
        Rule(Field(Row("DssSize", &S::DssSize, rules.dssSize, kDialog), &F::dssSize, T::Checked),
             &J::dssSize),
        Rule(Field(Row("Mp3Size", &S::Mp3Size, rules.mp3Size, kDialog), &F::mp3Size, T::Checked),
             &J::mp3Size),
        Rule(Field(Row("VoxSize", &S::VoxSize, rules.voxSize, kDialog), &F::voxSize, T::Checked),
             &J::voxSize),
        BoundedField(Row("PurgeDays", &S::PurgeDays, 2, kDialog,
                         [](S& s) { s.PurgeDays = std::clamp(s.PurgeDays, 0, kMaxDays); }),
                     &F::purgeDays, T::Checked),
        Field(Row("MarkQA", &S::MarkQA, false, kDialog), &F::markQA, T::Tick),
        Rule(Field(Row("AddlExt1", &S::AddlExt1, rules.addlExt1, kDialog), &F::addlExt1, T::Text),
             &J::addlExt1),
        Rule(Field(Row("AddlExt2", &S::AddlExt2, rules.addlExt2, kDialog), &F::addlExt2, T::Text),
             &J::addlExt2),
        Field(Row("CreateNewDoc", &S::CreateNewDoc, true, kDialog), &F::createNewDoc, T::Tick,
              FormStage::AfterMove),
        Field(Row("TransInitials", &S::TransInitials, QStringLiteral("XYZ"), kDialog),
              &F::transInit, T::Text),
        Row("DefaultTemplate", &S::DefaultTemplate, QStringLiteral("Discharge Summary.docx"),
            kDialog),
        Row("DefaultAccount", &S::DefaultAccount, QStringLiteral("University Hospital"), kDialog),
        // -1 leaves the visit date empty; other values count days back from today.
        BoundedField(Row("DefaultVisitDate", &S::DefaultVisitDate, 1, kDialog,
                         [](S& s) {
                             // Clamped to ±kMaxDays, so -1 (an empty visit date) stays -1.
                             s.DefaultVisitDate =
                                 std::clamp(s.DefaultVisitDate, -kMaxDays, kMaxDays);
                         }),
                     &F::defVisitDate, T::EmptyIsNone),
        Field(Row("MiscField1", &S::MiscField1, QStringLiteral("Misc Field 1"), kDialog),
              &F::miscFld1, T::Text),
        Field(Row("MiscField2", &S::MiscField2, QStringLiteral("Misc Field 2"), kDialog),
              &F::miscFld2, T::Text),
        Field(Row("DoArchive", &S::DoArchive, false, kDialog), &F::archive, T::Tick,
              FormStage::AfterMove),
        Field(WithFolderDefault(
                  Row("ArchiveDir", &S::ArchiveDir, QString(), kDialog),
                  [](const QString& dataFolder) { return dataFolder + QStringLiteral("Archive"); }),
              &F::archiveDir, T::Text, FormStage::AfterMove),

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
        Rule(Row("VoiceExts", &S::VoiceExts, rules.voiceExts, 0), &J::voiceExts),
        Rule(Row("DocExts", &S::DocExts, rules.docExts, 0), &J::docExts),
        Row("ShowTips", &S::ShowTips, 1, Flags(SettingWriter::Tips)),
        WithMaxChars(
            WithFolderDefault(
                Row("DocumentDir", &S::DocumentDir, QString(), Flags(SettingWriter::Shutdown)),
                [](const QString&) {
                    // This folder default ignores the data folder and uses the user's documents
                    // location. The text read is limited to 99 characters.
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

// std::get<T> throws std::bad_variant_access when a row's default does not hold the member's type,
// so every row must pair them, for example an int member with an int default.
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
    // A folder default replaces the row's default. For example, with data folder "/d/", ArchiveDir
    // defaults to "/d/Archive"; no separator is added between the two.
    Default def = k.folderDefault ? Default(k.folderDefault(dataFolder)) : k.def;
    const QString sec = k.Section(), key = k.Key();
    std::visit(
        [&](auto field) {
            using T = std::remove_reference_t<decltype(s.*field)>;
            // The member's type picks the reader: string members keep the row's character limit,
            // booleans and integers use their own readers.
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
    // The table is built on the first call; the static local's initialisation is thread-safe. The
    // span refers to it for the rest of the program.
    static const std::vector<SettingKey> table = BuildTable();
    return table;
}

AppSettings::AppSettings() {
    // Only the plain defaults are applied here. Folder defaults need the data folder, so
    // ArchiveDir and DocumentDir stay empty until LoadAppSettings.
    for (const SettingKey& k : SettingKeys()) Assign(*this, k.member, k.def);
}

QString AppSettings::FileName() {
    return DataFile(QStringLiteral("qorv.ini"));
}

// A linear search of the table. It returns nullptr for a member that no row names.
const SettingKey* FindSettingKey(const SettingMember& member) {
    for (const SettingKey& k : SettingKeys())
        if (k.member == member) return &k;
    return nullptr;
}

QString SettingKeyName(const SettingMember& member) {
    const SettingKey* k = FindSettingKey(member);
    return k ? k->Key() : QString();
}

// A boolean gives "1" or "0"; an integer gives its decimal text.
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

// For each row that names a job rule, the member's value is copied into that rule field. When the
// two types differ, the if constexpr leaves the rule at its JobRules default without any error.
JobRules AppSettings::ToJobRules() const {
    JobRules r;
    for (const SettingKey& k : SettingKeys()) {
        if (std::holds_alternative<std::monostate>(k.rule)) continue;
        std::visit(
            [&](auto field) {
                using Field = decltype(field);
                if constexpr (!std::is_same_v<Field, std::monostate>) {
                    using T = std::remove_reference_t<decltype(r.*field)>;
                    std::visit(
                        [&](auto member) {
                            if constexpr (std::is_same_v<
                                              std::remove_cvref_t<decltype(this->*member)>, T>)
                                r.*field = this->*member;
                        },
                        k.member);
                }
            },
            k.rule);
    }
    return r;
}

namespace {

// The default of an integer key, for text that is no number.
int IntDefault(const SettingKey& k) {
    // Rows whose default is not an int give 0.
    return std::holds_alternative<int>(k.def) ? std::get<int>(k.def) : 0;
}

QString FieldText(const AppSettings& s, const SettingKey& k) {
    return std::visit(
        [&](auto member) -> QString {
            const auto& value = s.*member;
            using V = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<V, QString>) {
                return value;
            } else if constexpr (std::is_same_v<V, int>) {
                // "%.2i" pads to two digits, so 5 shows as "05". EmptyIsNone shows a negative
                // value as empty text.
                if (k.formText == FormText::TwoDigits) return QString::asprintf("%.2i", value);
                if (k.formText == FormText::EmptyIsNone && value < 0) return QString();
                return QString::number(value);
            } else {
                // Boolean members give no text; they reach the form only as ticks.
                return QString();
            }
        },
        k.member);
}

void TakeText(AppSettings& s, const SettingKey& k, const QString& text) {
    std::visit(
        [&](auto member) {
            auto& value = s.*member;
            using V = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<V, QString>) {
                value = k.formText == FormText::Trimmed ? text.trimmed() : text;
            } else if constexpr (std::is_same_v<V, int>) {
                switch (k.formText) {
                    case FormText::Number:
                    case FormText::Checked:
                        // Text that WholeNumber rejects falls back to the row's default, so a port
                        // typed as something that is not a number becomes 21.
                        value = WholeNumber(text).value_or(IntDefault(k));
                        break;
                    case FormText::EmptyIsNone:
                        // Empty or blank text becomes -1, which is how "none" is stored.
                        value = text.trimmed().isEmpty() ? -1 : LeadingNumber(text);
                        break;
                    default:
                        // Any other form text takes the leading number of the text.
                        value = LeadingNumber(text);
                        break;
                }
            }
        },
        k.member);
}

}  // namespace

void FillSettingsForm(const AppSettings& s, SettingsForm& form) {
    for (const SettingKey& k : SettingKeys()) {
        if (const auto text = std::get_if<QString SettingsForm::*>(&k.formField)) {
            // `text` points to a member pointer, so the first * gives the member of SettingsForm.
            form.** text = FieldText(s, k);
        } else if (const auto tick = std::get_if<bool SettingsForm::*>(&k.formField)) {
            // A tick reads a boolean member. A row with a tick field but a non-boolean member
            // gives false.
            const bool on = std::visit(
                [&](auto member) {
                    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(s.*member)>, bool>)
                        return s.*member;
                    else
                        return false;
                },
                k.member);
            // Inverted ticks show the opposite of the member, so enableSSL is ticked when WinInet
            // is false.
            form.** tick = k.formText == FormText::TickInverted ? !on : on;
        }
    }
}

// Returns the text of the first Checked field that is not a whole number, or nullopt when all are.
// Every Checked row must have a QString field, or std::get throws.
std::optional<QString> InvalidNumberField(const SettingsForm& form) {
    for (const SettingKey& k : SettingKeys()) {
        if (k.formText != FormText::Checked) continue;
        const QString& text = form.*std::get<QString SettingsForm::*>(k.formField);
        if (!WholeNumber(text)) return text;
    }
    return std::nullopt;
}

void TakeSettingsForm(AppSettings& s, const SettingsForm& form, FormStage stage) {
    for (const SettingKey& k : SettingKeys()) {
        // Rows with no form text, or with a stage other than the one asked for, are left
        // untouched.
        if (k.formText == FormText::None || k.formStage != stage) continue;
        if (const auto text = std::get_if<QString SettingsForm::*>(&k.formField)) {
            TakeText(s, k, form.**text);
        } else if (const auto tick = std::get_if<bool SettingsForm::*>(&k.formField)) {
            const bool on = k.formText == FormText::TickInverted ? !(form.**tick) : form.**tick;
            std::visit(
                [&](auto member) {
                    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(s.*member)>, bool>)
                        s.*member = on;
                },
                k.member);
        }
        // Normalising right after each row means a later row in the same pass already sees the
        // bounded value.
        if (k.formNormalises && k.normalise) k.normalise(s);
    }
}

// Two passes: every key is read first, so a normaliser that reads another member, such as WinInet
// reading FTPPort, sees the loaded value and not the default.
AppSettings LoadAppSettings(const IniProfile& ini, const QString& dataFolder) {
    AppSettings s;
    s.DataFolder = dataFolder;
    for (const SettingKey& k : SettingKeys()) ReadKey(s, k, ini, dataFolder);
    for (const SettingKey& k : SettingKeys())
        if (k.normalise) k.normalise(s);
    return s;
}

// Writes only the members listed. A member not in the table is ignored, and secret keys are never
// written by this overload. The file is saved even when nothing was written.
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
    // Leave writes nothing for secret rows and does not remove their lines either.
    return WriteSettings(iniPath, s, writer, [](const SettingKey&) { return SecretLine::Leave; });
}

bool WriteSettings(const QString& iniPath, const AppSettings& s, SettingWriter writer,
                   const std::function<SecretLine(const SettingKey&)>& secretLine) {
    std::optional<IniProfile> ini = IniProfile::OpenForUpdate(iniPath);
    if (!ini) return false;
    for (const SettingKey& k : SettingKeys()) {
        // Only rows carrying this writer's bit are written, so rows with a mask of 0 are never
        // written by this function.
        if (!(k.writers & Flags(writer))) continue;
        // Non-secret rows are always written. For a secret row the callback chooses: write it,
        // remove its line, or leave it as it is.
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
    // `changed` collects the result of every Remove, so one removed line is enough to save the
    // file.
    for (const SettingMember& m : keys)
        if (const SettingKey* k = FindSettingKey(m)) changed |= ini->Remove(k->Section(), k->Key());
    // An unchanged file is not rewritten (nor created when missing).
    return !changed || ini->Save(iniPath);
}

// The pointers refer into the static table and stay valid for the rest of the program.
QList<const SettingKey*> SecretSettingKeys() {
    QList<const SettingKey*> keys;
    for (const SettingKey& k : SettingKeys())
        if (k.secret) keys.append(&k);
    return keys;
}

// Writes only the rows marked with the window-state writer, none of which is secret.
bool WriteWindowState(const QString& iniPath, const AppSettings& s) {
    return WriteSettings(iniPath, s, SettingWriter::WindowState);
}

}  // namespace telvanto
