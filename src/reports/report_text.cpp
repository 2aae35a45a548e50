#include "report_text.h"

#include "app/data_folder.h"

#include <QFile>

namespace telvanto {

QString FixedField(const QString& text, int width, bool left) {
    const QString cut = text.left(width);
    return left ? cut.leftJustified(width, u' ') : cut.rightJustified(width, u' ');
}

QString Rule(int count, char c) {
    return QString(count, QLatin1Char(c)) + QStringLiteral("\r\n");
}

QString WriteAndOpenReport(const QString& name, const QString& text, const QString& errorCaption,
                           Dialogs& dialogs, Shell& shell) {
    const QString path = DataFile(name);
    QFile file;
    const QByteArray bytes = text.toUtf8();
    bool ok = OpenScratchForWrite(file, path);
    if (ok) {
        ok = file.write(bytes) == bytes.size();
        file.close();
        ok = ok && file.error() == QFileDevice::NoError;
    }
    if (!ok) {
        dialogs.Message(QStringLiteral("Error opening file"), errorCaption, MsgIcon::None,
                        MsgButtons::Ok);
        return {};
    }
    shell.OpenPath(path);
    return path;
}

}  // namespace telvanto
