/*
 * Pins down the texts, colours, ordering and visibility choices that the dashboard functions
 * derive from missions, clients, properties, backup state and Drive state. Small builders create
 * the records, and the tests either walk a table of inputs and expected results or adjust one
 * record step by step. The current time is passed in as a constant, so the selection of today's
 * missions does not depend on the day the tests run. Optional results carry meaning throughout: an
 * empty one stands for an unusable date, a card that is not displayed or a failure that needs no
 * message.
 */
#include <gtest/gtest.h>

#include "features/dashboard/dashboard_values.h"

using namespace dashboard;

namespace {

const QDateTime kValuesNow(QDate(2024, 5, 3), QTime(9, 30), Qt::LocalTime);

// The reference is built from m.id because id has already been moved from by then. A mission made
// with id "m" therefore has the reference "REF-m", which the title checks rely on.
Mission mission(QString id, std::optional<QString> date, std::optional<double> prix = std::nullopt,
                QString statut = "Planifiée") {
  Mission m;
  m.id = std::move(id);
  m.reference = "REF-" + m.id;
  m.dateRdv = std::move(date);
  m.prixHtTotal = prix;
  m.statut = std::move(statut);
  return m;
}

// Keeps the order of the input, so comparing the result checks sorting as well as selection.
QStringList ids(const std::vector<Mission>& missions) {
  QStringList out;
  for (const Mission& m : missions) out << m.id;
  return out;
}

Client client(QString id, QString nom, QString statut = "Actif") {
  Client c;
  c.id = std::move(id);
  c.nom = std::move(nom);
  c.statut = std::move(statut);
  return c;
}

TEST(DashboardValuesTest, AppointmentDates) {
  // Date-only text and text without an offset keep the day as written. With an offset, the
  // expected day is the UTC one: 01:30 on 1 June at +02:00 is 23:30 on 31 May. Day-first text, an
  // impossible day such as 30 February, an empty string and an absent value all give no date.
  const std::pair<std::optional<QString>, std::optional<QDate>> cases[] = {
      {QString("2024-05-03"), QDate(2024, 5, 3)},
      {QString("2024-05-03T14:00:00"), QDate(2024, 5, 3)},
      {QString("2024-05-03 14:00"), QDate(2024, 5, 3)},
      {QString("2024-05-31T23:30:00Z"), QDate(2024, 5, 31)},
      {QString("2024-06-01T01:30:00+02:00"), QDate(2024, 5, 31)},
      {QString("03/05/2024"), std::nullopt},
      {QString("2024-02-30"), std::nullopt},
      {QString(""), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(rdvDate(text), expected) << text.value_or("(absent)").toStdString();
}

TEST(DashboardValuesTest, TodayMissionsUntimedFirstThenByTime) {
  std::vector<Mission> missions{
      mission("late", "2024-05-03"),       mission("yesterday", "2024-05-02"),
      mission("untimed1", "2024-05-03"),   mission("withTime", "2024-05-03T08:00:00"),
      mission("untimed2", "2024-05-03"),   mission("early", "2024-05-03"),
      mission("nodate", std::nullopt),
  };
  // Only these three entries get a separate time. The one at index 3 also has 08:00 inside its
  // date text, yet it is expected after "early" at 08:15, because its heureRdv of 11:00 decides
  // the order.
  missions[0].heureRdv = "14:30";
  missions[3].heureRdv = "11:00";
  missions[5].heureRdv = "08:15";
  const auto today = todayMissions(missions, kValuesNow);
  // Untimed missions come first and keep their input order, so untimed1 must stay ahead of
  // untimed2. The timed ones follow as 08:15, 11:00 and 14:30.
  EXPECT_EQ(ids(today), QStringList({"untimed1", "untimed2", "early", "withTime", "late"}));
  EXPECT_EQ(todayTime(today[0]), "--:--");
  EXPECT_EQ(todayTime(today[1]), "--:--");
  EXPECT_EQ(todayTime(today[2]), "08:15");
  // Moving the clock by a day shows that the match is on the exact day: 4 May has no mission, 2
  // May has one, and the undated mission appears in neither result.
  EXPECT_TRUE(todayMissions(missions, kValuesNow.addDays(1)).empty());
  EXPECT_EQ(ids(todayMissions(missions, kValuesNow.addDays(-1))), QStringList({"yesterday"}));
}

TEST(DashboardValuesTest, TodayRowTexts) {
  Bien lilas;
  lilas.id = "b1";
  lilas.adresseNumero = "12";
  lilas.adresseRue = "rue des Lilas";
  lilas.ville = "Lyon";
  Bien sansNumero;
  sansNumero.id = "b2";
  sansNumero.adresseRue = "Place Bellecour";
  sansNumero.ville = "Lyon";
  const QHash<QString, Bien> biens{{"b1", lilas}, {"b2", sansNumero}};
  const QHash<QString, Client> clients{{"c1", client("c1", "Durand")}};

  // One row of the subtitle fallback: the address of the first listed property that is found in
  // biens, then the client's name, then an empty string. An unknown property id is skipped instead
  // of ending the search, and a list that cannot be parsed counts as having no property.
  struct Case {
    const char* what;
    QString biensJson;
    QString clientId;
    QString subtitle;
  };
  const Case cases[] = {
      {"first property", R"([{"bien_id":"b1"},{"bien_id":"b2"}])", "c1", "12 rue des Lilas, Lyon"},
      {"no street number", R"([{"bien_id":"b2"}])", "c1", "Place Bellecour, Lyon"},
      {"first unknown, next found", R"([{"bien_id":"gone"},{"bien_id":"b1"}])", "c1", "12 rue des Lilas, Lyon"},
      {"no property: the client", "[]", "c1", "Durand"},
      {"unreadable list: the client", "not json", "c1", "Durand"},
      {"nothing known", R"([{"bien_id":"gone"}])", "c9", ""},
  };
  for (const Case& c : cases) {
    Mission m = mission("m", "2024-05-03");
    m.biens = c.biensJson;
    m.clientId = c.clientId;
    EXPECT_EQ(todaySubtitle(m, biens, clients), c.subtitle) << c.what;
  }

  Mission draft = mission("m", "2024-05-03");
  EXPECT_EQ(todayTitle(draft), "REF-m");
  // With no reference, the title falls back to the draft label instead of being blank.
  draft.reference.clear();
  EXPECT_EQ(todayTitle(draft), "Brouillon");
}

TEST(DashboardValuesTest, LastMissionLine) {
  const QHash<QString, Client> clients{{"c1", client("c1", "Durand")}};
  Mission m = mission("open", "2024-05-01", 0, "En cours");
  m.clientId = "c1";
  EXPECT_EQ(lastMissionSubtitle(m, clients), "REF-open · Durand");
  m.reference.clear();
  EXPECT_EQ(lastMissionSubtitle(m, clients), "Mission sans référence · Durand");
  // The reference is still empty from the previous step. An unknown client removes the separator
  // along with the name, so no dangling dot remains.
  m.clientId = "unknown";
  EXPECT_EQ(lastMissionSubtitle(m, clients), "Mission sans référence");
}

TEST(DashboardValuesTest, RevenueLabel) {
  EXPECT_EQ(revenueLabel(300.5), "301\u00A0€");
  EXPECT_EQ(revenueLabel(0), "0\u00A0€");
  EXPECT_EQ(revenueLabel(1234.49), "1\u202F234\u00A0€");
}

TEST(DashboardValuesTest, Onboarding) {
  struct Case {
    int clients, missions;
    bool hidden, dismissed;
    bool shown;
    Onboarding texts;
  };
  const Onboarding firstClient{"Commencez par créer votre premier client.", "Créer mon premier client",
                               "/clients/nouveau"};
  const Onboarding firstMission{"Créez votre première mission.", "Créer ma première mission", "/missions/nouvelle"};
  // A missing client takes priority over the mission count, so 0 clients with 2 missions still
  // asks for a client. After that the text counts down to three missions: 1 done leaves 2, 2 done
  // leave 1, and at 3 the panel disappears. Either flag hides it earlier.
  const Case cases[] = {
      {0, 0, false, false, true, firstClient},
      {0, 2, false, false, true, firstClient},
      {1, 0, false, false, true, firstMission},
      {1, 1, false, false, true,
       {"Encore 2 mission(s) pour prendre vos marques.", "Créer une nouvelle mission", "/missions/nouvelle"}},
      {4, 2, false, false, true,
       {"Encore 1 mission(s) pour prendre vos marques.", "Créer une nouvelle mission", "/missions/nouvelle"}},
      {4, 3, false, false, false, {}},
      {1, 0, true, false, false, {}},
      {1, 0, false, true, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(showOnboarding(c.missions, c.hidden, c.dismissed), c.shown) << c.clients << "/" << c.missions;
    // Rows that are not shown hold empty placeholder texts, so the texts are compared only when
    // the panel is visible.
    if (c.shown) EXPECT_EQ(onboarding(c.clients, c.missions), c.texts) << c.clients << "/" << c.missions;
  }
}

TEST(DashboardValuesTest, BackupCardStates) {
  const QColor red(0xDC2626), amber(0xF59E0B), brown(0xB45309);
  // Builds a reminder whose timestamp agrees with its age: each day takes 86,400,000 ms off a
  // fixed instant, so 10 days gives 1,699,136,000,000. Without an age, lastTimestamp is left unset
  // here, which represents a backup that was never made.
  auto state = [](bool remind, std::optional<int64_t> days, QString label) {
    BackupReminderState s;
    s.shouldRemind = remind;
    s.daysSince = days;
    if (days) s.lastTimestamp = 1'700'000'000'000 - *days * 86'400'000;
    s.label = std::move(label);
    return s;
  };
  struct Case {
    const char* what;
    std::optional<BackupReminderState> reminder;
    bool hidden;
    std::optional<BackupCardLook> look;
  };
  // An empty look means no card. Thirteen and fourteen days sit on either side of the switch from
  // amber to red, and a missing backup is red with its own wording. The last row shows that
  // closing the card wins even over the red state.
  const Case cases[] = {
      {"not read yet", std::nullopt, false, std::nullopt},
      {"no reminder", state(false, 2, "il y a 2 jours"), false, std::nullopt},
      {"never backed up", state(true, std::nullopt, "Jamais"), false,
       BackupCardLook{red, red, "Aucune sauvegarde effectuée",
                      "Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre."}},
      {"ten days", state(true, 10, "il y a 10 jours"), false,
       BackupCardLook{amber, brown, "Sauvegarde à refaire",
                      "Dernière sauvegarde : il y a 10 jours. Pensez à sauvegarder."}},
      {"thirteen days", state(true, 13, "il y a 13 jours"), false,
       BackupCardLook{amber, brown, "Sauvegarde à refaire",
                      "Dernière sauvegarde : il y a 13 jours. Pensez à sauvegarder."}},
      {"fourteen days", state(true, 14, "il y a 14 jours"), false,
       BackupCardLook{red, red, "Sauvegarde à refaire",
                      "Dernière sauvegarde : il y a 14 jours. Pensez à sauvegarder."}},
      {"closed on the page", state(true, 14, "il y a 14 jours"), true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(backupCard(c.reminder, c.hidden), c.look) << c.what;
}

TEST(DashboardValuesTest, DriveBadgeStatesAndActions) {
  struct Case {
    DriveStatus status;
    QString label;
    QColor rgb;
    double opacity;
    DriveBadgeAction action;
  };
  const Case cases[] = {
      {DriveStatus::checking, "Vérification...", Qt::white, 0.24, DriveBadgeAction::nothing},
      {DriveStatus::connected, "Drive connecté", QColor(0x4ADE80), 0.25, DriveBadgeAction::nothing},
      {DriveStatus::offline, "Hors ligne", Qt::white, 0.24, DriveBadgeAction::recheck},
      {DriveStatus::disconnected, "Drive déconnecté", QColor(0xF87171), 0.30, DriveBadgeAction::reconnect},
  };
  for (const Case& c : cases) {
    const DriveBadgeLook look = driveBadge(c.status);
    EXPECT_EQ(look.label, c.label);
    // rgb() leaves out the transparency, so the base colour is compared here and the opacity
    // separately below.
    EXPECT_EQ(look.background.rgb(), c.rgb.rgb()) << c.label.toStdString();
    // QColor stores alpha as an integer, so 0.24 does not come back exactly. The tolerance absorbs
    // that rounding but still tells 0.24 from 0.25.
    EXPECT_NEAR(look.background.alphaF(), c.opacity, 0.005) << c.label.toStdString();
    EXPECT_EQ(driveBadgeAction(c.status), c.action) << c.label.toStdString();
  }
}

TEST(DashboardValuesTest, DriveFailureToConfirmBeforeReconnecting) {
  // Text is expected only for a failed check that has a status code other than 401. A 401 gives
  // none even though it carries a message, and neither does a failure without a status. When the
  // message is absent, "inconnue" takes its place, as in the 500 row.
  const std::pair<std::optional<DriveCheck>, std::optional<QString>> cases[] = {
      {std::nullopt, std::nullopt},
      {DriveCheck{true, 200, std::nullopt}, std::nullopt},
      {DriveCheck{false, 401, QString("Invalid Credentials")}, std::nullopt},
      {DriveCheck{false, std::nullopt, std::nullopt}, std::nullopt},
      {DriveCheck{false, 403, QString("Rate limit")}, QString("Erreur 403 : Rate limit")},
      {DriveCheck{false, 500, std::nullopt}, QString("Erreur 500 : inconnue")},
  };
  for (const auto& [detail, text] : cases) EXPECT_EQ(driveFailureText(detail), text);
}

}  // namespace
