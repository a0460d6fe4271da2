/*
 * Turns mission, client and property rows, the backup reminder and the drive status into the
 * texts, colours, icons and choices shown on the home page. The functions here keep no state
 * between calls: rows, counts and the current time come in as arguments, so the same input gives
 * the same result. Absent data is answered with an empty optional, a fallback text or an empty
 * string.
 */
#include "features/dashboard/dashboard_values.h"

#include <algorithm>

#include "features/clients/client_display_name.h"
#include "features/missions/mission_bien.h"
#include "shared/clock.h"
#include "shared/text_format.h"
#include "shared/theme_color.h"

namespace dashboard {

namespace {

// The pointer leads into the map itself, so it must not outlive the map or a change to it. Null
// when the mission's client is not in the map.
const Client* clientOf(const Mission& m, const RowMap<Client>& clients) {
  auto it = clients.constFind(m.clientId);
  return it == clients.constEnd() ? nullptr : &it.value();
}

}  // namespace

// Empty when the date is absent or cannot be parsed. 23:30 on 5 March at offset -02:00 counts as 6
// March, its UTC date.
std::optional<QDate> rdvDate(const std::optional<QString>& dateRdv) {
  if (!dateRdv) return std::nullopt;
  const QDateTime dt = timestamps::parseIso(*dateRdv);
  if (!dt.isValid()) return std::nullopt;
  // A zoned text is a UTC instant: its calendar date is the UTC one.
  return dt.timeSpec() == Qt::LocalTime ? dt.date() : dt.toUTC().date();
}

// The no-break space keeps the euro sign on the same line as the amount.
QString revenueLabel(double revenue) { return text_format::french(revenue, 0) + QStringLiteral("\u00A0€"); }

// Compares the written day by prefix, without parsing: "2024-03-05" and "2024-03-05T09:00" both
// match 5 March.
std::vector<Mission> todayMissions(const std::vector<Mission>& missions, const QDateTime& now) {
  const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
  std::vector<Mission> out;
  for (const Mission& m : missions)
    if (m.dateRdv && m.dateRdv->startsWith(today)) out.push_back(m);
  // Times compare as text, which follows the clock while hours have two digits. Missions without a
  // time come first, and equal times keep their incoming order.
  std::stable_sort(out.begin(), out.end(), [](const Mission& a, const Mission& b) {
    return a.heureRdv.value_or(QString()) < b.heureRdv.value_or(QString());
  });
  return out;
}

QString todayTime(const Mission& mission) {
  const QString time = mission.heureRdv.value_or(QString()).trimmed();
  return time.isEmpty() ? QStringLiteral("--:--") : time;
}

QString todayTitle(const Mission& mission) {
  return mission.reference.isEmpty() ? QStringLiteral("Brouillon") : mission.reference;
}

// The first linked property found in the map gives the address; ids without a row are skipped.
// With none found, the client's name stands in, or an empty string.
QString todaySubtitle(const Mission& mission, const RowMap<Bien>& biens,
                      const RowMap<Client>& clients) {
  for (const MissionBien& mb : parseMissionBiens(mission.biens)) {
    auto it = biens.constFind(mb.bienId);
    if (it == biens.constEnd()) continue;
    const Bien& b = it.value();
    // Trimming drops the leading space left by an empty street number.
    return (b.adresseNumero + ' ' + b.adresseRue + QStringLiteral(", ") + b.ville).trimmed();
  }
  const Client* client = clientOf(mission, clients);
  return client ? clientDisplayName(*client) : QString();
}

QString lastMissionSubtitle(const Mission& mission, const RowMap<Client>& clients) {
  QString text = mission.reference.isEmpty() ? QStringLiteral("Mission sans référence") : mission.reference;
  if (const Client* client = clientOf(mission, clients)) text += QStringLiteral(" · ") + clientDisplayName(*client);
  return text;
}

// The limit of 3 is also the target that onboarding() counts down to, so change both together.
bool showOnboarding(int missionCount, bool hiddenOnPage, bool dismissedInSettings) {
  return missionCount < 3 && !hiddenOnPage && !dismissedInSettings;
}

// The client step comes first, even if missions exist.
Onboarding onboarding(int clientCount, int missionCount) {
  if (clientCount == 0)
    return {QStringLiteral("Commencez par créer votre premier client."), QStringLiteral("Créer mon premier client"),
            QStringLiteral("/clients/nouveau")};
  if (missionCount == 0)
    return {QStringLiteral("Créez votre première mission."), QStringLiteral("Créer ma première mission"),
            QStringLiteral("/missions/nouvelle")};
  // Two missions give "Encore 1". From 3 upwards the count would be zero or negative, hence the
  // limit in showOnboarding().
  return {QStringLiteral("Encore %1 mission(s) pour prendre vos marques.").arg(3 - missionCount),
          QStringLiteral("Créer une nouvelle mission"), QStringLiteral("/missions/nouvelle")};
}

std::optional<BackupCardLook> backupCard(const std::optional<BackupReminderState>& reminder, bool hiddenOnPage) {
  if (!reminder || !reminder->shouldRemind || hiddenOnPage) return std::nullopt;
  // An unknown age counts as urgent; otherwise 13 days is not urgent and 14 is.
  const bool urgent = !reminder->daysSince || *reminder->daysSince >= 14;
  // Chooses the wording only; the colours depend on the age.
  const bool never = !reminder->lastTimestamp;
  BackupCardLook look;
  look.accent = urgent ? kBackupOverdue : kBackupDue;
  look.iconColor = urgent ? QColor(0xDC2626) : QColor(0xB45309);
  look.title = never ? QStringLiteral("Aucune sauvegarde effectuée") : QStringLiteral("Sauvegarde à refaire");
  look.body = never ? QStringLiteral("Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre.")
                    : QStringLiteral("Dernière sauvegarde : ") + reminder->label +
                          QStringLiteral(". Pensez à sauvegarder.");
  return look;
}

DriveBadgeLook driveBadge(DriveStatus status) {
  switch (status) {
    case DriveStatus::checking:
      return {QStringLiteral("Vérification..."), withOpacity(Qt::white, 0.24), QStringLiteral("hourglass_top")};
    case DriveStatus::connected:
      return {QStringLiteral("Drive connecté"), withOpacity(QColor(0x4ADE80), 0.25), QStringLiteral("cloud_done")};
    case DriveStatus::offline:
      return {QStringLiteral("Hors ligne"), withOpacity(Qt::white, 0.24), QStringLiteral("wifi_off")};
    case DriveStatus::disconnected:
      return {QStringLiteral("Drive déconnecté"), withOpacity(QColor(0xF87171), 0.30), QStringLiteral("cloud_off")};
  }
  // Reached only by a value outside the four statuses. Without a default case, compilers can warn
  // when a new status is left out.
  return {};
}

DriveBadgeAction driveBadgeAction(DriveStatus status) {
  switch (status) {
    case DriveStatus::offline:
      return DriveBadgeAction::recheck;
    case DriveStatus::disconnected:
      return DriveBadgeAction::reconnect;
    // Checking and connected: a tap has nothing to do.
    default:
      return DriveBadgeAction::nothing;
  }
}

// Only a failed check with a status code other than 401 yields a text.
std::optional<QString> driveFailureText(const std::optional<DriveCheck>& detail) {
  if (!detail || detail->ok || !detail->statusCode || *detail->statusCode == 401) return std::nullopt;
  // Both values go in with one arg() call, so a "%1" inside the message is left as it is.
  return QStringLiteral("Erreur %1 : %2")
      .arg(QString::number(*detail->statusCode), detail->message.value_or(QStringLiteral("inconnue")));
}

}  // namespace dashboard
