#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "features/plomb/unite_diag_crep.h"
#include "features/shared/survey_conclusion.h"
#include "shared/json.h"

// The lead survey as every output reads it: the dashboard's counts and rooms not visited,
// the PDF's summary, tables and conclusion, the Word data and the printing warnings.
struct CrepReleve {
  QList<Json> unites;  // stored order; none when read from the units a screen holds
  // Units per class: -1 (not measured, not classed), 0 to 3.
  QMap<int, int> parClasse{{-1, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}};
  int total = 0;
  int nonMesurees = 0;
  int positives = 0;  // classes 1 to 3
  // The rooms recorded not visited, then those of the property without any unit.
  QList<survey_conclusion::LocalNonVisite> nonVisites;
  int nonVisitesEnregistres = 0;

  enum class Conclusion { nonRealise, degrade, presence, nonMesurees, locauxNonVisites, absence };
  Conclusion conclusion = Conclusion::nonRealise;

  // The visit the report states: the date entered, else the appointment.
  QString dateVisite;

  int classe(int c) const { return parClasse.value(c); }
  // The rooms of the property without any unit nor a recorded reason.
  QList<survey_conclusion::LocalNonVisite> sansMotif() const { return nonVisites.mid(nonVisitesEnregistres); }
};

// A unit's class, as every output states it: a unit not measured is not classed (-1),
// whatever class it holds; a measured one without a class is class 0. A class outside
// -1..3 is kept as it is and counted in none.
int crepClasse(const Json& unit);
// The same from a unit as a screen holds it, without writing it out.
int crepClasse(const UniteDiagCrep& unit);

// From the survey row (uds_json, locaux_non_visites, date_visite), the names of the
// property's rooms and the mission's appointment date.
CrepReleve crepReleve(const Json& row, const QStringList& piecesDuBien, const QString& dateRdv = {});
// The same from the units as they stand.
CrepReleve crepReleve(const QList<Json>& unites, const QString& locauxNonVisites, const QStringList& piecesDuBien,
                      const QString& dateVisite = {}, const QString& dateRdv = {});
// The same from the units as a screen holds them: counts and rooms, the units left out.
CrepReleve crepReleve(const QList<UniteDiagCrep>& unites, const QString& locauxNonVisites,
                      const QStringList& piecesDuBien);
