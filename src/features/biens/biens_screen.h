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

 Q_SIGNALS:
  void navigate(const QString& location);

 private:
  void refresh();

  std::shared_ptr<LiveList<Bien>> biens_;
  std::shared_ptr<TextNotifier> searchText_;
  QLineEdit* search_;
  QStackedWidget* states_;
  QListView* list_;
  ListTileModel* model_;
  QLabel* empty_;
  UnreadableRowsBanner* unreadable_;
  QPushButton* new_;
};
