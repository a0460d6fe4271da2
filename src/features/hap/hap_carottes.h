#pragma once

#include <QString>

#include "shared/json.h"

// A core ("carotte") and its layers ("couches") are kept as JSON objects: their key order
// and the difference between 10 and 10.0 are part of the stored column.
namespace hap {

// The coating types proposed for a layer (any other text may be typed).
inline const QStringList kRevetements{"enrobé", "béton", "grave", "pavés"};
inline const QStringList kAnalyses{"Oui", "Non", "En attente"};
inline const QStringList kConclusionsAmiante{"Amiante non détecté", "Amiante détecté"};
inline const QStringList kConclusionsHap{"<50", "50-500", "500-1000", "≥1000"};

// The value of a key as text: empty when absent or null, numbers in their short form.
QString text(const Json& object, const char* key);
// The laboratory keys, from "analyse_amiante" to "commentaire", at their initial values
// (a core and a layer carry them in the same order).
void setAnalysisDefaults(Json& object);
// The value of a key as a number; fallback when absent or not a number.
double number(const Json& object, const char* key, double fallback = 0);

// The value of a key, null when absent.
Json valueOf(const Json& object, const char* key);
// "Carotte faite": done is true.
bool isDone(const Json& carotte);

// The core's layers (none when it holds no list).
const Json& couchesOf(const Json& carotte);
// A new layer with its initial values.
Json defaultCouche(int numero, const Json& epaisseur = 10, const QString& revetement = QStringLiteral("enrobé"));
// The core when it has layers; otherwise a copy holding one layer made from its flat fields
// (cores written before layers existed).
Json ensureCouches(const Json& carotte);
// The core with its summary fields recomputed from its layers, the first being the top one.
Json syncFlatFromCouches(const Json& carotte);

// "détecté" without "non", case aside.
bool isAmiantePositive(const Json& conclusion);
// A HAP result at or above 50 mg/kg: not empty and not "<50".
bool isHapPositive(const Json& conclusion);
// Whether a layer's analysis ("analyse_amiante" or "analyse_hap") has a result to conclude
// absence from: its core drilled, the analysis made ("Oui", the default) and its
// conclusion given.
bool hasResult(const Json& carotte, const Json& layer, const char* analyse);
// Some layer of the core, not found positive, has an analysis without a result: the core
// concludes nothing yet (the dashboard, the PDF and its conclusion read it so).
bool sansResultat(const Json& carotte);
// Placed on the map: a latitude or a longitude other than 0.
bool isLocated(const Json& carotte);

// Removes the layer at index, unless it is the last one, and numbers the rest from 1.
Json withoutCouche(const Json& carotte, int index);

// "hap_" + the reference with every character outside A-Z, a-z, 0-9, "_" and "-" turned
// into "_" + "_" + slot: a reference can never lead the photo out of its folder.
QString photoPrefix(const QString& reference, const QString& slot);

}  // namespace hap
