/*
 * Converts between a stored property and the texts its form edits: fromBien fills the fields,
 * rueError tells whether a save may go ahead, and toCompanion turns the texts back into column
 * values.
 */
#include "features/biens/bien_form_values.h"

#include "shared/text_format.h"

namespace {

// The whole trimmed text has to be a number: " 1975 " gives 1975, while "", "12,5" and "3 p" give
// null, so an unreadable entry is stored as no value and not as 0.
std::optional<int64_t> wholeNumber(const QString& text) {
  bool ok = false;
  const qlonglong n = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<int64_t>(n) : std::nullopt;
}

}  // namespace

const QStringList& BienFormValues::kinds() {
  static const QStringList list = {"Appartement", "Maison", "Local commercial", "Immeuble", "Autre"};
  return list;
}

BienFormValues BienFormValues::fromBien(const Bien& b) {
  BienFormValues v;
  v.clientId = b.clientId;
  v.typeBien = b.typeBien;
  v.numero = b.adresseNumero;
  v.rue = b.adresseRue;
  v.codePostal = b.codePostal;
  v.ville = b.ville;
  // An unset number becomes an empty text, which wholeNumber reads back as null: opening and
  // saving a property leaves it unset.
  v.annee = b.anneeConstruction ? QString::number(*b.anneeConstruction) : QString();
  // As the field shows it to French users: "72,5".
  v.surface = b.surfaceHabitable ? text_format::decimalComma(text_format::decimal1(*b.surfaceHabitable)) : QString();
  v.pieces = b.nbPieces ? QString::number(*b.nbPieces) : QString();
  v.niveau = b.niveau;
  v.porte = b.numeroPorte;
  v.lot = b.numeroLot;
  v.residence = b.nomResidence;
  return v;
}

QString BienFormValues::rueError() const { return rue.trimmed().isEmpty() ? QStringLiteral("Adresse requise") : QString(); }

BiensCompanion BienFormValues::toCompanion() const {
  BiensCompanion c;
  c.clientId = clientId;
  c.typeBien = typeBien;
  c.adresseNumero = numero.trimmed();
  c.adresseRue = rue.trimmed();
  c.codePostal = codePostal.trimmed();
  c.ville = ville.trimmed();
  c.anneeConstruction = wholeNumber(annee);
  c.surfaceHabitable = text_format::parseDecimal(surface);
  c.nbPieces = wholeNumber(pieces);
  c.numeroLot = lot.trimmed();
  c.niveau = niveau.trimmed();
  c.numeroPorte = porte.trimmed();
  c.nomResidence = residence.trimmed();
  return c;
}
