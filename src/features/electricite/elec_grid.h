#pragma once

#include <QColor>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include "features/shared/point_controle.h"
#include "shared/json.h"

struct ElecControleDef {
  QString code;
  QString titre;
  QString anomalie;  // the standard's wording of the anomaly, empty when none is known
  bool isMesureCompensatoire = false;
  QStringList compense;  // a compensatory measure: the codes it compensates
};

// One of the eleven domains "B1" … "B11"; nom begins with the id and ". ".
struct ElecDomaine {
  QString id;
  QString nom;
  QList<ElecControleDef> controles;
  // nom without its first "<id>. ".
  QString shortNom() const;
  QStringList codes() const;
  // The control points a bulk "no anomaly found" answers: neither a compensatory
  // measure nor an information item.
  QStringList codesControle() const;
  bool hasMesures() const;
  bool hasInformations() const;
};

using ElecGrid = QList<ElecDomaine>;

// Throws a French message when the grid does not have the expected shape.
ElecGrid parseElecGrid(const Json& domaines);
const ElecDomaine* findElecDomaine(const ElecGrid& grid, const QString& id);
// The title of the first control of that code in the grid, else its wording in the
// earlier list, else the code itself.
QString elecTitreDuPoint(const ElecGrid& grid, const QString& code);
// The wording of a code of the list used before the full one ("B1.1.a"…), empty for
// any other code.
QString elecTitreHorsListe(const QString& code);
// What an anomaly on that code is printed as, by every output: the standard's wording
// from the grid; for an earlier list's code, the wording of today's code of the same
// meaning; else the neutral form naming the control (never its title alone).
// titre: the control's title where the grid does not hold the code (a template's own).
QString elecLibelleAnomalie(const ElecGrid& grid, const QString& code, const QString& titre = {});
// Today's code an earlier one corresponds to, empty when none does.
QString elecCodeActuel(const QString& earlierCode);

// Which list of codes a survey row's answers were given under. Rows without it were
// answered under the first list, whose code "B4.3 e" meant what "B4.3 f1" means today;
// rows of kGrilleElecPrecedente and without it filed the earth resistance under
// "B3.3.2 a" (today's "B3.3.1 d"), the B7.3 c, d and e controls one letter early, the
// conductors out of a conduit under "B7.3 e" (today's "B8.3 e"), and under "B4.3 f2" and
// "B8.3 e" controls today's list words otherwise. Such answers are read under today's
// code of their meaning, or under their own code with the mark below.
inline constexpr const char* kGrilleElec = "NF C 16-600:2017";
inline constexpr const char* kGrilleElecPrecedente = "FD C 16-600:2017";
inline constexpr const char* kMarqueListePrecedenteElec = PointControle::kMarqueListePrecedente;
QString elecCodeLu(const QString& code, const QString& grille);
// The code stored for a code as read under that list (elecCodeLu's reverse).
QString elecCodeStocke(const QString& code, const QString& grille);
// The stored points as every output reads them: each code read under its list, each answer
// as counted (elecStatutsRetenus); nonConfirmes receives the codes of the answers not counted.
QList<Json> elecPointsLus(const QList<Json>& stored, const QString& grille, const Json& grid,
                          QStringList* nonConfirmes = nullptr);

// B11 ("Informations complémentaires") states what the installation has: its answers
// are information, never anomalies. Read from the code, else from the stored domaine.
bool isElecInformation(const QString& code, const QString& domaine);
// "N" on any control but an information one.
bool isElecAnomalie(const QString& code, const QString& domaine, const std::optional<QString>& statut);
QColor domaineColor(const QString& domaineId);
// The information items that cannot both be "Oui" (all protected / none protected, ...).
const QList<std::pair<QString, QString>>& elecInformationsExclusives();
// Every colour domaineColor() gives.
QList<QColor> domaineColors();

// The domains of the report model of the order of 28 September 2017, each gathering
// some of the grid's domains ("B1"…"B11"), in the model's order.
struct ElecDomaineModele {
  QString titre;
  QStringList domaines;
};
const QList<ElecDomaineModele>& elecDomainesModele();
// The index of the model domain of a grid domain id; -1 for an unknown id.
int elecDomaineModeleOf(const QString& domaineId);

// The grid as the bundled asset gives it; a grid of another shape reads as empty.
ElecGrid elecGridOrEmpty(const Json& domaines);

// An answer "O" to a compensatory measure or to an information item (B11) counts only when
// the operator gave it to that point (confirme): earlier releases' "Tout Conforme" gave it to
// every such point of the domain, unchecked, and nothing else tells the two apart. Not
// counted, a measure reads "SO" once every point it compensates is answered without anomaly
// ("O" or "SO"), otherwise as unanswered; an information item reads as unanswered.
struct ElecReponse {
  QString code;
  QString domaine;
  std::optional<QString> statut;
  bool confirme = false;
};
bool elecAConfirmer(const ElecGrid& grid, const ElecReponse& reponse);
// The same, for an answer to a control the caller knows to be a measure or not.
bool elecAConfirmer(const ElecReponse& reponse, bool mesure);
// Each answer as counted, in the given order.
QList<std::optional<QString>> elecStatutsRetenus(const ElecGrid& grid, const QList<ElecReponse>& reponses);
// The points with their answers as counted.
QList<PointControle> elecPointsRetenus(const ElecGrid& grid, const QList<PointControle>& points);

// Compensatory measures as the standard treats them: a measure answered "O" is in place
// and the points it compensates are no anomaly (the report names the measure); a measure
// answered otherwise is no anomaly of its own, the point it would compensate is.
class ElecCompensations {
 public:
  // answers: each answered point's code and status, in stored order.
  static ElecCompensations of(const ElecGrid& grid, const QList<std::pair<QString, QString>>& answers);
  bool isMesure(const QString& code) const { return mesures_.contains(code); }
  // A measure has something to compensate once a point it covers is answered "N".
  bool mesureUtile(const QString& code) const { return utiles_.contains(code); }
  // What a measure's answer prints: "Mise en œuvre" or "Non mise en œuvre" when it has
  // something to compensate, else "Sans objet"; empty for anything else or no answer.
  QString mesureLibelle(const QString& code, const QString& statut) const;
  // The measure in place that compensates the code, empty when none.
  QString compenseePar(const QString& code) const { return enPlace_.value(code); }
  // "N" on a control that is neither information (B11), nor a measure, nor compensated.
  bool anomalie(const QString& code, const QString& domaine, const std::optional<QString>& statut) const;

 private:
  QSet<QString> mesures_;
  QSet<QString> utiles_;
  QHash<QString, QString> enPlace_;
};
