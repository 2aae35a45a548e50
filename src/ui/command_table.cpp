/*
 * Holds the static description of every command of the main window and the order of its toolbar,
 * as two constant arrays that the accessors hand out with their lengths. Each command entry ties
 * an object name and caption to a TfrmMainForm slot. Where given, it also ties them to a shortcut,
 * a pop-up menu item and a toolbar button with a standard style icon. The toolbar list refers to
 * those buttons by name, and neither array changes at run time.
 */
#include "command_table.h"

#include "ui/main_window.h"

#include <iterator>

namespace telvanto {

namespace {

using F = TfrmMainForm;
using S = QStyle;

// Fields follow one fixed order: object name, caption with & marking the accelerator, the slot, a
// flag that is true in every entry, then optionally a shortcut string, pop-up item name and text,
// toolbar button name and hint, and a style icon. Entries that stop early, such as mnuExit, leave
// the later members to the struct's defaults. A nullptr in a middle position skips that part while
// the later parts are still given. The 45 entries are grouped by menu, and the last two groups
// appear only in pop-ups.
const CommandEntry kCommands[] = {
    // File
    {"mnuTranscribe", "&Transcribe File", &F::mnuTranscribeClick, true, "Ctrl+T", nullptr, nullptr,
     "btnTranscribe", "Transcribe", S::SP_FileDialogContentsView},
    {"mnuPlayVoiceFile", "&Play Voice File", &F::mnuPlayVoiceFileClick, true, "Ctrl+P",
     "pmnuPlaySound", "&Play Sound File", "btnSondrel", "Play Voice File", S::SP_MediaPlay},
    {"mnuShowInFolder", "&Show in Folder", &F::mnuShowInFolderClick, true, nullptr,
     "pmnuShowInFolder", "&Show in Folder"},
    {"mnuNewWordDoc", "Create &New Document", &F::mnuNewWordDocClick, true, "Ctrl+N",
     "pmnuNewWordDoc", "Create &New Document", "btnNewWordDoc", "Create New Document",
     S::SP_FileIcon},
    {"mnuViewDocs", "View Attached &Documents", &F::mnuViewDocsClick, true, "Ctrl+D",
     "pmnuViewDocs", "&View Attached Documents", "btnEditWordDoc", "View Attached Documents",
     S::SP_FileDialogDetailedView},
    {"mnuProperties", "P&roperties", &F::mnuPropertiesClick, true, "Ctrl+R", "pmnuProperties",
     "Properties", "btnProperties", "Properties", S::SP_FileDialogListView},
    {"mnuFind", "&Find", &F::mnuFindClick, true, "Ctrl+F", nullptr, nullptr, "btnFind", "Find",
     S::SP_FileDialogContentsView},
    {"mnuFindNext", "Find Next", &F::mnuFindNextClick, true, "F3"},
    {"mnuQuickReport", "&Quick Report", &F::mnuQuickReportClick, true, nullptr, nullptr, nullptr,
     "btnQuickReport", "Quick Report", S::SP_FileDialogDetailedView},
    {"mnuCustomReport", "&Custom Report", &F::mnuCustomReportClick, true, "Ctrl+C", nullptr,
     nullptr, "btnCustomReport", "Custom Report", S::SP_FileDialogListView},
    {"mnuExit", "E&xit", &F::mnuExitClick, true},
    // Connection
    {"mnuConnectToFTP", "Connect to &FTP", &F::mnuConnectToFTPClick, true, "Ctrl+K"},
    {"ConnectButton", "Connect to FTP", &F::ConnectButtonClick, true, nullptr, nullptr, nullptr,
     "ConnectButton", "Connect to FTP", S::SP_DriveNetIcon},
    {"mnuSelectAll", "Select All", &F::mnuSelectAllClick, true, "Ctrl+A"},
    // File Transfer
    {"mnuDnldAllNew", "&Download All New Dictations", &F::mnuDnldAllNewClick, true, nullptr,
     "pmnuDnldAllNew", "Download New Files", "btnDownloadAll", "Download New Files",
     S::SP_ArrowDown},
    {"mnuDnldSelFiles", "Download &Selected Dictations", &F::mnuDnldSelFilesClick, true, nullptr,
     "pmnuDnldSelFiles", "Download Selected Files", "btnDownloadSel", "Download Selected Files",
     S::SP_FileDialogToParent},
    {"mnuUpldAllNew", "&Upload All New Attachments", &F::mnuUpldAllNewClick, true, nullptr,
     "pmnuUpldAllNew", "Upload All New Attachments", "btnUploadAll", "Upload All New Attachments",
     S::SP_ArrowUp},
    {"mnuUpldSelFiles", "Upload Selected &Attachments", &F::mnuUpldSelFilesClick, true, nullptr,
     "pmnuUpldSelFiles", "Upload Selected Attachments", "btnUploadSel",
     "Upload Selected Attachments", S::SP_FileDialogStart},
    // Tools
    {"mnuDocManager", "&Document Manager", &F::mnuDocManagerClick, true, nullptr, nullptr, nullptr,
     "btnPagewright", "Document Manager", S::SP_DirOpenIcon},
    {"mnuViewDocFolder", "View Document &Folder", &F::mnuViewDocFolderClick, true},
    {"mnuStatusSummary", "S&tatus Summary", &F::mnuStatusSummaryClick, true, nullptr, nullptr,
     nullptr, "btnStatus", "Status Summary", S::SP_FileDialogInfoView},
    {"mnuPurgeFiles", "&Purge Files", &F::mnuPurgeFilesClick, true, nullptr, nullptr, nullptr,
     "PurgeButton", "Purge Files", S::SP_TrashIcon},
    {"mnuViewLog", "&View Log", &F::mnuViewLogClick, true},
    {"mnuClearLog", "&Clear Log", &F::mnuClearLogClick, true},
    {"mnuSettings", "&Settings", &F::mnuSettingsClick, true, "Ctrl+,", nullptr, nullptr,
     "btnSettings", "Settings", S::SP_ComputerIcon},
    // Help
    {"mnuHelpContents", "&Contents", &F::mnuHelpContentsClick, true, "F1", nullptr, nullptr,
     "btnHelp", "Help", S::SP_TitleBarContextHelpButton},
    {"mnuOnlineHelp", "&Online Help", &F::mnuOnlineHelpClick, true},
    {"mnuShowTips", "Show Tips", &F::mnuShowTipsClick, true, nullptr, nullptr, nullptr, "btnTips",
     "Tips", S::SP_DialogYesButton},
    {"mnuCheckUpdates", "Check for Updates", &F::mnuCheckUpdatesClick, true},
    {"mnuAbout", "&About", &F::mnuAboutClick, true, nullptr, nullptr, nullptr, "btnAbout", "About",
     S::SP_MessageBoxInformation},
    // Pop-up of the local list only
    {"pmnuAttachExternal", "Attach External Document", &F::pmnuAttachExternalClick, true},
    {"pmnuMarkQA", "Mark Attachment for QA", &F::pmnuMarkQAClick, true},
    {"pmnuCompleted", "Co&mpleted", &F::pmnuCompletedClick, true, "Ctrl+M"},
    {"pmnuDownloaded", "Downloade&d", &F::pmnuDownloadedClick, true},
    {"pmnuDeleteSelFiles", "Delete Selected Files", &F::pmnuDeleteSelFilesClick, true},
    {"pmnuLocalReportView", "Report", &F::pmnuLocalReportViewClick, true},
    {"pmnuLocalListView", "List", &F::pmnuLocalListViewClick, true},
    {"pmnuReportLocal", "&Report of Local Files", &F::pmnuReportLocalClick, true},
    {"pmnuRefreshLocal", "Refresh", &F::pmnuRefreshLocalClick, true},
    // Pop-up of the server list only
    {"pmnuServerReportView", "Report", &F::pmnuServerReportViewClick, true},
    {"pmnuServerListView", "List", &F::pmnuServerListViewClick, true},
    {"pmnuReportFtp", "&Report of FTP Files", &F::pmnuReportFtpClick, true},
    {"pmnuRefreshServer", "Refresh", &F::pmnuRefreshServerClick, true},
    {"pmnuChangeStatusNew", "Change Status to New", &F::pmnuChangeStatusNewClick, true},
    {"pmnuViewAttachments", "View Attachments", &F::pmnuViewAttachmentsClick, true},
};

// The buttons in groups of one kind of work each: the connection, downloads,
// uploads, the local tools, transcribing.
const char* const kToolbar[] = {
    "ConnectButton",  nullptr,          "btnDownloadAll",  "btnDownloadSel", nullptr,
    "btnUploadAll",   "btnUploadSel",   nullptr,           "btnPagewright",  "btnStatus",
    nullptr,          "btnTranscribe",  "btnSondrel",      nullptr,          "btnNewWordDoc",
    "btnEditWordDoc", "btnProperties",  nullptr,           "PurgeButton",    nullptr,
    "btnFind",        "btnQuickReport", "btnCustomReport", nullptr,          "btnSettings",
    nullptr,          "btnTips",        "btnHelp",         nullptr,          "btnAbout",
};

}  // namespace

// Writes the entry count, 45 here, into *count and returns the array. count must point to a
// writable int. The size comes from std::size, so it follows the array when entries are added.
const CommandEntry* Commands(int* count) {
    *count = static_cast<int>(std::size(kCommands));
    return kCommands;
}

// Works like Commands: *count gets 30, of which 20 are button names and 10 are nullptr breaks
// between groups. Every button name given in kCommands appears exactly once here.
const char* const* ToolbarLayout(int* count) {
    *count = static_cast<int>(std::size(kToolbar));
    return kToolbar;
}

}  // namespace telvanto
