#pragma once

#include <QString>

#include <memory>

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

// Every client's properties with a search; opens a property's sheet or a new
// property's form. The search text lives in its provider.
class BiensScreen : public PageScaffold {
  Q_OBJECT
 public:
  explicit BiensScreen(ProviderScope& scope, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QListView* list() const { return list_; }
  ListTileModel* model() const { return model_; }
  QLabel* emptyLabel() const { return empty_; }
  QPushButton* newButton() const { return new_; }

  // A first visit over more properties than this shows them at once and reads the whole
  // list off the window's thread.
  static int firstRows() { return firstRowCount_; }
  static void setFirstRows(int rows) { firstRowCount_ = rows; }
  // Whether the whole list is still being read.
  bool isReadingAll() const { return !biens_; }

 Q_SIGNALS:
  void navigate(const QString& location);

 private:
  // The first rows shown and the rest read on a worker; false when the list is short
  // or already read.
  bool readInBackground();
  void follow(std::shared_ptr<LiveList<Bien>> biens);
  void refresh();
  // The rows shown: the live list's, or the first rows while it is read.
  const RowList<Bien>& rows() const { return biens_ ? biens_->value() : firstRows_; }

  ProviderScope& scope_;
  std::shared_ptr<LiveList<Bien>> biens_;  // none while read aside
  RowList<Bien> firstRows_;
  std::shared_ptr<TextNotifier> searchText_;
  RefreshWhenShown* whenShown_ = nullptr;
  QLineEdit* search_;
  QStackedWidget* states_;
  QListView* list_;
  ListTileModel* model_;
  QLabel* empty_;
  UnreadableRowsBanner* unreadable_;
  QPushButton* new_;
  static inline int firstRowCount_ = 40;
};
