#pragma once

#include <memory>

#include "shared/number_field.h"
#include "shared/page_scaffold.h"
#include "features/missions/bien_selection.h"
#include "features/missions/mission_navigation.h"

class ProviderScope;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Chooses the property of a mission among its client's, the diagnostics to do
// there and its price, proposed from the tariffs. "Valider" stores the choice;
// the back arrow drops it.
class BienSelectorScreen : public PageScaffold {
  Q_OBJECT
 public:
  BienSelectorScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, const QString& missionId,
                     const QString& clientId, QWidget* parent = nullptr);

  const BienSelection& selection() const { return selection_; }
  QLineEdit* searchField() const { return search_; }
  QLineEdit* priceField() const { return price_->lineEdit(); }
  QPushButton* validateButton() const { return validate_; }
  QPushButton* chip(const QString& label) const;
  QList<QWidget*> tiles() const;
  QLabel* countLabel() const { return count_; }

  void validate();

 private:
  void rebuild();
  QList<TarifMap> clientTarifs() const;
  QList<TarifMap> globalTarifs() const;

  ProviderScope& scope_;
  std::shared_ptr<MissionNavigation> nav_;
  QString missionId_;
  QString clientId_;
  BienSelection selection_;
  QLineEdit* search_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QLabel* count_ = nullptr;
  QWidget* diagnostics_ = nullptr;
  QLabel* tarifsClient_ = nullptr;
  QList<QPushButton*> chips_;
  NumberField* price_ = nullptr;
  QPushButton* validate_ = nullptr;
  QLabel* error_ = nullptr;
};
