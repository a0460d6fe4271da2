#pragma once

#include <QString>

#include "shared/json.h"

// Intra-community VAT number of a SIREN: "FR", the two-digit key
// (12 + 3 × (SIREN mod 97)) mod 97, then the SIREN. Empty unless the text is
// exactly nine digits.
QString tvaFromSiren(const QString& siren);

// A member of a company answer as text: strings as they are, numbers in their
// JSON form, anything else (missing, null, object) as empty text.
QString companyText(const Json& object, const char* key);
// A member of a company answer that is an object ("siege"); an empty object otherwise.
const Json& companyMember(const Json& object, const char* key);

// One company of the public company directory, as the search sheet offers it.
struct EntrepriseResult {
  QString name;
  QString siren;
  QString siret;
  QString address;
  QString activityCode;
  bool active = false;

  QString tvaIntracommunautaire() const { return tvaFromSiren(siren); }

  // From one element of the answer's "results" array. The establishment shown is
  // the first matching one when the answer lists any, else the head office.
  static EntrepriseResult fromJson(const Json& company);
};
