#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "data/dossier/survey_table.h"
#include "shared/json.h"

class DossierDb;
struct AmianteReleve;

namespace amiante {
inline const QString kPositif = QStringLiteral("Positif");
inline const QString kNegatif = QStringLiteral("Négatif");
inline const QString kEnAttente = QStringLiteral("En attente");
inline const QString kParAnalyse = QStringLiteral("Par analyse laboratoire");
inline const QString kParJugement = QStringLiteral("Par jugement de l'opérateur");
inline const QString kSurDocument = QStringLiteral("Sur document consulté");
inline const QString kAncienneAnalyse = QStringLiteral("Sur ancienne analyse");
}  // namespace amiante

// What an asbestos mission type is called and which lists of materials it covers.
struct AmianteMissionType {
  QString label;
  QStringList listes;
};
AmianteMissionType amianteMissionType(const QString& typeMission);

// The asbestos list a material falls in, from its description: "A", "B" or "C".
QString autoListe(const QString& text);
// The bases a decision may rest on for that mission type: works before works or
// demolition never rest on the operator's judgement alone.
QStringList decisionsForMission(const QString& typeMission);

// How a zone stands: asbestos found or judged present, absent, or not known yet (a
// report never prints absence for it). AmianteReleve resolves it for every output.
enum class ResultatZpso { positif, negatif, ouvert };

// A material's state of conservation as the regulations grade it: a score of 1 to 3 for
// list A ("Score 1"…), EP, AC1 or AC2 for list B, as the zone records it
// (`statut_conservation`), and the recommendation that follows. Nothing recorded:
// "Non évalué" and no recommendation.
struct ConservationAmiante {
  QString resultat;
  QString recommandation;
};
ConservationAmiante conservationAmiante(const QString& statutConservation);

// What the graded state of conservation of a material found with asbestos calls for,
// from the mildest to the strongest. nonEvalue: no state recorded.
enum class MesureAmiante { nonEvalue, suiviPeriodique, empoussierement, actionCorrective, aPreciser,
                           retraitConfinement };
MesureAmiante mesureAmiante(const QString& statutConservation);

// The conclusion of a survey over all its zones, one rule for the screen, the PDF and the
// Word data: asbestos found, not carried out (no zone), waiting for results, or absent.
// mesure: the strongest measure the zones found with asbestos call for; nonEvaluees: how
// many of them have no state of conservation recorded.
struct BilanAmiante {
  enum class Conclusion { presence, nonRealise, enAttente, absence };
  Conclusion conclusion = Conclusion::nonRealise;
  int zones = 0;
  int positives = 0;
  int ouvertes = 0;
  MesureAmiante mesure = MesureAmiante::nonEvalue;
  int nonEvaluees = 0;
};
// Without the zones' states of conservation (mesure stays nonEvalue).
BilanAmiante bilanAmiante(const QList<ResultatZpso>& results);
// What a survey where asbestos was found says after its first sentence: what the
// zones' states of conservation call for, and the zones still waiting for their result.
// The screen, the PDF and the Word data all append it.
QString suiteConclusionAmiante(const BilanAmiante& bilan);

// The asbestos survey of one mission type of a mission: its diagnostic row, its zones of
// similar works (ZPSO) and its samples. Synchronous; SQL errors reach the caller; screens
// bump the dossier counter themselves. Zones and samples are deleted logically.
class AmianteRepository {
 public:
  static constexpr const char* kDiagTable = "diag_amiante";
  static constexpr const char* kZpsoTable = "zpso_amiante";
  static constexpr const char* kPrelevementTable = "prelevement_amiante";

  AmianteRepository(std::shared_ptr<DossierDb> dossier, QString typeMission);

  const QString& typeMission() const { return typeMission_; }
  const std::shared_ptr<DossierDb>& dossier() const { return dossier_; }

  // The diagnostic row of the mission type, created on first access.
  QVariantMap diag();
  QString diagId() { return diag().value("id").toString(); }
  void updateDiag(const ColumnValues& values);

  // Live zones by number.
  QList<QVariantMap> zpsos();
  // Any zone by id, deleted or not.
  std::optional<QVariantMap> zpso(const QString& id);
  // The zones and the samples of these ids, deleted or not, of any diagnostic.
  QList<QVariantMap> zpsosWithIds(const QStringList& ids);
  QList<QVariantMap> prelevementsWithIds(const QStringList& ids);
  // A new empty zone numbered after the highest live number.
  QString addZpso();
  void updateZpso(const QString& id, const ColumnValues& values);
  // Deletes the zone and its samples.
  void deleteZpso(const QString& id);
  // The deleted zones, most recently deleted first.
  QList<QVariantMap> deletedZpsos();
  // How many samples went with a deleted zone.
  int deletedPrelevementsOf(const QString& zpsoId);
  // Brings a deleted zone back with its samples, every value as it was. A number a live
  // zone or sample took meanwhile is not given twice: the restored one gets the next free
  // number. Returns what was renumbered, "ZPSO_0003 → ZPSO_0004", one per change.
  QStringList restoreZpso(const QString& id);

  // Live samples by number, of the whole diagnostic or of one zone.
  QList<QVariantMap> prelevements(const std::optional<QString>& zpsoId = std::nullopt);
  std::optional<QVariantMap> prelevement(const QString& id);
  // A new sample of the zone, numbered across the diagnostic and prefilled from the zone.
  QString addPrelevement(const QString& zpsoId);
  void updatePrelevement(const QString& id, const ColumnValues& values);

  // The survey's live zones and samples as every output reads them.
  AmianteReleve releve();
  // Whether asbestos was found or judged present anywhere.
  bool hasAmiante();
  // "<numero> <nom>" of the zones still waiting for a result or a decision.
  QStringList zpsosNonStatuees();

  // A JSON list column of a row (room ids, photo paths); empty when it does not read.
  static QStringList textList(const QVariantMap& row, const QString& column);
  // Writes such a list; text that did not read is kept aside first and its path
  // (relative to the dossier folder) returned.
  std::optional<QString> saveZpsoList(const QString& id, const QString& column, const QStringList& values);
  std::optional<QString> savePrelevementList(const QString& id, const QString& column, const QStringList& values);

 private:
  std::optional<QString> saveList(SurveyTable& table, const std::optional<QVariantMap>& row, const QString& id,
                                  const QString& column, const QStringList& values);

  std::shared_ptr<DossierDb> dossier_;
  QString typeMission_;
  SurveyTable diagTable_;
  SurveyTable zpsoTable_;
  SurveyTable prelevementTable_;
};
