/*
 * Joins the filled parts of an address so that a missing one leaves no stray space or comma:
 * without a street, "69003" and "Lyon" give "69003 Lyon".
 */
#include "features/biens/bien_display_address.h"

#include <QStringList>

#include "data/db/tables/biens_table.h"

QString bienDisplayAddress(const Bien& bien) {
  const QString line1 = (bien.adresseNumero + " " + bien.adresseRue).trimmed();
  QStringList parts2;
  if (!bien.codePostal.isEmpty()) parts2 << bien.codePostal;
  if (!bien.ville.isEmpty()) parts2 << bien.ville;
  QStringList lines;
  if (!line1.isEmpty()) lines << line1;
  if (!parts2.isEmpty()) lines << parts2.join(' ');
  const QString out = lines.join(", ");
  return out.isEmpty() ? QStringLiteral("(sans adresse)") : out;
}
