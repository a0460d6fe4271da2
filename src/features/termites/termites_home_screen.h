#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <utility>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"
#include "features/termites/termites_repository.h"
#include "shared/keyed_widgets.h"

class DescriptifRepository;
class MicTextField;
class NumberField;
class QComboBox;
class QPushButton;
class SwitchTile;

// The termite survey of a mission: the infestation banner, the general data of the
// visit, the rooms and outdoor zones with their findings, the parts not visited and the
// other observations. It follows the dossier in place: its content is made once (again
// when the theme changes); a write sets the answers and texts that changed, and a room,
// zone or part not visited gets a new card only when what its card shows changed; a
// field being typed in is left alone. A write of findings, general data or parts not
// visited reads only what those show (the building tree is read again when written).
class TermitesHomeScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Termites — NF P 03-201";
  static constexpr const char* kAucunDescriptif =
      "Aucun descriptif à importer — renseignez le descriptif du bien (module Mesurage).";

  TermitesHomeScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);
  ~TermitesHomeScreen() override;

  void importDescriptif();
  // Asks for a part not visited and its justification.
  void addNonVisitee();

 private:
  void build() override;
  bool patch(const TableChanges& changes) override;
  bool concerns(const TableChanges& changes) const override;
  // The page's content without values.
  void makeContent(QVBoxLayout* col);
  // A text of the survey row, stored as it is typed.
  MicTextField* textField(const QString& label, const QString& hint, int lines, const QString& column);
  // The general data and other observations as stored.
  void showDiag(const QVariantMap& diag);
  // The infestation banner, the rooms of the building tree (as last read) and the
  // outdoor zones with their findings.
  void showFindings(const TermitesRepository::PlaceCounts& counts);
  void showParts(const QList<QVariantMap>& nonVisitees);
  QWidget* nonVisiteeCard(const QVariantMap& part);
  // A general data answer written; tell: it is shown here already, the other screens follow.
  void writeDiag(const ColumnValues& values, bool tell);
  // Opens the findings of a room or zone; the page follows what they wrote when they close.
  void open(const QString& subPath);

  InPlaceContent content_;
  // The widgets that show values; all die with the content.
  std::unique_ptr<KeyedWidgets> banner_;
  QPushButton* date_ = nullptr;
  NumberField* temps_ = nullptr;
  QComboBox* arrete_ = nullptr;
  QWidget* referenceHolder_ = nullptr;
  std::unique_ptr<KeyedWidgets> reference_;
  SwitchTile* presence_ = nullptr;
  QList<std::pair<MicTextField*, QString>> texts_;  // each field and its column
  std::unique_ptr<KeyedWidgets> rooms_;
  std::unique_ptr<KeyedWidgets> zones_;
  QWidget* partsHolder_ = nullptr;
  std::unique_ptr<KeyedWidgets> parts_;
  // The building tree's levels, each with its title and its rooms (id, name), in order.
  struct Level {
    QString id;
    QString title;
    QList<std::pair<QString, QString>> pieces;
  };
  QList<Level> levels_;
  // What each finding counts for, as last read: a write of findings reads only those it names.
  QHash<QString, TermitesRepository::Tally> tallies_;
  bool noBuilding_ = false;
  // The reference text shown for the means of investigation until the survey has its own.
  QString moyensDefaut_;
};
