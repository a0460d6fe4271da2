#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

#include "data/db/sqlite_db.h"
#include "data/dossier/survey_table.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"
#include "shared/number_field.h"

class DpeicLogementsTable;
class FilterChips;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class SectionHeader;

// The first screen of a building survey: the building's address, lot number, figures and
// floor types, its dwellings (typed in or imported from a workbook) with their storey position.
// Every change is stored at once through the page's edits. The page follows its data in place: made once, then
// each field set from the stored values unless it is being typed in, one row added or
// removed per dwelling added or removed.
class DpeicCreationScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "DPE Immeuble (BETA)";
  static constexpr const char* kAucunLogement =
      "Aucun logement. Tape « Excel » pour importer une liste, ou « Ajouter » pour saisir manuellement.\n"
      "Colonnes attendues : N° lot, N° porte, Étage, Typologie, Surface.";

  DpeicCreationScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  void ajouterLogement();
  // Asks for a workbook and appends its dwellings.
  void importExcel();
  void suivant();
  // The deleted dwellings, which can be brought back.
  void openTrash();

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write elsewhere reads only the dwellings it names (the building when written).
  bool patch(const TableChanges& changes) override;
  void wroteHere(const TableChanges& changes) override { held_.note(changes); }
  // The held building and dwellings shown in place.
  void showStored();
  // This page wrote: it shows the write, the other pages follow.
  void changed();
  std::shared_ptr<DpeicRepository> repo();
  void makeContent(QVBoxLayout* col, const SqlRow& immeuble, const QString& numeroLot);
  QWidget* numField(const QString& column, const QString& label, const QString& hint, NumberField::Kind kind);
  QWidget* floorChips(const QString& column, const QString& title);
  void showImmeuble(const SqlRow& immeuble, const QString& numeroLot);
  // The held dwellings into the table: only the rows that changed are told.
  void showLogements();
  // A dwelling's field typed in: stored through the page's edits, shown at once.
  void logementEdited(const QString& id, const QString& column, const ColumnValues& values, const QString& typed);
  // Opens the sheet "Position de l'étage" of a dwelling.
  void chooseOverride(const QString& id);
  void supprimerLogement(const QString& id);
  // The held rows brought up to the page's own writes.
  void followOwnWrites();
  // Stores an edit of the building's column through the page's edits.
  bool storeImmeuble(const QString& column, const ColumnValues& values);
  QWidget* adresseField();
  QWidget* numeroLotField(const QString& numero);
  // A typed lot number: stored when no other building has it, else the reason is shown.
  void numeroLotEdited(const QString& text);
  void montrerRefusLot(const std::optional<QString>& why);
  // Leaving the field on a refused number puts back the one the edit started from.
  void numeroLotFinished();

  DpeicLogementsHeld held_;
  InPlaceContent content_;
  QPointer<QLineEdit> adresse_;
  QHash<QString, QPointer<NumberField>> numbers_;
  QSet<QString> wholeNumbers_;
  QHash<QString, QPointer<FilterChips>> floors_;
  QPointer<QCheckBox> homogene_;
  QPointer<SectionHeader> logementsHeader_;
  QPointer<QLabel> aucunLogement_;
  QPointer<QFrame> logementsCard_;
  QPointer<DpeicLogementsTable> logementsTable_;
  QPointer<NumberField> surfaceTotale_;
  QPointer<QLineEdit> numeroLot_;
  QPointer<QLabel> numeroLotErreur_;
  // The other buildings' numbers, read once for the screen.
  std::optional<QHash<QString, QString>> autresLots_;
  QString numeroLotStocke_;
  // The stored number when the current edit of the field began.
  std::optional<QString> numeroLotAvant_;
};
