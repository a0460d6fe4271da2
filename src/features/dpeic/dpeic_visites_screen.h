#pragma once

#include <QPointer>

#include <memory>

#include "features/dpeic/dpeic_repository.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"

class QLabel;
class QProgressBar;
class QPushButton;
class SectionHeader;

// The sampled dwellings of a building survey: still to visit and visited, with the progress.
// It follows its data in place: a dwelling's card is made again only when what it shows
// changed; the counts, the bar and the bottom button change their texts.
class DpeicVisitesScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Visites (BETA)";
  DpeicVisitesScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);
  ~DpeicVisitesScreen() override;

  void openLogement(const QString& logementId);

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write elsewhere reads only the dwellings it names (the building when written).
  bool patch(const TableChanges& changes) override;
  // The held building and dwellings into the page.
  void showHeld();
  void makeContent(QVBoxLayout* col);

  DpeicLogementsHeld held_;
  InPlaceContent content_;
  QPointer<QLabel> progression_;
  QPointer<QProgressBar> bar_;
  QPointer<SectionHeader> aVisiterHeader_;
  QPointer<SectionHeader> visitesHeader_;
  QPointer<QPushButton> terminer_;
  std::unique_ptr<KeyedWidgets> empty_;
  std::unique_ptr<KeyedWidgets> aVisiter_;
  std::unique_ptr<KeyedWidgets> visites_;
};
