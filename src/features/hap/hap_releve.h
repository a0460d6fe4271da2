#pragma once

#include <QList>
#include <QString>

#include "shared/json.h"

// The road-coating survey as every output reads it: the dashboard's counts, the report's
// summary, conclusion and signature date, and the printing warning. Cores are read with
// their layers, as the edit sheet shows them.
struct HapReleve {
  QList<Json> carottes;  // stored order
  int faites = 0;        // drilled ("Carotte faite")
  int amiante = 0;       // asbestos found
  int hap = 0;           // HAP at or above 50 mg/kg
  int sansResultat = 0;  // not found positive, some layer without a result yet

  enum class Conclusion { nonRealise, presence, absenceNonEtablie, absence };
  Conclusion conclusion = Conclusion::nonRealise;
  QString titre;  // "⚠️ Présence détectée", ...
  QString texte;  // the conclusion's sentence

  // The visit the signature states: the date the operator entered, else the appointment;
  // none while no core was taken (rows of earlier releases were dated when their screen
  // first opened).
  QString dateVisite;
};

// From the survey's cores (each with its layers), the date_visite it holds and the mission's
// appointment date.
HapReleve hapReleve(const QList<Json>& carottes, const QString& dateVisite = {}, const QString& dateRdv = {});
// The same from its carottes_json as stored (text or list).
HapReleve hapReleve(const Json& carottesJson, const QString& dateVisite = {}, const QString& dateRdv = {});
