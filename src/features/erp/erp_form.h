#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "shared/json.h"

// The regulatory two-page form "État des risques" filled from the public risk data
// of one address. The form data map holds every box of the form as a value, so a
// caller may edit it before rendering.
namespace erp {

// The value of an answer whose source could not be fetched (a plan's presence, a
// yes/no answer, the seismic zone), and what the form prints for it instead of boxes.
inline constexpr const char* kIndisponible = "indisponible";
inline constexpr const char* kIndisponibleText = "Information indisponible";

// avis: the per-parcel notice (or null: without a parcel, its soil-information and
// coastline answers are "indisponible"); lookup: the located address; old: the
// brush-clearing map; pprsWms: plans from the map server; rapport: the risk report;
// synth: the synthesis tiles; failedSources: the services that did not answer (the
// report's "sourcesEnEchec"). An answer those services give, and that what was
// fetched does not make "oui", is "indisponible", never "non".
Json buildErpFormData(const Json& avis, const Json& lookup, const QString& vendeurNom, const QString& acquereurNom,
                      const Json& old, const Json& pprsWms, const Json& rapport, const Json& synth,
                      const QStringList& failedSources = {});

// Self-contained HTML of the two A4 pages.
QString renderErpFormHtml(const Json& form);

// ---- Pieces, public for their tests ----

// "dd/mm/yyyy" from "yyyy-mm-dd…" or "d/m/yyyy" (slashes or dashes); anything else "".
QString toFrDate(const Json& date);
QString todayFr();
// A notice plan or a map-server plan as one working record: codNational, libelle,
// etat, bestDate, risques, famille, libRisque.
Json fromErrial(const Json& plan);
Json fromWms(const Json& plan);
// Notice plans first, then map-server plans new by their national code or approved
// where the notice's is not.
Json mergePprs(const Json& errialPlans, const Json& wmsPlans);
// Several plans of one family as one (null for none).
Json combineSameFamily(const Json& plans);
// Parts at commas and semicolons outside parentheses, trimmed, empty ones dropped.
QStringList splitRisques(const QString& text);

// The number before "/<of>" in the value of the tile of that key ("3/5 — Modérée" -> 3).
std::optional<int> tileNumber(const Json& synth, const char* key, int of);

// Texts for HTML: null gives "", else the value's text; esc also escapes & < > ".
QString str(const Json& value);
QString esc(const QString& text);
QString esc(const Json& value);

}  // namespace erp
