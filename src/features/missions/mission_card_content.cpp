/*
 * Works out what a mission card displays, and separately its shape, meaning which parts it has.
 * missionCardContent writes the texts, while missionCardShape only counts them, from a property
 * summary and a date reader supplied by the caller. Both rest on the same small predicates, so
 * that the shape computed directly equals the one taken from the finished content. A line added to
 * or removed from one must be changed in the other too.
 */
#include "features/missions/mission_card_content.h"

#include <cmath>

#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/clients/client_display_name.h"
#include "features/missions/mission_bien.h"
#include "features/missions/mission_labels.h"
#include "shared/clock.h"
#include "shared/text_format.h"

namespace {

bool shown(const QString& text) { return !text.trimmed().isEmpty(); }

// Blank text adds no line, so every condition in missionCardShape has to predict this test.
void addLine(QList<MissionCardContent::Line>& lines, const QString& icon, const QString& text) {
  if (shown(text)) lines << MissionCardContent::Line{icon, text};
}

bool isTransferred(const Mission& mission) { return mission.transferredAt && !mission.transferredAt->isEmpty(); }

QString addressText(const Bien& b) {
  return (b.adresseNumero + " " + b.adresseRue + ", " + b.codePostal + " " + b.ville).trimmed();
}

QString detailText(const Bien& b) {
  QStringList detail{b.typeBien};
  if (!b.niveau.isEmpty()) detail << "Niv. " + b.niveau;
  if (!b.numeroPorte.isEmpty()) detail << "Porte " + b.numeroPorte;
  if (!b.numeroLot.isEmpty()) detail << "Lot " + b.numeroLot;
  return detail.join(" · ");
}

// Whether those lines show, without writing them (the shape of every card is
// worked out on each change of the list).
bool shownAddress(const Bien&) { return true; }  // its comma is never blank
// Must agree with shown(detailText(b)). The type alone can be blank, but any other field brings a
// prefix such as "Niv. ", which makes the joined text visible even if the type is empty.
bool shownDetail(const Bien& b) {
  return shown(b.typeBien) || !b.niveau.isEmpty() || !b.numeroPorte.isEmpty() || !b.numeroLot.isEmpty();
}

// The property count line, shown when the first property is unknown.
bool showsCount(const Bien* firstBien, const MissionBiensSummary& biens) { return !firstBien && biens.count > 1; }

// A mission without a date gives an invalid QDate, which callers test before using it.
QDate appointment(const Mission& mission) {
  return mission.dateRdv ? timestamps::parseIsoDate(*mission.dateRdv) : QDate();
}

// An absent, zero or negative total counts as no price.
bool hasPrice(const Mission& mission) { return mission.prixHtTotal && *mission.prixHtTotal > 0; }

bool showClore(const Mission& mission) {
  return mission.statut != mission_labels::kTerminee && mission.statut != mission_labels::kAnnulee;
}

}  // namespace

// Expects valid dates: QDate::daysTo gives 0 for an invalid one, which would read as today. With
// today on 10 March, 12 March gives " · dans 2 j", while 18 March (8 days) and 8 March (-2) give
// nothing.
QString relativeDay(const QDate& date, const QDate& today) {
  const qint64 days = today.daysTo(date);
  if (days == 0) return QStringLiteral(" · aujourd'hui");
  if (days == 1) return QStringLiteral(" · demain");
  if (days == -1) return QStringLiteral(" · hier");
  if (days >= 2 && days <= 7) return QStringLiteral(" · dans %1 j").arg(days);
  return {};
}

MissionCardShape MissionCardContent::shape() const {
  return {.transferred = transferred,
          .linesBeforeChips = int(linesBeforeChips.size()),
          .chips = chips,
          .linesAfterChips = int(linesAfterChips.size()),
          .hasPrice = !priceText.isEmpty(),
          .showClore = showClore};
}

// Either pointer may be null. Without a client its line is dropped; without a first property the
// count replaces the address and detail, but only from two properties up.
MissionCardContent missionCardContent(const Mission& mission, const Client* client, const Bien* firstBien,
                                      const QDate& today) {
  MissionCardContent c;
  c.missionId = mission.id;
  c.transferred = isTransferred(mission);
  if (c.transferred) c.transferBanner = QStringLiteral("Transférée à ") + mission.ownerDeviceName;
  c.title = mission.reference.isEmpty() ? mission_labels::kBrouillon : mission.reference;
  c.statut = mission.statut;

  const MissionBiensSummary biens = summarizeMissionBiens(mission.biens);
  if (client) addLine(c.linesBeforeChips, "person", clientDisplayName(*client));
  if (firstBien) {
    addLine(c.linesBeforeChips, "place", addressText(*firstBien));
    addLine(c.linesBeforeChips, "home", detailText(*firstBien));
  } else if (showsCount(firstBien, biens)) {
    addLine(c.linesBeforeChips, "home_work", QString::number(biens.count) + " bien(s)");
  }
  c.chips = biens.diagnostics;

  // The validity test guards relativeDay as well as the line itself, so an unreadable stored date
  // simply shows no appointment.
  if (const QDate date = appointment(mission); date.isValid()) {
    QString text = date.toString("dd/MM/yyyy");
    if (mission.heureRdv) text += " à " + *mission.heureRdv;
    addLine(c.linesAfterChips, "event", text + relativeDay(date, today));
  }
  addLine(c.linesAfterChips, "assignment_ind", mission.donneurOrdre);

  if (hasPrice(mission)) {
    const double p = *mission.prixHtTotal;
    c.priceText = text_format::frenchAmount(p) + " HT";
  }
  c.showClore = showClore(mission);
  return c;
}

// The summary must come from this same mission's property list, since chips and the count line are
// taken from it unchecked.
MissionCardShape missionCardShape(const Mission& mission, const Client* client, const Bien* firstBien,
                                  const MissionBiensSummary& biens,
                                  const std::function<QDate(const QString&)>& readDate) {
  MissionCardShape s;
  s.transferred = isTransferred(mission);
  if (client && shown(clientDisplayName(*client))) ++s.linesBeforeChips;
  // Each predicate adds 0 or 1: a known property with a blank detail adds one line, otherwise two.
  if (firstBien) s.linesBeforeChips += int(shownAddress(*firstBien)) + int(shownDetail(*firstBien));
  else if (showsCount(firstBien, biens)) ++s.linesBeforeChips;
  s.chips = biens.diagnostics;
  // The appointment line is never blank: it starts with the date.
  if (mission.dateRdv && readDate(*mission.dateRdv).isValid()) ++s.linesAfterChips;
  if (shown(mission.donneurOrdre)) ++s.linesAfterChips;
  s.hasPrice = hasPrice(mission);
  s.showClore = showClore(mission);
  return s;
}
