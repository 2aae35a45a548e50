#pragma once

#include "workflow/status_summary.h"
#include "workflow/workflow_context.h"

#include <QWidget>

#include <array>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTreeWidget;

namespace telvanto {

// "Status Summary": the server's jobs grouped five ways, one tab each. A thin
// window over the summary: it shows what the last synchronisation computed
// and hands every command to the logic.
class TfrmStatus : public QWidget {
    Q_OBJECT
public:
    TfrmStatus(WorkflowContext ctx, StatusSummary& summary, QWidget* parent = nullptr);
    ~TfrmStatus() override;

protected:
    // Wholly on the screen, centred the first time.
    void showEvent(QShowEvent* event) override;

public:
    QTabWidget* PageControl1;
    // ListView1 .. ListView5: Status, Job Type, Dictator, Transcriptionist, Location.
    std::array<QTreeWidget*, kSummaryTabCount> ListViews{};
    std::array<QLabel*, 3> StatusBar1{};
    QAction* btnSummaryReport;
    QAction* btnDetailReport;
    QAction* btnHelp;
    QAction* btnClose;

    SummaryTab CurrentTab() const;
    // The selected group of a tab, -1 for none.
    int SelectedRow(SummaryTab tab) const;
    // Shows the summary's figures again.
    void Refresh();

public slots:
    void btnSummaryReportClick();
    void btnDetailReportClick();
    void btnHelpClick();
    void btnCloseClick();

private:
    bool m_placed = false;
    void ListViewDblClick(SummaryTab tab);
    void ListView1ColumnClick(SummaryTab tab, int column);
    void FillList(SummaryTab tab);

    WorkflowContext m_ctx;
    StatusSummary& m_summary;
    QMenu* m_popup;
};

}  // namespace telvanto
