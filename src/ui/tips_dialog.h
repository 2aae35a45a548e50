#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

namespace telvanto {

// "Telvanto Client Tips", shown at start while ShowTips says so.
class TfrmTips : public QDialog {
    Q_OBJECT
public:
    // `showTips` is the current setting; Continue writes the box's state to `iniPath`.
    TfrmTips(int showTips, QString iniPath, QString webAddress, QWidget* parent);
    QCheckBox* chkShowTips;
    QLabel* lblLink;

private slots:
    void btnContinueClick();

private:
    QString m_iniPath;
};

}  // namespace telvanto
