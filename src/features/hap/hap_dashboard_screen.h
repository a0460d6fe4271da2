#pragma once

#include <QDate>
#include <QString>

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"
#include "shared/json.h"

class QLabel;
class QVBoxLayout;
class SectionHeader;
class StatCard;

// The road-coating survey of a mission: counters, mission and laboratory fields, the
// cores with their layers, and the conclusion. The page is made once and follows the
// dossier in place: counters and fields show what is stored (a field being typed in is
// left as it is), a core's card is made again only when that core changed.
class HapDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  using DatePicker = std::function<void(QWidget* parent, const QDate& initial, std::function<void(const QDate&)> picked)>;

  HapDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);
  ~HapDashboardScreen() override;

  // The calendar of the date fields (a French calendar dialog unless replaced).
  void setDatePicker(DatePicker picker) { datePicker_ = std::move(picker); }

  // Appends a new core, stores it and opens it.
  void ajouterCarotte();
  // Opens the edit sheet of the core at that position.
  void openCarotte(int index);

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // The survey's row read once; the cores parsed and their cards placed only when their
  // column changed.
  bool patch(const TableChanges& changes) override;
  // The row as stored, shown in the page there is.
  void showRow(const QVariantMap& row);
  // This page's own write, shown from one read of the row; the other screens are told.
  void showOwnWrite();
  void makePage(QVBoxLayout* column, const QVariantMap& row);
  // Saves every mission field whose text changed and was not saved yet.
  void flushFields();
  QWidget* diagField(const QVariantMap& row, const QString& key, const QString& label, bool date = false,
                     int lines = 1);
  QWidget* carotteCard(const Json& carotte, const QString& key);

  DatePicker datePicker_;
  InPlaceContent content_;
  QLabel* norme_ = nullptr;
  QWidget* dateAConfirmer_ = nullptr;  // a stored visit date to confirm
  QList<StatCard*> stats_;
  SectionHeader* carottesHeader_ = nullptr;
  QWidget* empty_ = nullptr;
  std::unique_ptr<KeyedWidgets> cards_;
  // The cores' keys in their stored order: a card finds its core's place by its key.
  QStringList keys_;
  // The cores' stored text the cards show; none before they are shown in a new page.
  std::optional<QVariant> carottesShown_;
  // Gone as soon as this screen is: a sheet stored while its page is destroyed must not call it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
