#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "shared/page_scaffold.h"
#include "services/providers.h"

class ListTileModel;
class QLabel;
class UnreadableRowsBanner;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class RefreshWhenShown;

// The clients list: a search field, the type chips, one card per client and the
// buttons to synchronise, import and create clients. The search text and the
// chosen type live in their providers, so they survive leaving the screen. A
// keystroke only asks the repository which ids its search keeps: the clients
// themselves are decoded once per change of the table.
class ClientsScreen : public PageScaffold {
  Q_OBJECT
 public:
  explicit ClientsScreen(ProviderScope& scope, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QPushButton* chip(const QString& value) const { return chips_.value(value); }
  QListView* list() const { return list_; }
  ListTileModel* model() const { return model_; }
  // The clients shown, in list order, with the fields the list shows.
  const std::vector<RowMap<Client>::Ptr>& shown() const { return shown_; }
  QWidget* emptyState() const;
  QLabel* errorLabel() const { return error_; }
  QPushButton* syncButton() const { return sync_; }
  QPushButton* importButton() const { return import_; }
  QPushButton* newButton() const { return new_; }

  // A first visit over more clients than this shows the first ones at once and reads
  // every client off the window's thread.
  static int firstRows() { return firstRowCount_; }
  static void setFirstRows(int rows) { firstRowCount_ = rows; }
  // Whether every client is still being read.
  bool isReadingAll() const { return !clients_; }

 Q_SIGNALS:
  void navigate(const QString& location);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The first rows' clients read here and every client on a worker; false when the list
  // is short, and the clients are read here.
  bool readInBackground();
  void followClients(std::shared_ptr<LiveQuery<RowMap<Client>>> clients);
  void followCounts();
  void refresh();
  // Shows the clients written in their rows; false when the list must be made anew.
  bool patchWritten(const RowMap<Client>& from, const QStringList& ids, const QSet<QString>& written,
                    QList<int>& changed);
  void noteWrites();
  void openClient(int row);

  ProviderScope& scope_;
  std::shared_ptr<LiveQuery<RowMap<Client>>> clients_;  // every live client, the fields shown; none while read aside
  RowMap<Client> firstClients_;  // those of the first rows, while every client is read aside
  std::unique_ptr<LiveQuery<QStringList>> ids_;                  // those the search keeps, in list order
  std::shared_ptr<LiveQuery<QHash<QString, int>>> counts_;  // none while read aside
  QHash<QString, int> firstCounts_;  // the first rows' clients', while every count is read aside
  std::shared_ptr<TextNotifier> searchText_;
  std::shared_ptr<TextNotifier> typeFilter_;
  std::vector<RowMap<Client>::Ptr> shown_;
  // What the rows shown were made from: ids, type and counts are shared while unchanged.
  QStringList idsShown_;
  QString filterShown_;
  QHash<QString, int> countsShown_;
  QString themeShown_;
  // The clients written since last shown; all of them after a full read.
  QSet<QString> written_;
  bool allWritten_ = true;
  QLineEdit* search_;
  QHash<QString, QPushButton*> chips_;
  QStackedWidget* states_;
  QListView* list_;
  ListTileModel* model_;
  QWidget* emptyHolder_;
  QLabel* error_;
  UnreadableRowsBanner* unreadable_;
  QPushButton* sync_;
  QPushButton* import_;
  QPushButton* new_;
  // Hidden under a client's sheet, the list neither searches again nor lays itself out
  // at each write: once when shown again.
  RefreshWhenShown* refresh_;
  static inline int firstRowCount_ = 40;
};
