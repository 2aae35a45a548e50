#pragma once

#include "jobs/job_list_model.h"
#include "platform/ui_seam.h"

#include <QIcon>
#include <QIdentityProxyModel>
#include <QListView>
#include <QStackedWidget>
#include <QTreeView>

namespace telvanto {

// The pictures of the job lists: status icons 0-4, attachment indicators
// 0-7, header arrows 5 (ascending) and 6 (descending).
QIcon StatusIcon(int index);
QIcon StateIcon(int index);
QIcon HeaderArrow(int image);

// Shows the model's image indices as icons.
class JobIconProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    JobIconProxy(JobListId id, QObject* parent) : QIdentityProxyModel(parent), m_id(id) {}
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                         const QModelIndex&) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) override;
    static QString MimeType() { return QStringLiteral("application/x-telvanto-job-rows"); }

signals:
    // Rows of the other list were dropped here.
    void DroppedFromOther();

private:
    JobListId m_id;
};

// One job list with its report (table) and list (names only) views, whose
// selection follows the model's.
class JobListView : public QStackedWidget {
    Q_OBJECT
public:
    JobListView(JobListModel& model, JobListId id, QWidget* parent);
    JobListModel& Model() { return m_model; }
    QTreeView* Report() { return m_report; }
    QListView* List() { return m_list; }
    void SetReportStyle(bool report);
    bool ReportStyle() const { return currentWidget() == m_report; }
    JobIconProxy* Proxy() { return m_proxy; }
    // Brings the model's selection into the views.
    void SyncFromModel();

signals:
    // The user changed the selection (click, keys, a click on the empty area).
    void SelectionEdited();
    void Clicked();
    void HeaderClicked(int column);
    void ContextMenuAt(const QPoint& global);
    void Activated();

private:
    void SyncToModel();
    JobListModel& m_model;
    JobIconProxy* m_proxy;
    QTreeView* m_report;
    QListView* m_list;
    bool m_syncing = false;
};

}  // namespace telvanto
