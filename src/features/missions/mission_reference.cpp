/*
 * Builds a mission's reference text from a mask with bracketed marks. resolveMissionReference
 * returns a typed or existing reference when there is one; otherwise it fills the marks one after
 * another and then tidies the separators that empty values leave behind. The small structs hold
 * copies of the few client and property texts needed, so the work doesn't depend on the full table
 * rows.
 */
#include "features/missions/mission_reference.h"

#include <QRegularExpression>

#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

const QRegularExpression& whitespaceRuns() {
  // The Unicode option makes \s match spaces such as the no-break space too, not just the ASCII
  // ones.
  static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); }

QString firstChar(const QString& s) { return s.isEmpty() ? QString() : s.left(1); }

}  // namespace

ReferenceClientNames referenceNamesOf(const Client& client) {
  return {client.raisonSociale, client.nom, client.prenom};
}

ReferenceBienAddress referenceAddressOf(const Bien& bien) {
  return {bien.adresseNumero, bien.adresseRue, bien.codePostal, bien.ville, bien.numeroLot};
}

// The company name wins over the person's; "Dupont" and "Jean" give "Dupont_Jean", surname first.
// Trimming comes before the replacement, so no underscore is left at either end for outer spaces.
QString referenceClientName(const ReferenceClientNames& client) {
  QString name = client.raisonSociale.trimmed();
  if (name.isEmpty()) name = (client.nom + " " + client.prenom).trimmed();
  return name.replace(whitespaceRuns(), QStringLiteral("_"));
}

// A company gives the first letter of each word of two characters or more: "SCI Les 3 Tilleuls"
// gives "SLT". A person gives first name then surname, the reverse of referenceClientName: Jean
// Dupont gives "JD".
QString referenceClientInitiales(const ReferenceClientNames& client) {
  const QString company = client.raisonSociale.trimmed();
  if (!company.isEmpty()) {
    QString out;
    for (const QString& word : company.split(whitespaceRuns(), Qt::SkipEmptyParts))
      if (word.size() >= 2) out += word.left(1).toUpper();
    return out;
  }
  return (firstChar(client.prenom.trimmed()) + firstChar(client.nom.trimmed())).toUpper();
}

QString resolveMissionReference(const QString& mask, const MissionReferenceInputs& in) {
  // A reference made of spaces alone counts as absent and falls through to the next source.
  if (in.manual && !in.manual->trimmed().isEmpty()) return in.manual->trimmed();
  if (in.existing && !in.existing->trimmed().isEmpty()) return in.existing->trimmed();

  // The clock is read once, so year, month and day agree even when midnight passes meanwhile.
  const QDateTime now = Clock::nowDateTime();
  const QDate today = now.date();
  const int number = in.numRef ? *in.numRef : 100 + Random::nextInt(900);

  QString out = mask;
  out.replace(QLatin1String("[YYYY]"), QString::number(today.year()));
  out.replace(QLatin1String("[YY]"), twoDigits(today.year() % 100));
  out.replace(QLatin1String("[MM]"), twoDigits(today.month()));
  out.replace(QLatin1String("[DD]"), twoDigits(today.day()));
  out.replace(QLatin1String("[CLIENT]"), in.client ? referenceClientName(*in.client) : QString());
  out.replace(QLatin1String("[INITIALES]"), in.client ? referenceClientInitiales(*in.client) : QString());
  out.replace(QLatin1String("[VILLE]"), in.bien ? QString(in.bien->ville).replace(' ', '_') : QString());
  out.replace(QLatin1String("[LOT]"), in.bien ? in.bien->numeroLot : QString());
  out.replace(QLatin1String("[BC]"), in.numeroBonCommande);
  out.replace(QLatin1String("[CP]"), in.bien ? in.bien->codePostal : QString());
  out.replace(QLatin1String("[ADRESSE]"),
              in.bien ? (in.bien->adresseNumero + "_" + in.bien->adresseRue).trimmed() : QString());
  out.replace(QLatin1String("[NUM]"), QString::number(number));

  // An empty value leaves its separators side by side: "[YYYY]-[LOT]-[NUM]" without a property
  // gives "2025--123", made "2025-123" here. Any mixed run, "-_" included, becomes one dash, and
  // what remains at the ends is dropped.
  static const QRegularExpression separatorRuns(QStringLiteral("[-_]{2,}"));
  static const QRegularExpression edgeSeparators(QStringLiteral("^[-_]+|[-_]+$"));
  out.replace(separatorRuns, QStringLiteral("-"));
  out.replace(edgeSeparators, QString());

  if (out.isEmpty()) return QStringLiteral("MIS-") + QString::number(now.toMSecsSinceEpoch());
  return out;
}
