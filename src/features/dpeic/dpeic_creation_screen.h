#pragma once

#include <QHash>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

#include "data/db/sqlite_db.h"
#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"
#include "shared/number_field.h"

class DpeicLogementRow;
class DpeicRepository;
class QLabel;
class QLineEdit;

// The first screen of a building survey: the building's address, lot number, figures and
// floor types, its dwellings (typed in or imported from a workbook) with their storey position.
// Every change is written at once.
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

 private:
  void build() override;
  std::shared_ptr<DpeicRepository> repo();
  QWidget* numField(const SqlRow& immeuble, const QString& column, const QString& label, const QString& hint,
                    NumberField::Kind kind);
  QWidget* floorChips(const SqlRow& immeuble, const QString& column, const QString& title);
  void writeImmeuble(const ColumnValues& values);
  void refreshSurfaceHint();
  // Dwellings that share a lot are flagged on their row.
  void marquerLotsEnConflit(const std::vector<SqlRow>& logements);
  QWidget* adresseField(const SqlRow& immeuble);
  QWidget* numeroLotField(const QString& numero);
  // A typed lot number: stored when no other building has it, else the reason is shown.
  void numeroLotEdited(const QString& text);
  void montrerRefusLot(const std::optional<QString>& why);
  // Leaving the field on a refused number puts back the one the edit started from.
  void numeroLotFinished();

  QList<QPointer<DpeicLogementRow>> rows_;
  QPointer<NumberField> surfaceTotale_;
  QPointer<QLineEdit> numeroLot_;
  QPointer<QLabel> numeroLotErreur_;
  // The other buildings' numbers, read once for the screen.
  std::optional<QHash<QString, QString>> autresLots_;
  QString numeroLotStocke_;
  // The stored number when the current edit of the field began.
  std::optional<QString> numeroLotAvant_;
};
