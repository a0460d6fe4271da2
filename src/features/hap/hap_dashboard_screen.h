#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

#include "features/shared/dossier_page.h"
#include "shared/json.h"

// The road-coating survey of a mission: counters, mission and laboratory fields, the
// cores with their layers, and the conclusion.
class HapDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  using DatePicker = std::function<std::optional<QDate>(QWidget* parent, const QDate& initial)>;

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
  // Saves every mission field whose text changed and was not saved yet.
  void flushFields();
  QWidget* diagField(const QVariantMap& row, const QString& key, const QString& label, bool date = false,
                     int lines = 1);
  QWidget* carotteCard(const Json& carotte, int index);

  DatePicker datePicker_;
};
