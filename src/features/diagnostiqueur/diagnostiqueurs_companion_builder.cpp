/*
 * Converts between the profile form's values and a database row, in both directions. build() walks
 * one table of member pointers to fill the text columns, then handles the two start numbers and
 * the JSON columns separately. textOf() uses the same table to read a stored row, and the decode
 * functions turn stored JSON into values whose kind the form can rely on. Nothing is kept between
 * calls apart from constant tables.
 */
#include "features/diagnostiqueur/diagnostiqueurs_companion_builder.h"

#include <QRegularExpression>

#include <functional>

namespace {

// Where each text column lives in the row and the write record.
struct TextField {
  QString Diagnostiqueur::*row;
  Value<QString> DiagnostiqueursCompanion::*companion;
};

// Holds 21 of the 23 form columns; the two start numbers are integers and are treated apart by
// build() and textOf(). QMap iterates in key order, so the form order comes from textColumns()
// instead. A new text column has to be added to both.
const QMap<QString, TextField>& textFields() {
  static const QMap<QString, TextField> fields{
      {"prenom", {&Diagnostiqueur::prenom, &DiagnostiqueursCompanion::prenom}},
      {"nom", {&Diagnostiqueur::nom, &DiagnostiqueursCompanion::nom}},
      {"raison_sociale", {&Diagnostiqueur::raisonSociale, &DiagnostiqueursCompanion::raisonSociale}},
      {"adresse_numero", {&Diagnostiqueur::adresseNumero, &DiagnostiqueursCompanion::adresseNumero}},
      {"adresse_rue", {&Diagnostiqueur::adresseRue, &DiagnostiqueursCompanion::adresseRue}},
      {"code_postal", {&Diagnostiqueur::codePostal, &DiagnostiqueursCompanion::codePostal}},
      {"ville", {&Diagnostiqueur::ville, &DiagnostiqueursCompanion::ville}},
      {"telephone_mobile", {&Diagnostiqueur::telephoneMobile, &DiagnostiqueursCompanion::telephoneMobile}},
      {"telephone_fixe", {&Diagnostiqueur::telephoneFixe, &DiagnostiqueursCompanion::telephoneFixe}},
      {"email", {&Diagnostiqueur::email, &DiagnostiqueursCompanion::email}},
      {"site_web", {&Diagnostiqueur::siteWeb, &DiagnostiqueursCompanion::siteWeb}},
      {"siret", {&Diagnostiqueur::siret, &DiagnostiqueursCompanion::siret}},
      {"code_ape", {&Diagnostiqueur::codeApe, &DiagnostiqueursCompanion::codeApe}},
      {"tva_intracommunautaire",
       {&Diagnostiqueur::tvaIntracommunautaire, &DiagnostiqueursCompanion::tvaIntracommunautaire}},
      {"iban", {&Diagnostiqueur::iban, &DiagnostiqueursCompanion::iban}},
      {"bic", {&Diagnostiqueur::bic, &DiagnostiqueursCompanion::bic}},
      {"rib", {&Diagnostiqueur::rib, &DiagnostiqueursCompanion::rib}},
      {"prefixe_numerotation",
       {&Diagnostiqueur::prefixeNumerotation, &DiagnostiqueursCompanion::prefixeNumerotation}},
      {"conditions_paiement",
       {&Diagnostiqueur::conditionsPaiement, &DiagnostiqueursCompanion::conditionsPaiement}},
      {"mentions_legales", {&Diagnostiqueur::mentionsLegales, &DiagnostiqueursCompanion::mentionsLegales}},
      {"pied_de_page", {&Diagnostiqueur::piedDePage, &DiagnostiqueursCompanion::piedDePage}},
  };
  return fields;
}

// Accepts an optional sign and digits: "0042" gives 42 and "-5" stays -5. Empty text, "12a", "3.5"
// or a number too large for 64 bits gives 1.
int64_t startNumber(const QString& text) {
  static const QRegularExpression whole(R"(^[+-]?\d+$)");
  if (!whole.match(text).hasMatch()) return 1;
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  return ok ? n : 1;
}

}  // namespace

const QStringList& DiagnostiqueursCompanionBuilder::textColumns() {
  static const QStringList columns{
      "prenom", "nom", "raison_sociale", "adresse_numero", "adresse_rue", "code_postal",
      "ville", "telephone_mobile", "telephone_fixe", "email", "site_web", "siret",
      "code_ape", "tva_intracommunautaire", "iban", "bic", "rib", "prefixe_numerotation",
      "numero_depart_factures", "numero_depart_devis", "conditions_paiement", "mentions_legales",
      "pied_de_page"};
  return columns;
}

DiagnostiqueursCompanion DiagnostiqueursCompanionBuilder::build(
    const QString& civilite, const QString& formeJuridique, const QMap<QString, QString>& texts,
    const Json& certifications, const Json& assurance, const Json& appareilXrf) {
  DiagnostiqueursCompanion c;
  c.civilite = civilite;
  c.formeJuridique = formeJuridique;
  // A column missing from texts is still assigned, as empty text, so saving the result over a
  // profile replaces what was stored there. Callers therefore have to pass the whole form, not
  // just the edited fields.
  for (auto it = textFields().cbegin(); it != textFields().cend(); ++it) {
    QString value = texts.value(it.key());
    if (it.key() == "code_ape" || it.key() == "tva_intracommunautaire" || it.key() == "bic" ||
        it.key() == "prefixe_numerotation")
      value = value.toUpper();
    // "fr76 3000 4000" becomes "FR7630004000". Only the plain space character is removed.
    if (it.key() == "iban") value = value.toUpper().remove(' ');
    c.*(it.value().companion) = value;
  }
  c.numeroDepartFactures = startNumber(texts.value("numero_depart_factures"));
  c.numeroDepartDevis = startNumber(texts.value("numero_depart_devis"));
  // A value that is not an array is stored as an empty list, which decodeCertifications() reads
  // back unchanged.
  c.certificationsJson = json::dump(certifications.is_array() ? certifications : Json::array());

  // Insurance counts as filled once one member has text that is not blank. Strings are tested as
  // they are and null as empty; other kinds are tested in their JSON form, so 0 or false counts as
  // filled.
  bool anyInsurance = false;
  if (assurance.is_object()) {
    for (const auto& [key, value] : assurance.items()) {
      const QString text = value.is_string() ? json::qstr(value.get<std::string>())
                           : value.is_null() ? QString()
                                             : json::dump(value);
      if (!text.trimmed().isEmpty()) anyInsurance = true;
    }
  }
  // {"a": " ", "b": null} is stored as null, while {"a": "x", "b": ""} is stored whole, blank
  // member included. The XRF device below differs: with nothing entered it is stored as an empty
  // object, never as null.
  c.assuranceJson = anyInsurance ? std::optional<QString>(json::dump(assurance)) : std::nullopt;
  c.appareilXrfJson = json::dump(appareilXrf.is_object() ? appareilXrf : Json::object());
  return c;
}

// The start numbers are answered first because the member table does not hold them. An unknown
// column gives empty text rather than an error.
QString DiagnostiqueursCompanionBuilder::textOf(const Diagnostiqueur& row, const QString& column) {
  if (column == "numero_depart_factures") return QString::number(row.numeroDepartFactures);
  if (column == "numero_depart_devis") return QString::number(row.numeroDepartDevis);
  auto it = textFields().constFind(column);
  return it == textFields().cend() ? QString() : row.*(it->row);
}

// Elements that are not objects are dropped one by one, so [{"type":"DPE"}, 3] gives a list of
// one. Text that does not parse gives an empty list.
Json DiagnostiqueursCompanionBuilder::decodeCertifications(const QString& text) {
  const Json j = json::tryParse(text);
  Json list = Json::array();
  if (j.is_discarded() || !j.is_array()) return list;
  for (const Json& e : j)
    if (e.is_object()) list.push_back(e);
  return list;
}

// Null, unreadable text and a value of another kind all become an empty object, so the null
// build() stores for blank insurance comes back as an empty form section.
Json DiagnostiqueursCompanionBuilder::decodeObject(const std::optional<QString>& text) {
  if (!text) return Json::object();
  const Json j = json::tryParse(*text);
  if (j.is_discarded() || !j.is_object()) return Json::object();
  return j;
}
