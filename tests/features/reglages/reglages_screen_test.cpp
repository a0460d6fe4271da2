/*
 * Runs the settings hub inside a real router, over a test database and a launcher that records
 * links. The fixture opens branch 5, whose first page is the hub, and each test then works through
 * the hub's widgets. Writes to the profile table must reach the card without a call from the test,
 * while the vendor address and the database status are checked after setDatabaseStatus. Taps are
 * judged by the router's location, or by the links the launcher recorded.
 */
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "data/db/drift_db.h"
#include "features/reglages/reglages_screen.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/url_launcher.h"
#include "services/vendor_service.h"
#include "support/main_db_fixture.h"
#include "support/wait_for.h"

namespace {

class ReglagesScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override comes before the router is built on this scope, so that the hub reads the test
    // database.
    scope.override(driftDbProvider, db);
    launcher = std::make_shared<RecordingUrlLauncher>();
    Platform::setUrlLauncher(launcher);
    // Just the hub's builder is taken from the global registry, which is why the tests compare
    // locations and not the screens opened.
    screens.add("ReglagesScreen", *ScreenRegistry::global().find("ReglagesScreen"));
    router = std::make_unique<Router>(scope, RouteTable::app(), screens);
    window.reset(router->widget());
    window->resize(900, 800);
    window->show();
    router->goBranch(5);
  }
  void TearDown() override {
    // The window goes before the router it came from, and both before the scope, registry and
    // database declared above them.
    window.reset();
    router.reset();
  }
  // Looked up afresh at each call. It is null when the branch has no page or its first page is of
  // another type, so a test that needs the hub fails at once without it.
  ReglagesScreen* hub() const { return qobject_cast<ReglagesScreen*>(router->branchPages(5).value(0)); }
  // The id is fixed, so this is meant for one profile per test; a test changes that profile with
  // an UPDATE.
  void addProfile(const QString& prenom, const QString& nom, const QString& raison, const QString& email) {
    db->db().execute(
        "INSERT INTO diagnostiqueur (id, updated_at, nom, prenom, raison_sociale, email) VALUES (?, ?, ?, ?, ?, ?)",
        {QString("d1"), QString("2026-01-01T00:00:00.000000Z"), nom, prenom, raison, email});
  }
  QString cardText(const char* name) const { return hub()->body()->findChild<QLabel*>(name)->text(); }
  // Gathers the non-empty labels at any depth, in the order findChildren returns them, which the
  // order checks rely on.
  static QStringList texts(const QWidget* w) {
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>())
      if (!l->text().isEmpty()) out << l->text();
    return out;
  }
  void tap(QWidget* w) {
    // A fatal assertion leaves this helper only: the calling test goes on to its next line.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    QApplication::processEvents();
  }

  MainDbFixture main;
  // Must stay declared after the fixture, whose path its initializer uses.
  std::shared_ptr<DriftDb> db = std::make_shared<DriftDb>(main.path());
  std::shared_ptr<RecordingUrlLauncher> launcher;
  ProviderScope scope;
  ScreenRegistry screens;
  std::unique_ptr<Router> router;
  std::unique_ptr<QWidget> window;
};

TEST_F(ReglagesScreenTest, WithoutProfileTheCardStillLeadsToTheProfiles) {
  ASSERT_NE(hub(), nullptr);
  EXPECT_EQ(hub()->title(), QString::fromUtf8("Réglages"));
  EXPECT_EQ(cardText("profileTitle"), QString::fromUtf8("Non configuré"));
  EXPECT_EQ(cardText("profileSubtitle"), QString::fromUtf8("Configurer votre profil →"));
  tap(hub()->entry("profileCard"));
  EXPECT_EQ(router->location(), "/reglages/diagnostiqueurs");
  EXPECT_EQ(router->branchLocations(5), (QStringList{"/reglages", "/reglages/diagnostiqueurs"}))
      << "the hub stays under the screen it opened";
}

TEST_F(ReglagesScreenTest, CardFollowsTheProfile) {
  // With both names empty the title falls back to the company name, and the empty email keeps the
  // invitation as subtitle.
  addProfile("", "", "Diag Conseil", "");
  EXPECT_EVENTUALLY_EQ(cardText("profileTitle"), QString("Diag Conseil"));
  EXPECT_EQ(cardText("profileSubtitle"), QString::fromUtf8("Configurer votre profil →"));
  // The stray spaces are deliberate: ' Jeanne' and 'Martin ' must show as "Jeanne Martin", with a
  // single space between them.
  db->db().execute("UPDATE diagnostiqueur SET prenom = ' Jeanne', nom = 'Martin ', email = 'j@diag.fr'");
  EXPECT_EVENTUALLY_EQ(cardText("profileTitle"), QString("Jeanne Martin"));
  EXPECT_EQ(cardText("profileSubtitle"), QString("j@diag.fr"));
}

TEST_F(ReglagesScreenTest, SectionsAndEntriesInOrderEachOpeningItsScreen) {
  const QStringList shown = texts(hub()->body());
  const QStringList order{"PARAMÈTRES ENTREPRISE", "Identité légale, diagnostiqueurs, certifications, logo & signature",
                          "SYNCHRONISATION", "Synchroniser le patrimoine", "Sauvegarde & Restauration",
                          "Transfert local (LocalSend)", "Journal d'audit", "TARIFS & PRODUITS", "Grille tarifaire",
                          "INTELLIGENCE ARTIFICIELLE", "Configuration IA", "EMAIL", "Email SMTP", "Templates Email",
                          "APPLICATION", "Leica Disto", "Nommage des missions", "À propos de Tarvelinko",
                          "Contacter le développeur"};
  // Each text is searched for after the last one found, so other labels may stand between them. A
  // missing text gives -1, fails, and leaves the position as it was, so the following ones are
  // still checked from the right place.
  int at = -1;
  for (const QString& t : order) {
    const int i = shown.indexOf(t, at + 1);
    EXPECT_GT(i, at) << t.toStdString();
    at = std::max(at, i);
  }

  const QList<QPair<QString, QString>> targets{
      {"Paramètres entreprise", "/reglages/diagnostiqueurs"}, {"Synchroniser le patrimoine", "/reglages/patrimoine"},
      {"Sauvegarde & Restauration", "/reglages/sauvegarde"},  {"Transfert local (LocalSend)", "/reglages/localsend"},
      {"Journal d'audit", "/reglages/audit"},                 {"Grille tarifaire", "/reglages/tarifs"},
      {"Configuration IA", "/reglages/ia"},                   {"Email SMTP", "/reglages/smtp"},
      {"Templates Email", "/reglages/templates-email"},       {"Leica Disto", "/reglages/leica"},
      {"Nommage des missions", "/reglages/nommage"}};
  for (const auto& [title, location] : targets) {
    QWidget* entry = hub()->entry(title);
    ASSERT_NE(entry, nullptr) << title.toStdString();
    EXPECT_NE(entry->findChild<QLabel*>("entryChevron"), nullptr) << title.toStdString();
    tap(entry);
    EXPECT_EQ(router->location(), location);
    EXPECT_EQ(router->branchLocations(5).size(), 2) << "opening replaces, it does not stack: " << title.toStdString();
    // Back to the hub before the next entry, so that each round starts from the same location.
    router->go("/reglages");
  }
}

TEST_F(ReglagesScreenTest, AboutDoesNothingAndContactWritesToTheVendor) {
  QWidget* about = hub()->entry(QString::fromUtf8("À propos de Tarvelinko"));
  ASSERT_NE(about, nullptr);
  // The missing chevron marks an entry that opens nothing, unlike those of the previous test.
  EXPECT_EQ(about->findChild<QLabel*>("entryChevron"), nullptr);
  tap(about);
  EXPECT_EQ(router->location(), "/reglages");
  EXPECT_TRUE(launcher->opened.isEmpty());

  // The address is stored before the list is rebuilt, and the entry looked up only afterwards,
  // since a pointer taken earlier could belong to the old list.
  main.docs.preferences->setString(VendorService::kContactEmailKey, "support@example.org");
  hub()->setDatabaseStatus({});  // rebuilds the list
  QWidget* contact = hub()->entry(QString::fromUtf8("Contacter le développeur"));
  EXPECT_TRUE(texts(contact).contains("support@example.org"));
  tap(contact);
  EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl("mailto:support@example.org")});
}

TEST_F(ReglagesScreenTest, DatabaseStatusTellsHowTheDatabaseCameUp) {
  auto statusTexts = [this] {
    QStringList out;
    // Both the success and the error titles begin with this prefix. The list is searched at each
    // call because every new status may replace the entries.
    for (QWidget* w : hub()->body()->findChildren<QWidget*>("reglagesEntry"))
      if (w->property("title").toString().startsWith(QString::fromUtf8("Base de données"))) out << texts(w);
    return out;
  };
  // The 7 shows up as "v7" in the title, and the flag after it picks the second line: true for an
  // inherited database, false for a new one.
  hub()->setDatabaseStatus({BootstrapResult{main.path(), 7, true}, {}});
  EXPECT_EQ(statusTexts(), (QStringList{QString::fromUtf8("Base de données — schéma v7"),
                                        QString::fromUtf8("Base héritée de l'app existante")}));
  hub()->setDatabaseStatus({BootstrapResult{main.path(), 7, false}, {}});
  // value(1) gives an empty string if the line is missing, so the check fails without reading past
  // the end.
  EXPECT_EQ(statusTexts().value(1), QString::fromUtf8("Base créée à neuf"));
  hub()->setDatabaseStatus({std::nullopt, QString::fromUtf8("disque plein")});
  EXPECT_EQ(statusTexts(), (QStringList{QString::fromUtf8("Base de données : erreur"), "disque plein"}));
  // Neither a result nor an error: the entry disappears altogether.
  hub()->setDatabaseStatus({});
  EXPECT_TRUE(statusTexts().isEmpty());
}

}  // namespace
