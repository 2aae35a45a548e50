#include "app_settings.h"

#include <QStandardPaths>

namespace telvanto {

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
    const QString sec = AppSettings::Section();
    auto str = [&](const char* key, QString& field, int maxChars = -1) {
        field = ini.ReadString(sec, QString::fromLatin1(key), field, maxChars);
    };
    auto num = [&](const char* key, int& field) {
        field = ini.ReadInteger(sec, QString::fromLatin1(key), field);
    };
    auto flag = [&](const char* key, bool& field) {
        field = ini.ReadBool(sec, QString::fromLatin1(key), field);
    };

    s.DataFolder = dataFolder;
    s.ArchiveDir = dataFolder + QStringLiteral("Archive");
    s.DocumentDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    str("Host", s.Host);
    str("UserName", s.UserName);
    str("Password", s.Password);
    num("FTPPort", s.FTPPort);
    flag("PassiveMode", s.PassiveMode);
    flag("WinInet", s.WinInet);
    if (s.FTPPort == 990 || s.FTPPort == 2500 || s.FTPPort == 11754) s.WinInet = false;
    flag("Debug", s.Debug);
    flag("EncryptFiles", s.EncryptFiles);
    str("EncryptPassword", s.EncryptPassword);
    str("CipherIVPhrase", s.CipherIVPhrase);
    str("PermissionsKeyWord", s.PermissionsKeyWord);
    str("InitDir", s.InitDir);
    str("UserType", s.UserType);
    str("JobTypes", s.JobTypes);
    str("TransID", s.TransID);
    s.TransID = AppSettings::FormatTransID(s.TransID);
    num("Location", s.Location);
    flag("LocFilter", s.LocFilter);
    flag("HideComp", s.HideComp);
    num("FilterDays", s.FilterDays);
    num("TimeZone", s.TimeZone);
    if (s.TimeZone < -24 || s.TimeZone > 24) s.TimeZone = 0;
    num("ArchiveDays", s.ArchiveDays);
    if (s.ArchiveDays < 7 || s.ArchiveDays > 10000) s.ArchiveDays = 120;
    num("PurgeDays", s.PurgeDays);
    flag("DoArchive", s.DoArchive);
    str("ArchiveDir", s.ArchiveDir);
    flag("MarkQA", s.MarkQA);
    flag("CreateNewDoc", s.CreateNewDoc);
    str("TransInitials", s.TransInitials);
    str("DefaultTemplate", s.DefaultTemplate);
    str("DefaultAccount", s.DefaultAccount);
    num("DefaultVisitDate", s.DefaultVisitDate);
    str("MiscField1", s.MiscField1);
    str("MiscField2", s.MiscField2);
    flag("FMS", s.FMS);
    num("WavSize", s.WavSize);
    num("DssSize", s.DssSize);
    num("Mp3Size", s.Mp3Size);
    num("VoxSize", s.VoxSize);
    str("VoiceExts", s.VoiceExts);
    str("AddlExt1", s.AddlExt1);
    str("AddlExt2", s.AddlExt2);
    str("DocExts", s.DocExts);
    num("CurSort1", s.CurSort1);
    num("Ascending1", s.Ascending1);
    num("CurSort2", s.CurSort2);
    num("Ascending2", s.Ascending2);
    num("Height", s.Height);
    num("Width", s.Width);
    num("Splitter", s.Splitter);
    num("List1Col1Width", s.List1Col1Width);
    if (s.List1Col1Width < 30) s.List1Col1Width = 30;
    num("List2Col1Width", s.List2Col1Width);
    if (s.List2Col1Width < 30) s.List2Col1Width = 30;
    num("ShowTips", s.ShowTips);
    str("DocumentDir", s.DocumentDir, 99);
    str("WebUser", s.WebUser, 8);
    return s;
}

bool WriteWindowState(const QString& iniPath, const AppSettings& s) {
    std::optional<IniProfile> ini = IniProfile::OpenForUpdate(iniPath);
    if (!ini) return false;
    const QString sec = AppSettings::Section();
    const std::pair<const char*, int> values[] = {
        {"CurSort1", s.CurSort1},     {"Ascending1", s.Ascending1},
        {"CurSort2", s.CurSort2},     {"Ascending2", s.Ascending2},
        {"Height", s.Height},         {"Width", s.Width},
        {"Splitter", s.Splitter},     {"List1Col1Width", s.List1Col1Width},
        {"List2Col1Width", s.List2Col1Width}};
    for (const auto& [key, value] : values) ini->Write(sec, QString::fromLatin1(key), QString::number(value));
    return ini->Save(iniPath);
}

}  // namespace telvanto
