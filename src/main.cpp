// Telvanto Transcriptionist: one instance per user, the main window, and the
// event loop.
//
//   telvanto [--connect] [--screenshot FILE] | --help | --version
//
// --help and --version answer on the terminal without starting the windows,
// so they work where there is no display.
// --connect connects to the configured server once the window has started,
// as the Connect button does (a certificate question is asked as usual).
// --screenshot saves a picture of the window once it has started (and, with
// --connect, once the connect has finished), and quits.
#include "app/quit_signals.h"
#include "app/secret_store.h"
#include "platform/per_user_store.h"
#include "ui/main_window.h"
#include "ui/qt_services.h"
#include "ui/single_instance.h"
#include "workflow/app_state.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <exception>

using namespace telvanto;

namespace {

// The command line, described once for the answer without a display and for
// the window's start.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Save a picture of the window and quit."),
                                  QStringLiteral("file")};
    QCommandLineOption connectAtStart{QStringLiteral("connect"),
                                      QStringLiteral("Connect to the configured server at start.")};
    CommandLine() {
        parser.setApplicationDescription(
            QStringLiteral("Telvanto Transcriptionist: fetches dictation jobs from a clinic's\n"
                           "FTP or FTPS server, plays them and sends the documents back."));
        parser.addOption(screenshot);
        parser.addOption(connectAtStart);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Orrindel"));
    QCoreApplication::setApplicationName(QStringLiteral("Telvanto Transcriptionist"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELVANTO_VERSION));

    CommandLine commandLine;
    QCommandLineParser& parser = commandLine.parser;
    {
        // --help, --version and a wrong option are answered on the terminal
        // before the windows start: they need no display.
        QStringList args;
        for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        const bool understood = parser.parse(args);
        if (!understood || parser.isSet(commandLine.help) || parser.isSet(commandLine.version) ||
            args.contains(QStringLiteral("--help-all"))) {
            QCoreApplication console(argc, argv);
            parser.process(console);  // prints the answer and ends the program
            return 0;
        }
    }

    QApplication app(argc, argv);
    // The desktop links the window to its launcher and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.orrindel.Telvanto"));
    QApplication::setApplicationDisplayName(QStringLiteral("Telvanto Transcriptionist"));
    parser.process(app);
    const QCommandLineOption& screenshot = commandLine.screenshot;
    const QCommandLineOption& connectAtStart = commandLine.connectAtStart;

    SingleInstance instance(SingleInstance::DefaultName());
    if (!parser.isSet(screenshot)) {
        // A running instance comes to the front instead of a second one.
        if (instance.AskRunningInstance()) return 0;
        instance.Listen();
    }

    try {
        // The application's state outlives the window that shows it.
        AppState state;
        QtDialogs dialogs;
        QtShell shell;
        PerUserStore store;
        KeyringSecretStore secrets;
        TfrmMainForm::Services services{
            &dialogs,
            &shell,
            &store,
            QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            &secrets};
        TfrmMainForm window(state, services);
        dialogs.SetParent(&window);
        shell.SetParent(&window);
        QObject::connect(&instance, &SingleInstance::RaiseRequested, &window,
                         &TfrmMainForm::RestoreAndRaise);
        // SIGTERM and SIGINT close the program the normal way, shutdown steps included.
        QuitSignals quitSignals;
        QObject::connect(&quitSignals, &QuitSignals::QuitRequested, &window,
                         &TfrmMainForm::QuitRequested);
        window.show();
        // The connect runs inside the timer's call and returns once it has
        // finished (its waits pump events), so a picture taken after it shows
        // the connected window, never a half-filled list.
        auto connectNow = [&window] {
            if (window.StartupDone() && window.isVisible())
                window.Action(QStringLiteral("ConnectButton"))->trigger();
        };
        if (parser.isSet(screenshot)) {
            const QString file = parser.value(screenshot);
            const bool connectFirst = parser.isSet(connectAtStart);
            QTimer::singleShot(1500, &window, [&window, file, connectFirst, connectNow] {
                if (connectFirst) connectNow();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != &window && w->isVisible() && w->inherits("QDialog"))
                        w->hide();  // the tips window
                // Layouts follow the last texts on the next pass of the loop.
                QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                window.grab().save(file);
                QApplication::exit(0);
            });
        } else if (parser.isSet(connectAtStart)) {
            QTimer::singleShot(0, &window, connectNow);
        }
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Telvanto"),
                              QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
