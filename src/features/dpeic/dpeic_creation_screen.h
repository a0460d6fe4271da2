#pragma once

#include <QList>
#include <QPointer>

#include <memory>

#include "data/db/sqlite_db.h"
#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"
#include "shared/number_field.h"

class DpeicLogementRow;
class DpeicRepository;
class QLineEdit;

// The first screen of a building survey: the building's figures and floor types, its
// dwellings (typed in or imported from a workbook) with their storey position.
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

  QList<QPointer<DpeicLogementRow>> rows_;
  QPointer<NumberField> surfaceTotale_;
};
