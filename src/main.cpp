// Telvanto Transcriptionist: one instance per user, the main window, and the
// event loop.
//
//   telvanto [--screenshot FILE]
//
// --screenshot saves a picture of the window once it has started, and quits.
#include "platform/per_user_store.h"
#include "ui/main_window.h"
#include "ui/qt_services.h"
#include "app/quit_signals.h"
#include "ui/single_instance.h"
#include "workflow/app_state.h"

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
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setApplicationDisplayName(QStringLiteral("Telvanto Transcriptionist"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save a picture of the window and quit."),
                                  QStringLiteral("file"));
    parser.addOption(screenshot);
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
        TfrmMainForm::Services services{&dialogs, &shell, &store, QCoreApplication::applicationDirPath(),
                                        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
        TfrmMainForm window(state, services);
        dialogs.SetParent(&window);
        QObject::connect(&instance, &SingleInstance::RaiseRequested, &window, &TfrmMainForm::RestoreAndRaise);
        // SIGTERM and SIGINT close the program the normal way, shutdown steps included.
        QuitSignals quitSignals;
        QObject::connect(&quitSignals, &QuitSignals::QuitRequested, &window, &TfrmMainForm::QuitRequested);
        window.show();
        if (parser.isSet(screenshot)) {
            const QString file = parser.value(screenshot);
            QTimer::singleShot(1500, &window, [&window, file] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != &window && w->isVisible() && w->inherits("QDialog")) w->hide();  // the tips window
                window.grab().save(file);
                QApplication::exit(0);
            });
        }
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Telvanto"), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
