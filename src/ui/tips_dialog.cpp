/*
 * Builds the startup tips dialog: a bold heading, fixed tip lines, a clickable web address and a
 * check box for showing the dialog again. Only the Continue button saves the box's state, as 1 or
 * 0 under Startup/ShowTips in the given INI file, before accepting; closing the dialog any other
 * way leaves the setting unchanged.
 */
#include "tips_dialog.h"

#include "platform/ini_profile.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace telvanto {

TfrmTips::TfrmTips(int showTips, QString iniPath, QString webAddress, QWidget* parent)
    : QDialog(parent), m_iniPath(std::move(iniPath)) {
    setWindowTitle(QStringLiteral("Telvanto Client Tips"));
    setObjectName(QStringLiteral("frmTips"));
    // Kept above other windows while it is open.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Did you know..."), this);
    QFont f = heading->font();
    f.setBold(true);
    // The heading is 1.3 times the label's font, e.g. 9 pt becomes 11.7 pt.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    heading->setFont(f);
    layout->addWidget(heading);
    const char* lines[] = {
        "You can download voice files and upload documents to an FTP site using Telvanto Client.",
        "You can drag and drop files from one window into another to begin file transfer.",
        "You can double-click a file in Telvanto Client to play it in the Telvanto Player.",
        "You can attach a document to any local file by right-clicking on the file and selecting "
        "\"Attach File\" "
        "from the popup menu that appears.",
        "You can change the status of a job by right-clicking on the file and selecting \"Change "
        "Status To\" from "
        "the popup menu that appears.",
        "Files can be transferred securely using 256 bit high level encryption.",
        "You can visit Orrindel's web site at",
    };
    // Each tip is its own word-wrapped label, so a long tip breaks across lines instead of
    // widening the dialog.
    for (const char* line : lines) {
        auto* l = new QLabel(QString::fromUtf8(line), this);
        l->setWordWrap(true);
        layout->addWidget(l);
    }
    // The last tip ends with "at", and this label completes it with the address as both link
    // target and text; with external links on, a click hands it to the desktop's handler.
    lblLink = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color:blue\">%1</a>").arg(webAddress), this);
    lblLink->setTextFormat(Qt::RichText);
    lblLink->setOpenExternalLinks(true);
    layout->addWidget(lblLink);
    chkShowTips = new QCheckBox(QStringLiteral("Show this window at startup"), this);
    // Only a value of exactly 1 checks the box; 0 or any other value leaves it clear.
    chkShowTips->setChecked(showTips == 1);
    layout->addWidget(chkShowTips);
    auto* cont = new QPushButton(QStringLiteral("Continue..."), this);
    cont->setDefault(true);
    layout->addWidget(cont, 0, Qt::AlignRight);
    connect(cont, &QPushButton::clicked, this, &TfrmTips::btnContinueClick);
    setMinimumWidth(460);
}

void TfrmTips::btnContinueClick() {
    IniProfile::WriteString(m_iniPath, QStringLiteral("Startup"), QStringLiteral("ShowTips"),
                            chkShowTips->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    accept();
}

}  // namespace telvanto
