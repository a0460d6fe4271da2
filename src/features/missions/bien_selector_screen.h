#pragma once

#include <memory>

#include "data/db/row_list.h"
#include "data/db/tables/biens_table.h"
#include "shared/keyed_widgets.h"
#include "shared/number_field.h"
#include "shared/page_scaffold.h"
#include "shared/shown_state.h"
#include "features/missions/bien_selection.h"
#include "features/missions/mission_navigation.h"

class EditSession;
class ProviderScope;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class RefreshWhenShown;

// Chooses the property of a mission among its client's, the diagnostics to do
// there and its price, proposed from the tariffs. "Valider" stores the choice, and so
// does every other way out once something was chosen or typed. Writes of other clients, properties or prices change
// nothing; a tile is made again only when its texts or its choice changed.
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
  // What the page shows of the database.
  struct Data {
    RowList<Bien> biens;
    QString error;
    std::optional<QString> tarifsClient;  // the client's own prices, none when the client is unknown
    QList<QVariantMap> tarifs;
    bool operator==(const Data&) const = default;
  };
  Data data() const;
  void follow();
  void rebuild();
  QWidget* tile(const Bien& b, const QStringList& parts, bool selected);
  void showDiagnostics();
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
  // The price last put in the field or typed there, as the selection keeps it.
  std::optional<QString> priceShown_;
  QPushButton* validate_ = nullptr;
  EditSession* edits_ = nullptr;
  QLabel* error_ = nullptr;
  RefreshWhenShown* refresh_ = nullptr;
  ShownState<Data> shown_;
  std::unique_ptr<KeyedWidgets> tiles_;
};
