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

void addLine(QList<MissionCardContent::Line>& lines, const QString& icon, const QString& text) {
  if (!text.trimmed().isEmpty()) lines << MissionCardContent::Line{icon, text};
}

}  // namespace

QString relativeDay(const QDate& date, const QDate& today) {
  const qint64 days = today.daysTo(date);
  if (days == 0) return QStringLiteral(" · aujourd'hui");
  if (days == 1) return QStringLiteral(" · demain");
  if (days == -1) return QStringLiteral(" · hier");
  if (days >= 2 && days <= 7) return QStringLiteral(" · dans %1 j").arg(days);
  return {};
}

MissionCardContent missionCardContent(const Mission& mission, const Client* client, const Bien* firstBien,
                                      const QDate& today) {
  MissionCardContent c;
  c.missionId = mission.id;
  c.transferred = mission.transferredAt && !mission.transferredAt->isEmpty();
  if (c.transferred) c.transferBanner = QStringLiteral("Transférée à ") + mission.ownerDeviceName;
  c.title = mission.reference.isEmpty() ? mission_labels::kBrouillon : mission.reference;
  c.statut = mission.statut;

  const QList<MissionBien> biens = parseMissionBiens(mission.biens);
  if (client) addLine(c.linesBeforeChips, "person", clientDisplayName(*client));
  if (firstBien) {
    const Bien& b = *firstBien;
    addLine(c.linesBeforeChips, "place",
            (b.adresseNumero + " " + b.adresseRue + ", " + b.codePostal + " " + b.ville).trimmed());
    QStringList detail{b.typeBien};
    if (!b.niveau.isEmpty()) detail << "Niv. " + b.niveau;
    if (!b.numeroPorte.isEmpty()) detail << "Porte " + b.numeroPorte;
    if (!b.numeroLot.isEmpty()) detail << "Lot " + b.numeroLot;
    addLine(c.linesBeforeChips, "home", detail.join(" · "));
  } else if (biens.size() > 1) {
    addLine(c.linesBeforeChips, "home_work", QString::number(biens.size()) + " bien(s)");
  }
  for (const MissionBien& b : biens) c.chips << b.diagnostics;

  if (mission.dateRdv) {
    const QDate date = timestamps::parseIsoDate(*mission.dateRdv);
    if (date.isValid()) {
      QString text = date.toString("dd/MM/yyyy");
      if (mission.heureRdv) text += " à " + *mission.heureRdv;
      addLine(c.linesAfterChips, "event", text + relativeDay(date, today));
    }
  }
  addLine(c.linesAfterChips, "assignment_ind", mission.donneurOrdre);

  if (mission.prixHtTotal && *mission.prixHtTotal > 0) {
    const double p = *mission.prixHtTotal;
    c.priceText = (p == std::trunc(p) ? text_format::fixed(p, 0) : text_format::fixed(p, 2)) + " € HT";
  }
  c.showClore = mission.statut != mission_labels::kTerminee && mission.statut != mission_labels::kAnnulee;
  return c;
}
