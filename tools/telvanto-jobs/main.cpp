// telvanto-jobs: the job work of Telvanto Transcriptionist without its
// window (download, status changes, upload, delete and purge), for
// administrators' scripts (a nightly download, a check of a server) and for
// trying the program against any server.
//
//   telvanto-jobs [--data DIR] [--yes] [--trust-cert SHA256] COMMAND
//
// It starts as the program does (data folder, settings, local jobs),
// connects as the Connect button does and runs the very workflow functions
// the window's commands run; only the windows are replaced, by the console
// views beside this file. Success is judged from what the work reports
// (the connect's outcome, the jobs a batch finished, the rename done, the
// removals complete), from the jobs' names afterwards and from every
// question refused or warning shown on the way.
#include "app/app_settings.h"
#include "app/data_folder.h"
#include "app/quit_signals.h"
#include "app/secret_store.h"
#include "app/startup.h"
#include "console_views.h"
#include "documents/word_processor.h"
#include "jobs/job_file_name.h"
#include "platform/ini_profile.h"
#include "platform/per_user_store.h"
#include "reports/named_report.h"
#include "workflow/app_state.h"
#include "workflow/archive.h"
#include "workflow/connect.h"
#include "workflow/download.h"
#include "workflow/local_ops.h"
#include "workflow/status_summary.h"
#include "workflow/status_sync.h"
#include "workflow/upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace telvanto;

namespace {

const char kUsage[] =
    "usage: telvanto-jobs [--data DIR] [--yes] [--trust-cert SHA256] [--connections N] COMMAND\n"
    "commands:\n"
    "  list              connect and print the server's jobs, one a line\n"
    "  download --new    download every new job (\"Download New Files\")\n"
    "  download NAME...  download the named server jobs (\"Download Selected Files\")\n"
    "  reset NAME        set a server job back to New (\"Change Status to New\")\n"
    "  summary           connect, write status_summary.txt (the Status tab) and print it\n"
    "  local             print the local jobs, one a line\n"
    "  status NAME... completed|downloaded\n"
    "                    change the named local jobs' status (\"Change Status To\"); no\n"
    "                    connection: the server follows at the next connect\n"
    "  upload --all      upload every job with new attachments (\"Upload All New Attachments\")\n"
    "  upload NAME...    upload the named local jobs (\"Upload Selected Attachments\")\n"
    "  delete NAME...    delete (or archive) the named local jobs (\"Delete Selected Files\")\n"
    "  purge             delete (or archive) the old finished local jobs (\"Purge Files\")\n"
    "  report KIND [--account A] [--from DATE] [--to DATE] [--stats] [--csv FILE]\n"
    "                    write a report over the local jobs, as the Reports menu does; KIND is\n"
    "                    quick, custom, tat-trans-summary, tat-trans-detail, tat-dict-summary,\n"
    "                    tat-dict-detail, tat-type-summary or tat-type-detail; DATE is\n"
    "                    yyyy-MM-dd; --stats adds the documents' statistics (custom);\n"
    "                    --csv writes the jobs as CSV to FILE instead; no connection"
    "Rows are tab-separated: name, Status, Type, Dictator, Transcriptionist, Size, Length.\n"
    "download prints the server names of the jobs it downloaded; status and upload print\n"
    "the new local names of the jobs they changed; delete and purge the names they removed.\n"
    "A NAME that is no job of the list the command works on (the server's for download\n"
    "and reset, the local one for the others) fails the command before any job is touched.\n"
    "DIR is a data folder whose qorv.ini holds the server settings; without --data, the\n"
    "program's own data folder. The password is the program's own (the desktop keyring, or\n"
    "qorv.ini); when none is stored it is read from $TELVANTO_FTP_PASSWORD.\n"
    "Without --yes every question of the program is refused (No or Cancel) and the command\n"
    "fails; with --yes it is answered Yes. --yes never trusts a server certificate that fails\n"
    "the checks: only one trusted with \"Always trust\" in the program is, or, for this run,\n"
    "the one whose SHA-256 fingerprint --trust-cert names (hex digits, colons optional).\n"
    "--connections N (1 to 10) holds up to N connections at once for this run, instead of\n"
    "qorv.ini's MaxConnections: the folders are listed and the jobs downloaded together.\n"
    "Messages, busy lines and log lines go to standard error. The exit code is 0 only when\n"
    "everything asked for succeeded, else 1.\n";

const QString kPasswordVariable = QStringLiteral("TELVANTO_FTP_PASSWORD");

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    QString dataDir;
    bool yes = false;
    QString trustCert;
    int connections = 0;  // 0: as the settings say
    QString command;
    QStringList args;
};

// `report KIND [--account A] [--from DATE] [--to DATE] [--stats] [--csv FILE]`.
ReportRequest ParseReport(const QStringList& args) {
    if (args.isEmpty()) throw UsageError("report takes a KIND");
    const std::optional<ReportKind> kind = ReportKindFromName(args.first());
    if (!kind) throw UsageError("unknown report: " + args.first().toStdString());
    ReportRequest r;
    r.kind = *kind;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) throw UsageError(a.toStdString() + " needs a value");
            return args[++i];
        };
        auto date = [&](bool endOfDay) {
            const QString text = value();
            const std::optional<QDateTime> d = ParseReportDate(text, endOfDay);
            if (!d) throw UsageError("not a date (yyyy-MM-dd): " + text.toStdString());
            return *d;
        };
        if (a == u"--account")
            r.criteria.account = value();
        else if (a == u"--from")
            r.criteria.after = date(false);
        else if (a == u"--to")
            r.criteria.before = date(true);
        else if (a == u"--stats")
            r.statistics = true;
        else if (a == u"--csv")
            r.csvPath = value();
        else
            throw UsageError("unknown report option: " + a.toStdString());
    }
    return r;
}

Options Parse(const QStringList& argv) {
    Options o;
    for (qsizetype i = 1; i < argv.size(); ++i) {
        const QString& a = argv[i];
        if (!o.command.isEmpty()) {
            o.args.append(a);
            continue;
        }
        auto value = [&]() -> QString {
            if (i + 1 >= argv.size()) throw UsageError(a.toStdString() + " needs a value");
            return argv[++i];
        };
        if (a == u"--help" || a == u"-h") {
            o.command = QStringLiteral("help");
            return o;
        }
        if (a == u"--data")
            o.dataDir = value();
        else if (a == u"--yes")
            o.yes = true;
        else if (a == u"--trust-cert")
            o.trustCert = value();
        else if (a == u"--connections") {
            bool ok = false;
            o.connections = value().toInt(&ok);
            if (!ok || o.connections < 1 || o.connections > 10)
                throw UsageError("--connections takes a number from 1 to 10");
        } else if (a.startsWith(u"--"))
            throw UsageError("unknown option: " + a.toStdString());
        else
            o.command = a;
    }
    if (o.command.isEmpty()) throw UsageError("COMMAND is needed");
    if (o.command == u"help" && o.args.isEmpty()) return o;
    const QString& c = o.command;
    const qsizetype n = o.args.size();
    static const QStringList kCommands = {QStringLiteral("list"),     QStringLiteral("summary"),
                                          QStringLiteral("local"),    QStringLiteral("reset"),
                                          QStringLiteral("download"), QStringLiteral("status"),
                                          QStringLiteral("upload"),   QStringLiteral("delete"),
                                          QStringLiteral("purge"),    QStringLiteral("report")};
    if (!kCommands.contains(c)) throw UsageError("unknown command: " + c.toStdString());
    if ((c == u"list" || c == u"summary" || c == u"local" || c == u"purge") && n != 0)
        throw UsageError(c.toStdString() + " takes no arguments");
    if (c == u"reset" && n != 1) throw UsageError("reset takes one NAME");
    if (c == u"download" && (n == 0 || (o.args.contains(QStringLiteral("--new")) && n != 1)))
        throw UsageError("download takes --new or one or more NAMEs");
    if (c == u"upload" && (n == 0 || (o.args.contains(QStringLiteral("--all")) && n != 1)))
        throw UsageError("upload takes --all or one or more NAMEs");
    if (c == u"status" &&
        (n < 2 || (o.args.last() != u"completed" && o.args.last() != u"downloaded")))
        throw UsageError("status takes one or more NAMEs, then completed or downloaded");
    if (c == u"delete" && n == 0) throw UsageError("delete takes one or more NAMEs");
    if (c == u"report") ParseReport(o.args);  // refuses what it cannot read
    return o;
}

void PrintOut(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// One row a line, in the list's order, with the list's own column texts.
void PrintRows(const JobListModel& list) {
    static const int kColumns[] = {0, 1, 3, 4, 5, 7, 8};  // name, Status, Type, ..., Length
    for (const JobRow& row : list.Rows()) {
        QString line;
        for (const int c : kColumns) {
            if (c != 0) line += u'\t';
            line += TerminalText(row.Text(c));
        }
        PrintOut(line + u'\n');
    }
}

// Selects exactly the rows of these names. The names no row has.
QStringList SelectByName(JobListModel& list, const QStringList& names) {
    list.ClearSelection();
    QStringList missing;
    for (const QString& name : names) {
        bool found = false;
        for (int i = 0; i < list.Count(); ++i) {
            if (list.Row(i).caption != name) continue;
            list.SetSelected(i, true);
            found = true;
        }
        if (!found) missing.append(name);
    }
    return missing;
}

// The local names a command names; empty for the commands that name none.
QStringList LocalNames(const Options& o) {
    const QString& c = o.command;
    if (c == u"delete" || (c == u"upload" && o.args != QStringList{QStringLiteral("--all")}))
        return o.args;
    if (c == u"status") return o.args.mid(0, o.args.size() - 1);
    return {};
}

// The flag an upload gives a job: "Q" for one marked for or sent to QA.
QChar UploadedFlag(const QString& name) {
    const QChar flag = JobFileName(name).Flag();
    return flag == u'M' || flag == u'Q' ? u'Q' : u'U';
}

// The last path the shell was asked to open: the report just written.
class ReportShell : public ConsoleShell {
public:
    bool OpenPath(const QString& pathOrUrl) override {
        opened = pathOrUrl;
        return ConsoleShell::OpenPath(pathOrUrl);
    }
    QString opened;
};

class Tool {
public:
    explicit Tool(const Options& o) : m_options(o), m_dialogs(o.yes, o.trustCert) {
        m_state.AttachViews(m_main, m_busy, m_progress, m_dialogs);
        m_state.Transfer().SetSecretStore(&m_secrets);
        // The last step of every connect, as the window sets it.
        m_state.connect.syncAndSummarize = [](WorkflowContext& ctx) { SyncAndSummarize(ctx); };
        QObject::connect(&m_quit, &QuitSignals::QuitRequested, [this] {
            m_interrupted = true;
            m_busy.Quit();
            m_progress.Quit();
            m_state.Transfer().RequestQuit();
        });
    }

    // What went wrong; empty when the command did all it was asked.
    QStringList Run() {
        if (!Start()) return m_failures;
        if (m_options.command == u"local") {
            PrintRows(m_state.local);
            return m_failures;
        }
        // Every local job named must be there before anything is done.
        const QStringList missing = SelectByName(m_state.local, LocalNames(m_options));
        if (!missing.isEmpty()) {
            for (const QString& name : missing)
                Fail(QStringLiteral("not a local job: ") + TerminalText(name));
            return m_failures;
        }
        if (m_options.command == u"report") {
            m_dialogs.Reset();
            Report();
            m_failures = m_dialogs.Problems() + m_failures;
            return m_failures;
        }
        if (m_options.command == u"status") {
            // A local change: the server follows at the next connect.
            m_dialogs.Reset();
            ChangeStatus();
            m_failures = m_dialogs.Problems() + m_failures;
            return m_failures;
        }
        if (!Connect()) return m_failures;
        m_dialogs.Reset();
        RunRemoteCommand();
        // What the user was asked or warned of comes first: it is the cause.
        m_failures = m_dialogs.Problems() + m_failures;
        if (m_interrupted) m_failures.append(QStringLiteral("interrupted"));
        // A server that will not say goodbye has not spoiled the work.
        SetConnection(m_ctx, m_state.connect, false);
        return m_failures;
    }

private:
    // The start-up of the program: data folder, settings, local jobs.
    bool Start() {
        QString programDir = QCoreApplication::applicationDirPath();
        QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!m_options.dataDir.isEmpty()) {
            const QFileInfo dir(m_options.dataDir);
            if (!dir.isDir()) return Fail(QStringLiteral("no such folder: ") + m_options.dataDir);
            // The folder named here serves this run only: a store of its own
            // leaves the user's stored data folder as it is, and without a data
            // home no default folder is made when this one cannot be entered.
            m_storeDir = std::make_unique<QTemporaryDir>();
            if (!m_storeDir->isValid())
                return Fail(QStringLiteral("no temporary folder: ") + m_storeDir->errorString());
            m_store =
                std::make_unique<PerUserStore>(m_storeDir->filePath(QStringLiteral("store.ini")));
            m_store->WriteString(QStringLiteral("Settings"), QStringLiteral("AppDataDir"),
                                 dir.absoluteFilePath());
            dataHome.clear();
        } else {
            m_store = std::make_unique<PerUserStore>();
        }
        StartupContext startup{{*m_store, programDir, dataHome},
                               m_state.settings,
                               m_state.local,
                               m_state.users,
                               m_main,
                               m_busy,
                               m_dialogs};
        // The passwords live where the program keeps them.
        startup.secrets = &m_secrets;
        startup.log = &m_state.Log();
        // Old files go to the archive at every start, the tool's as the window's.
        startup.archiveOldFiles = [](const AppSettings& s) {
            ArchiveOldFiles(s, QDateTime::currentDateTime());
        };
        if (!RunStartup(startup)) return Fail(QStringLiteral("no data folder to work in"));
        m_state.remote.SetSortState(m_state.settings.CurSort2, m_state.settings.Ascending2 != 0);
        PrintError(QStringLiteral("Data folder: ") + m_state.settings.DataFolder);
        return true;
    }

    // The same reports as the window's, over every local job the criteria take.
    void Report() {
        const ReportRequest request = ParseReport(m_options.args);
        DesktopWordProcessor words(m_shell, {});
        ReportEnv env{m_state.local, m_state.Rules(),
                      m_main,        m_busy,
                      m_dialogs,     m_shell,
                      &words,        [this](const QString& line) { m_state.Log().LogLine(line); }};
        QString written;
        if (!WriteNamedReport(request, env, &written)) {
            Fail(QStringLiteral("no report written"));
            return;
        }
        PrintOut(TerminalText(QFileInfo(written).absoluteFilePath()) + u'\n');
    }

    bool Connect() {
        if (!QFileInfo::exists(AppSettings::FileName()))
            return Fail(QStringLiteral("no server settings: the data folder holds no qorv.ini"));
        // Only the password travels outside the settings file, and only into
        // this run's settings: nothing writes it back.
        const std::optional<QString> stored =
            IniProfile(AppSettings::FileName())
                .Find(AppSettings::Section(), SettingKeyName(&AppSettings::Password));
        const bool inKeyring =
            m_secrets.Usable() &&
            m_secrets.Read(m_state.settings.DataFolder, SettingKeyName(&AppSettings::Password))
                    .status == SecretStatus::Ok;
        if ((!stored || stored->isEmpty()) && !inKeyring) {
            const QString password = qEnvironmentVariable(kPasswordVariable.toLatin1().constData());
            if (password.isEmpty())
                return Fail(QStringLiteral("no password: qorv.ini stores none and $") +
                            kPasswordVariable + QStringLiteral(" is not set"));
            m_state.settings.Password = password;
        }
        if (m_options.connections > 0) m_state.settings.MaxConnections = m_options.connections;
        const ConnectOutcome outcome = SetConnection(m_ctx, m_state.connect, true);
        if (outcome == ConnectOutcome::Connected && !m_interrupted) return true;
        m_failures = m_dialogs.Problems() + m_failures;
        return Fail(m_interrupted
                        ? QStringLiteral("interrupted")
                        : QStringLiteral("could not connect to ") + m_state.settings.Host);
    }

    void RunRemoteCommand() {
        const QString& c = m_options.command;
        if (c == u"list") {
            PrintRows(m_state.remote);
        } else if (c == u"download") {
            Download();
        } else if (c == u"upload") {
            Upload();
        } else if (c == u"delete") {
            Delete();
        } else if (c == u"purge") {
            Purge();
        } else if (c == u"reset") {
            const QStringList missing = SelectByName(m_state.remote, m_options.args);
            if (!missing.isEmpty()) {
                Fail(QStringLiteral("not on the server: ") + TerminalText(missing.first()));
                return;
            }
            if (!ResetJobToNew(m_ctx))
                Fail(QStringLiteral("not reset: ") + TerminalText(m_options.args.first()));
        } else if (c == u"summary") {
            if (!WriteSummaryReport(m_ctx, StatusSummaryOf(m_state), SummaryTab::Status)) {
                Fail(QStringLiteral("the summary could not be written"));
                return;
            }
            QFile report(m_shell.opened);
            if (!report.open(QIODevice::ReadOnly)) {
                Fail(QStringLiteral("cannot read ") + m_shell.opened);
                return;
            }
            QString text = QString::fromUtf8(report.readAll());
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            PrintOut(TerminalText(text, true));
        }
    }

    void Download() {
        DownloadOutcome done;
        const bool allNew = m_options.args == QStringList{QStringLiteral("--new")};
        if (allNew) {
            done = DownloadNewFiles(m_ctx);
        } else {
            // Every name must be on the server before anything is claimed.
            const QStringList missing = SelectByName(m_state.remote, m_options.args);
            if (!missing.isEmpty()) {
                for (const QString& name : missing)
                    Fail(QStringLiteral("not on the server: ") + TerminalText(name));
                return;
            }
            done = DownloadSelectedFiles(m_ctx);
        }
        for (const QString& name : done.downloaded) PrintOut(TerminalText(name) + u'\n');
        if (allNew) {
            if (done.downloaded.size() < done.batchSize)
                Fail(QStringLiteral("%1 of %2 new jobs downloaded")
                         .arg(done.downloaded.size())
                         .arg(done.batchSize));
            return;
        }
        for (const QString& name : m_options.args)
            if (!done.downloaded.contains(name))
                Fail(QStringLiteral("not downloaded: ") + TerminalText(name));
    }

    // "Change Status To": the named rows, renamed to the flag and the user's
    // transcriptionist ID, as the window's command does. A row is renamed in
    // place only when its file was: a job changed is one whose old name is
    // gone and whose new name is there (a file of the new name that was
    // there before blocks the rename and is no sign of it).
    void ChangeStatus() {
        const QStringList names = LocalNames(m_options);
        const bool completed = m_options.args.last() == u"completed";
        SelectByName(m_state.local, names);
        ChangeStatusTo(m_ctx,
                       completed ? QStringLiteral("Co&mpleted") : QStringLiteral("Downloade&d"));
        const QString id = AppSettings::FormatTransID(m_state.settings.TransID);
        for (const QString& name : names) {
            const QString now = WithTransID(WithFlag(name, completed ? u'C' : u'D'), id);
            const bool renamed = now == name || m_state.local.FindCaption(name) < 0;
            if (renamed && m_state.local.FindCaption(now) >= 0)
                PrintOut(TerminalText(now) + u'\n');
            else
                Fail(QStringLiteral("status not changed: ") + TerminalText(name));
        }
    }

    // A job counts as uploaded when the batch finished it (every file it had
    // confirmed by the server) and it carries its uploaded flag afterwards:
    // a job with nothing to send keeps its flag.
    void Upload() {
        UploadOutcome done;
        const bool all = m_options.args == QStringList{QStringLiteral("--all")};
        if (all) {
            done = UploadAllFiles(m_ctx);
        } else {
            SelectByName(m_state.local, m_options.args);
            done = UploadSelectedFiles(m_ctx);
        }
        for (const QString& name : done.finished) {
            const QString now = WithFlag(name, UploadedFlag(name));
            // Sent, but the server still shows the job as before.
            if (done.serverNotFollowed.contains(name))
                Fail(QStringLiteral("status not changed on the server: ") + TerminalText(now));
            else if (m_state.local.FindCaption(now) >= 0)
                PrintOut(TerminalText(now) + u'\n');
            else
                Fail(QStringLiteral("nothing to upload: ") + TerminalText(name));
        }
        if (all) {
            if (done.finished.size() < done.batchSize)
                Fail(QStringLiteral("%1 of %2 jobs uploaded")
                         .arg(done.finished.size())
                         .arg(done.batchSize));
            return;
        }
        for (const QString& name : m_options.args)
            if (!done.finished.contains(name))
                Fail(QStringLiteral("not uploaded: ") + TerminalText(name));
    }

    void Delete() {
        SelectByName(m_state.local, m_options.args);
        const bool complete = DeleteSelectedFiles(m_ctx);
        bool allGone = true;
        for (const QString& name : m_options.args) {
            if (m_state.local.FindCaption(name) < 0) {
                PrintOut(TerminalText(name) + u'\n');
                continue;
            }
            allGone = false;
            Fail(QStringLiteral("not deleted: ") + TerminalText(name));
        }
        // The jobs went, but a file of one stayed (the log names it).
        if (allGone && !complete) Fail(QStringLiteral("not every file of the jobs was removed"));
    }

    void Purge() {
        QStringList before;
        for (const JobRow& row : m_state.local.Rows()) before.append(row.caption);
        const bool complete = PurgeFiles(m_ctx);
        // The list is read again from the disk afterwards.
        for (const QString& name : before)
            if (m_state.local.FindCaption(name) < 0) PrintOut(TerminalText(name) + u'\n');
        if (!complete) Fail(QStringLiteral("not every old finished job was purged"));
    }

    bool Fail(const QString& why) {
        m_failures.append(why);
        return false;
    }

    const Options& m_options;
    ConsoleMainView m_main;
    ConsoleBusyView m_busy;
    ConsoleProgressView m_progress;
    ConsoleDialogs m_dialogs;
    ReportShell m_shell;
    AppState m_state;
    WorkflowContext m_ctx{m_state, m_main, m_busy, m_progress, m_dialogs, m_shell};
    std::unique_ptr<QTemporaryDir> m_storeDir;
    std::unique_ptr<PerUserStore> m_store;
    KeyringSecretStore m_secrets;
    QuitSignals m_quit;
    bool m_interrupted = false;
    QStringList m_failures;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orrindel"));
    QCoreApplication::setApplicationName(QStringLiteral("Telvanto Transcriptionist"));
    Options options;
    try {
        options = Parse(QCoreApplication::arguments());
    } catch (const UsageError& e) {
        std::fprintf(stderr, "telvanto-jobs: %s\n%s", e.what(), kUsage);
        return 1;
    }
    if (options.command == u"help" && options.args.isEmpty()) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        Tool tool(options);
        const QStringList failures = tool.Run();
        for (const QString& f : failures) PrintError(QStringLiteral("telvanto-jobs: ") + f);
        return failures.isEmpty() ? 0 : 1;
    } catch (const std::exception& e) {
        PrintError(QStringLiteral("telvanto-jobs: ") + QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
