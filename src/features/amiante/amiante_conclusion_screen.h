#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

#include "features/amiante/amiante_page.h"
#include "data/dossier/survey_table.h"
#include "shared/keyed_widgets.h"

class LocauxNonVisitesCard;
class MicTextField;
class QPushButton;
class QVBoxLayout;

// The conclusions of the asbestos survey: laboratory, perimeter, conditions, the rooms not
// visited with their reason, notes, and closing the diagnostic. Made once (again when the theme changes), it follows the
// survey in place; the field being typed in keeps its text.
class AmianteConclusionScreen : public AmiantePage {
  Q_OBJECT
 public:
  AmianteConclusionScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                          QWidget* parent = nullptr);

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // The survey's row read again only when it was written, the zones and samples (the
  // conclusion's banner) only when they were.
  bool patch(const TableChanges& changes) override;
  void showDiag(const QVariantMap& read);
  // Stores columns of the survey's row as set; one refused waits, shown, to be tried again.
  void writeDiag(const ColumnValues& values);
  // The banner from every zone and sample, read once.
  void showBanner();
  void makeContent(QVBoxLayout* col);
  void cloturer();

  InPlaceContent content_;
  // The widgets that show values; all die with the content.
  std::unique_ptr<KeyedWidgets> banner_;
  QHash<QString, QPointer<MicTextField>> fields_;
  QPushButton* cloturer_ = nullptr;
  QPointer<LocauxNonVisitesCard> nonVisites_;
};
