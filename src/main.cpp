// Telvanto Transcriptionist: one instance per user, the main window, and the
// event loop.
//
//   telvanto [--connect] [--screenshot FILE]
//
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
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <exception>

using namespace telvanto;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orrindel"));
    QApplication::setApplicationName(QStringLiteral("Telvanto Transcriptionist"));
    // The desktop links the window to its launcher and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.orrindel.Telvanto"));
    QApplication::setApplicationVersion(QStringLiteral(TELVANTO_VERSION));
    QApplication::setApplicationDisplayName(QStringLiteral("Telvanto Transcriptionist"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save a picture of the window and quit."),
                                  QStringLiteral("file"));
    parser.addOption(screenshot);
    QCommandLineOption connectAtStart(QStringLiteral("connect"),
                                      QStringLiteral("Connect to the configured server at start."));
    parser.addOption(connectAtStart);
    parser.process(app);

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
