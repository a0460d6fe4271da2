#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "features/rapports/ddt.h"
#include "shared/full_screen_page.h"

class QLabel;
class QListView;
class QPushButton;
class ProgressSpinner;

// The printed reports of the sheet in the order of the DDT, each ticked or not.
class DdtEntriesModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void reset(QList<DdtEntry> entries);
  const QList<DdtEntry>& entries() const { return entries_; }
  QList<DdtEntry> selectedEntries() const;

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(entries_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Dragging a report within the list: destination is the position it is dropped
  // at, counted before it leaves its place.
  bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                int destinationChild) override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  QList<DdtEntry> entries_;
};

// What the sheet ends with once a DDT is made: what it had to leave out.
struct DdtSheetResult {
  QStringList omitted;
  QStringList whole;  // older reports that went in whole
};

// Lists the mission's printed reports to choose and order them, warns about the
// planned diagnostics not printed yet, and makes the DDT.
class DdtSheet : public FullScreenPage {
  Q_OBJECT
 public:
  using Done = std::function<void(std::optional<DdtSheetResult>)>;
  // Opens the sheet over the window of context; done gets nothing when cancelled.
  static DdtSheet* open(QWidget* context, DdtArgs args, Done done);

  DdtEntriesModel* model() const { return model_; }
  QListView* list() const { return list_; }
  bool isLoaded() const { return loaded_; }
  bool isWorking() const { return working_; }
  QStringList missing() const { return missing_; }

  void generate();
  void make(const QList<DdtEntry>& selected);

 Q_SIGNALS:
  void messageShown(const QString& text);

 protected:
  void dismiss() override { finish(std::nullopt); }

 private:
  DdtSheet(QWidget* context, DdtArgs args, Done done);
  void load();
  void showEntries();
  void setWorking(bool working);
  void updateButton();
  void message(const QString& text);
  void finish(std::optional<DdtSheetResult> result);

  DdtArgs args_;
  Done done_;
  QPointer<QWidget> context_;
  DdtEntriesModel* model_;
  QListView* list_ = nullptr;
  QWidget* content_;
  QPushButton* generate_;
  ProgressSpinner* spinner_;
  QStringList missing_;
  bool loaded_ = false;
  bool working_ = false;
  bool finished_ = false;
};
