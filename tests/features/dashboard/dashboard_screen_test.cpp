#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <thread>

#include "shared/page_scaffold.h"
#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/biens/biens_repository.h"
#include "features/clients/clients_repository.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/drive_badge.h"
#include "features/missions/missions_repository.h"
#include "platform/preference_store.h"
#include "shared/bottom_sheet.h"
#include "shared/snack_bar.h"
#include "support/fake_drive.h"
#include "support/main_db_fixture.h"
#include "support/pixels.h"
#include "support/test_clock.h"
#include "shared/theme.h"
#include "support/light_theme_scope.h"
#include "support/program_style_scope.h"
#include "support/wait_for.h"
#include "support/widget_text.h"

namespace {

// 24 × 60 × 60 × 1000 milliseconds.
constexpr int64_t kDayMs = 86'400'000;

// A page the test registered, built for a tool or the backup settings.
class NamedPage : public QLabel {
 public:
  explicit NamedPage(QString screen) : screen(std::move(screen)) {}
  // Tells which tool was opened. The class declares no Q_OBJECT, so tests reach it with
  // dynamic_cast and not qobject_cast.
  QString screen;
};

// Holds what the page depends on for the length of a test. Tests seed the database or the
// preferences, call open(), then look widgets up by object name.
class DashboardScreenTest : public ::testing::Test {
 protected:
  // Everything here must be in place before open(), since the page takes its database, settings
  // and Drive account from the scope as it is built.
  void SetUp() override {
    scope.override(driftDbProvider, db);
    scope.override(appVersionProvider, std::make_shared<QString>("1.2.3"));
    scope.override(appSettingsProvider, std::make_shared<AppSettings>(*main.docs.preferences));
    scope.override(driveAuthProvider, std::static_pointer_cast<GoogleDriveAuth>(auth));
    // Answers by access token: "ok" is accepted, "down" has no HTTP status, as when the service
    // cannot be reached, and "refused" is a 403 with a message. storeToken chooses among them.
    check.answers = {{"ok", DriveCheck{true, 200, std::nullopt}},
                     {"down", DriveCheck{false, std::nullopt, std::nullopt}},
                     {"refused", DriveCheck{false, 403, QString("Rate limit")}}};
    // "ReseauxScreen" is left out on purpose of this list: the router shows its placeholder page
    // for it, which EachToolOpensItsPage expects.
    for (const QString& name : {"RouteOptimizerScreen", "SurfaceCalculatorScreen", "MemoNormesScreen",
                                "GlazingTestScreen", "SolarMaskScreen", "BdnbScreen", "ErpScreen", "BackupScreen"})
      screens.add(name, [name](const ScreenContext&, const RouteArgs& args) {
        // A tool opened from the dashboard belongs to no mission, so no mission id may be passed
        // on.
        EXPECT_FALSE(args.has("missionId")) << name.toStdString();
        return new NamedPage(name);
      });
    // The page as the application registers it.
    screens.add("DashboardScreen", *ScreenRegistry::global().find("DashboardScreen"));
  }
  // The window is the router's own widget, so it goes before the router, and both go before the
  // fixture's database and scope.
  void TearDown() override {
    window.reset();
    router.reset();
  }

  // Drops the former window before its router is replaced, then takes ownership of the new
  // router's widget. It returns without running the event loop, so a test can look at the page
  // before anything queued has run.
  DashboardScreen* open() {
    window.reset();
    router = std::make_unique<Router>(scope, RouteTable::app(), screens);
    window.reset(router->widget());
    window->resize(1100, 1000);
    window->show();
    return dashboard();
  }
  // The first page of the first branch, even when another page is pushed above it; null when there
  // is none.
  DashboardScreen* dashboard() const { return qobject_cast<DashboardScreen*>(router->branchPages(0).value(0)); }
  // Lets queued rebuilds and taps run.
  static void settle() {
    // Several passes, because an event handled in one may post another that only the next
    // delivers.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Returns null for a widget that is hidden as well as for one that does not exist, so a
  // comparison with nullptr means "not shown". Visibility is taken relative to the page, so it
  // holds even when the page itself is covered.
  template <class T = QWidget>
  T* named(const QString& name) const {
    T* w = dashboard()->findChild<T*>(name);
    return w && w->isVisibleTo(dashboard()) ? w : nullptr;
  }
  // Like named, but returns each visible widget of that name, in the order findChildren gives
  // them.
  QList<QWidget*> all(const QString& name) const {
    QList<QWidget*> out;
    for (QWidget* w : dashboard()->findChildren<QWidget*>(name))
      if (w->isVisibleTo(dashboard())) out << w;
    return out;
  }
  // The four counters, each in its colour.
  static std::vector<std::pair<QString, QColor>> counterColours() {
    // Read from the theme in force at the call, except for the missions' amber, which is fixed.
    // Call it after applying a theme, not before.
    const AppTheme& theme = appTheme();
    return {{"Clients", theme.scheme.primary},
            {"Biens", theme.semantic.info},
            {"Missions", QColor(0xF59E0B)},
            {"CA mois", theme.semantic.success}};
  }
  QWidget* counter(const QString& label) const {
    for (QWidget* pill : all("statPill"))
      if (pill->property("label").toString() == label) return pill;
    return nullptr;
  }
  QString statValue(const QString& label) const {
    for (QWidget* pill : all("statPill"))
      if (pill->property("label").toString() == label) return pill->property("value").toString();
    // Tells a missing counter from one whose value is empty.
    return "(none)";
  }
  QWidget* tile(const QString& label) const {
    for (QWidget* t : all("toolTile"))
      if (t->property("label").toString() == label) return t;
    return nullptr;
  }
  static void click(QWidget* w) {
    // A failed ASSERT leaves this helper only: the calling test goes on, and its next expectation
    // may fail too.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    settle();
  }

  // May be called before open(), or later if driveStatusProvider is then invalidated so that the
  // token is read again.
  void storeToken(const QString& token) { main.docs.secureStore->values.insert(kGoogleAccessTokenKey, token); }
  // The texts of a row, its icons left out: its labels', then the lines it draws.
  static QString rowText(QWidget* row);

  // Created through the repository, as the application does, so that its times come from the test
  // clock.
  QString client(const QString& nom, const QString& statut = "Actif") {
    ClientsCompanion c;
    c.nom = nom;
    c.statut = statut;
    return ClientsRepository(*db).create(c).id;
  }
  QString bien(const QString& clientId, const QString& numero, const QString& rue, const QString& ville) {
    BiensCompanion b;
    b.clientId = clientId;
    b.adresseNumero = numero;
    b.adresseRue = rue;
    b.ville = ville;
    return BiensRepository(*db).create(b).id;
  }
  // The optional fields left out are stored as absent, and `biens` is the JSON text that names the
  // mission's properties.
  QString mission(const QString& clientId, const QString& reference, const QString& statut,
                  std::optional<QString> date, std::optional<QString> heure = std::nullopt,
                  std::optional<double> prix = std::nullopt, const QString& biens = "[]") {
    MissionsCompanion m;
    m.clientId = clientId;
    m.reference = reference;
    m.statut = statut;
    m.dateRdv = date;
    m.heureRdv = heure;
    m.prixHtTotal = prix;
    m.biens = biens;
    return MissionsRepository(*db).create(m).id;
  }

  // Each read a millisecond later, so that rows written in turn sort in that order.
  TestClock clock{"2024-05-03T12:00:00Z", std::chrono::milliseconds(1)};
  // The order of these members matters: `main` makes the file that `db` opens, and the router and
  // window come after the scope and registry they are built from, so they are destroyed first.
  MainDbFixture main;
  std::shared_ptr<DriftDb> db = std::make_shared<DriftDb>(main.path());
  std::shared_ptr<FakeGoogleDriveAuth> auth = std::make_shared<FakeGoogleDriveAuth>();
  FakeDriveCheck check;
  FakeAutoBackup autoBackup;
  LightThemeScope theme;
  ProgramStyleScope style;
  ProviderScope scope;
  ScreenRegistry screens;
  std::unique_ptr<Router> router;
  std::unique_ptr<QWidget> window;
};

namespace {

// Accepts null and then gives an empty text, so the result of named() can be passed straight in
// and a missing card shows up as a failed comparison, not a crash.
QString accessibleText(QWidget* widget, QAccessible::Text which) {
  QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  return accessible ? accessible->text(which) : QString();
}

QString accessibleName(QWidget* widget) { return accessibleText(widget, QAccessible::Name); }

// The lines a card or section draws itself, as assistive technologies read them:
// its name, then its description.
QStringList drawnTexts(QWidget* widget) {
  // Empty texts are dropped, so a card with a name but no description gives a list of one.
  QStringList texts{accessibleName(widget), accessibleText(widget, QAccessible::Description)};
  texts.removeAll(QString());
  return texts;
}

}  // namespace

QString DashboardScreenTest::rowText(QWidget* row) {
  // Labels come first and drawn lines after them, whatever their place on screen: a day's row
  // reads "14:30 | MIS-2024-012 | 12 rue des Lilas, Lyon".
  QStringList texts = labelTexts(row) + drawnTexts(row);
  texts.removeAll(QString());
  return texts.join(" | ");
}

TEST_F(DashboardScreenTest, EverySectionOfASeededDatabase) {
  // Ten days is old enough for the reminder, and the same figure comes back in the card's text.
  main.docs.preferences->setInt(kLastBackupKey, Clock::nowMillis() - 10 * kDayMs);
  const QString durand = client("Durand");
  const QString martin = client("Martin");
  // Inactive, so the clients' counter stays at 2.
  client("Ancien", "Inactif");
  const QString lilas = bien(durand, "12", "rue des Lilas", "Lyon");
  bien(martin, "3", "place Bellecour", "Lyon");
  bien(martin, "", "chemin Vert", "Caluire");
  const QString withBien = QString(R"([{"bien_id":"%1"}])").arg(lilas);
  // The six missions cover each rule of the sections below: both closed statuses still count in
  // the month, three missions fall today, and one belongs to another month.
  mission(durand, "MIS-2024-010", "Terminée", "2024-05-02", std::nullopt, 500.0);
  mission(durand, "MIS-2024-011", "Annulée", "2024-05-20", std::nullopt, 120.0);
  mission(durand, "MIS-2024-012", "Planifiée", "2024-05-03", "14:30", 350.0, withBien);
  // Without a reference the row shows the status instead, and without an hour "--:--".
  mission(martin, "", "Brouillon", "2024-05-03", std::nullopt, std::nullopt);
  // The date carries 08:00 and the hour field 09:00: the hour field is the one shown.
  mission(martin, "MIS-2024-014", "Planifiée", "2024-05-03T08:00:00", "09:00", 80.4);
  // Written last, so it is the most recently updated open mission although its date is the
  // earliest. Being in April, its 1000.0 stays out of the month's revenue.
  mission(martin, "MIS-2024-001", "Planifiée", "2024-04-29", std::nullopt, 1000.0);
  storeToken("ok");

  DashboardScreen* dash = open();
  ASSERT_NE(dash, nullptr);
  settle();

  EXPECT_EQ(drawnTexts(named("dashboardHeader")), QStringList({"Bonjour", "Tableau de bord Tarvelinko · v1.2.3"}));
  EXPECT_EQ(dash->driveBadge()->text(), "Drive connecté");

  ASSERT_NE(named("backupCard"), nullptr);
  EXPECT_EQ(accessibleName(named("backupCard")), "Sauvegarde à refaire");
  EXPECT_EQ(named<QLabel>("backupBody")->text(), "Dernière sauvegarde : il y a 10 jours. Pensez à sauvegarder.");
  EXPECT_EQ(named("onboardingCard"), nullptr) << "six missions: no more guidance";

  // The list is most recently updated first: the last mission created that is still open.
  ASSERT_NE(named("lastMissionCard"), nullptr);
  EXPECT_EQ(drawnTexts(named("lastMissionCard")),
            QStringList({"Reprendre votre dernière mission", "MIS-2024-001 · Martin"}));

  EXPECT_EQ(statValue("Clients"), "2");
  EXPECT_EQ(statValue("Biens"), "3");
  EXPECT_EQ(statValue("Missions"), "6");
  // The total is 1050.4, shown without decimals. The thousands are set apart by a narrow no-break
  // space and the sign by a no-break space, so ordinary spaces would not match.
  EXPECT_EQ(statValue("CA mois"), "1\u202F050\u00A0€");  // 500 + 120 (cancelled) + 350 + 80.4, no decimals

  QStringList today;
  for (QWidget* row : all("todayMission")) today << rowText(row);
  // The untimed mission comes first, then by hour. The row with a property shows its address, the
  // others their client's name.
  EXPECT_EQ(today, QStringList({"--:-- | Brouillon | Martin", "09:00 | MIS-2024-014 | Martin",
                                "14:30 | MIS-2024-012 | 12 rue des Lilas, Lyon"}));

  QStringList tools;
  for (QWidget* t : all("toolTile")) tools << t->property("label").toString();
  EXPECT_EQ(tools, QStringList({"Optimisateur de trajet", "Calcul surfaces", "Mémo normes", "Test vitrage",
                                "Masques solaires", "HAP", "Infos BDNB", "Générer des ERP gratuitement",
                                "Réseaux énergétiques"}));
  EXPECT_EQ(drawnTexts(named("dashboardFooter")),
            QStringList({"Tarvelinko v1.2.3", "Configurez votre profil dans Réglages pour démarrer."}));
}

// Counts the style changes each widget receives: one placed after it was styled
// gets its look computed again, with everything it holds.
class StyleChanges : public QObject {
 public:
  // Installed on the application, so it sees the events of every object from here on, including
  // widgets that do not exist yet.
  StyleChanges() { qApp->installEventFilter(this); }
  ~StyleChanges() override { qApp->removeEventFilter(this); }
  // The most any widget of the page received, and the first such widget.
  std::pair<int, QString> most(const QWidget* page) const {
    // Looks at the page's descendants only. The strict comparison keeps the first widget that
    // reached the highest count.
    std::pair<int, QString> out{0, {}};
    for (const QWidget* w : page->findChildren<QWidget*>()) {
      const int n = counts.value(w);
      if (n > out.first) out = {n, QString("%1 '%2'").arg(w->metaObject()->className(), w->objectName())};
    }
    return out;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::StyleChange) ++counts[watched];
    // Only watches: returning true would keep the event from its widget.
    return false;
  }
  // Keyed by address and never dereferenced; a widget's entry stays after it is deleted.
  QHash<const QObject*, int> counts;
};

TEST_F(DashboardScreenTest, EachWidgetIsStyledOnceAsThePageIsBuiltAndRebuilt) {
  main.docs.preferences->setInt(kLastBackupKey, Clock::nowMillis() - 10 * kDayMs);
  const QString durand = client("Durand");
  mission(durand, "MIS-2024-012", "Planifiée", "2024-05-03", "14:30", 350.0);
  {
    // In a block of its own, so that the count of the rebuild below starts again from zero.
    StyleChanges changes;
    DashboardScreen* dash = open();
    settle();
    ASSERT_NE(named("todayMission"), nullptr);
    ASSERT_NE(named("backupCard"), nullptr);
    // Made inside its parent (one change), then given its own style sheet (a second).
    const auto [most, which] = changes.most(dash);
    EXPECT_LE(most, 2) << which.toStdString();
  }
  StyleChanges changes;
  // Written while the page is up: the second row must come from a rebuild, held to the same limit
  // of two changes.
  mission(durand, "MIS-2024-013", "Planifiée", "2024-05-03", "16:00", 120.0);
  EXPECT_EVENTUALLY_EQ(all("todayMission").size(), 2);
  const auto [most, which] = changes.most(dashboard());
  EXPECT_LE(most, 2) << which.toStdString();
}

TEST_F(DashboardScreenTest, EmptyDatabaseGuidesTheFirstSteps) {
  DashboardScreen* dash = open();
  settle();
  EXPECT_EQ(dash->driveBadge()->text(), "Drive déconnecté") << "no token stored";
  EXPECT_EQ(accessibleName(named("backupCard")), "Aucune sauvegarde effectuée");
  EXPECT_EQ(named("lastMissionCard"), nullptr);
  ASSERT_NE(named("noMissionToday"), nullptr);
  // Its line, and the guidance's title, drawn after their icon or before the close button.
  for (const char* name : {"noMissionToday", "onboardingCard"}) {
    QWidget* card = named(name);
    const QImage look = card->grab().toImage();
    // This box holds 200 × 24 = 4800 pixels. Those not close to the card's colour are taken as
    // ink, and more than 100 of them means that a line of text was drawn there.
    const QRect line(60, 14, 200, 24);
    EXPECT_GT(line.width() * line.height() - pixelsNear(look, line, appTheme().cardColor, 12), 100) << name;
  }
  // What they draw is what assistive technologies read of them.
  EXPECT_EQ(accessibleName(named("noMissionToday")), "Aucune mission prévue aujourd'hui");
  EXPECT_EQ(accessibleName(named("onboardingCard")), "Bienvenue sur Tarvelinko 👋");
  EXPECT_EQ(accessibleName(named("todaySection")), "Missions du jour");
  EXPECT_EQ(accessibleName(named("toolsSection")), "Trousse à outils");
  EXPECT_EQ(statValue("CA mois"), "0\u00A0€");
  ASSERT_NE(named("onboardingCard"), nullptr);
  EXPECT_EQ(named<QLabel>("onboardingBody")->text(), "Commencez par créer votre premier client.");
  click(buttonWithText(named("onboardingCard"), "Créer mon premier client"));
  EXPECT_EQ(router->location(), "/clients/nouveau");

  // The page follows the database: a client, then two missions.
  router->go("/dashboard");
  // Written through the repository only, with no call to the page, which has to notice it by
  // itself.
  const QString c = client("Durand");
  ASSERT_TRUE(QTest::qWaitFor([&] { return named("onboardingCard") && named<QLabel>("onboardingBody")->text() ==
                                                                          "Créez votre première mission."; },
                              2000));
  // The guidance counts towards three missions: with two written, 3 - 2 = 1 is left.
  mission(c, "A", "Brouillon", std::nullopt);
  mission(c, "B", "Brouillon", std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return statValue("Missions") == "2"; }, 2000));
  EXPECT_EQ(named<QLabel>("onboardingBody")->text(), "Encore 1 mission(s) pour prendre vos marques.");
  click(buttonWithText(named("onboardingCard"), "Créer une nouvelle mission"));
  EXPECT_EQ(router->location(), "/missions/nouvelle");
}

TEST_F(DashboardScreenTest, HeaderReadsInBothThemes) {
  // Both themes are drawn because a text colour that ignores the theme can be readable in one and
  // vanish in the other.
  for (Brightness b : {Brightness::Dark, Brightness::Light}) {
    AppThemeController::instance().apply(b);
    open();
    settle();
    QWidget* header = named("dashboardHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(accessibleName(header), "Bonjour");
    // Where the header's first line is drawn, left of the Drive badge.
    const QImage look = header->grab().toImage();
    // The box ends before the Drive badge, whose own text could otherwise be counted as the
    // greeting's.
    const int inTextColour = pixelsNear(look, QRect(16, 12, 110, 32), appTheme().scheme.onPrimary);
    EXPECT_GT(inTextColour, 30) << "\"Bonjour\" in the colour made to read on the primary colour";
  }
}

// Between and beside the cards, the page shows the scaffold colour of the theme
// in force, at the top of the page and scrolled to its end.
TEST_F(DashboardScreenTest, ThePageAroundItsCardsIsTheScaffoldColourInBothThemes) {
  LightThemeScope light;
  for (Brightness b : {Brightness::Dark, Brightness::Light}) {
    AppThemeController::instance().apply(b);
    open();
    settle();
    // Low enough for the page to overflow, so that there is an end to scroll to.
    window->resize(900, 500);
    settle();
    const QList<QWidget*> pills = all("statPill");
    ASSERT_FALSE(pills.isEmpty());
    auto* scroll = dashboard()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The maximum is read after the resize has settled; taken earlier it would belong to the old
    // height.
    for (int to : {0, scroll->verticalScrollBar()->maximum()}) {
      scroll->verticalScrollBar()->setValue(to);
      settle();
      const QImage look = window->grab().toImage();
      for (QWidget* pill : pills) {
        // A pill scrolled out of view is skipped: its position no longer falls on a pixel that
        // shows it.
        if (!pill->visibleRegion().isEmpty()) {
          // In the margin left of the first pill, and in the gap right of each.
          const QPoint left = pill->mapTo(window.get(), QPoint(-6, pill->height() / 2));
          const QPoint right = pill->mapTo(window.get(), QPoint(pill->width() + 3, pill->height() / 2));
          EXPECT_EQ(look.pixelColor(right), appTheme().scaffoldBackground) << int(b) << " " << to;
          // Only the first pill has the page margin on its left. To the left of the others lies
          // the gap already checked from the pill before.
          if (pill == pills.first()) EXPECT_EQ(look.pixelColor(left), appTheme().scaffoldBackground) << int(b);
        }
      }
      // Four pixels in from the left edge and three up from the bottom of the scroll area: in the
      // page's side margin, clear of the cards.
      const QPoint below = scroll->mapTo(window.get(), QPoint(4, scroll->height() - 3));
      EXPECT_EQ(look.pixelColor(below), appTheme().scaffoldBackground) << int(b) << " " << to;
    }
  }
}

// Each day mission's time sits on a chip of the primary colour, lightly tinted,
// with its digits in the primary colour, in both themes.
TEST_F(DashboardScreenTest, TheTimeOfADayMissionIsAChip) {
  const QString durand = client("Durand");
  mission(durand, "MIS-2024-012", "Planifiée", "2024-05-03", "14:30", 350.0);
  mission(durand, "MIS-2024-013", "Planifiée", "2024-05-03", "16:00", 120.0);
  for (Brightness b : {Brightness::Dark, Brightness::Light}) {
    AppThemeController::instance().apply(b);
    open();
    settle();
    const QList<QWidget*> cards = all("todayMission");
    ASSERT_EQ(cards.size(), 2);
    for (QWidget* card : cards) {
      auto* chip = card->findChild<QLabel*>("todayTime");
      ASSERT_NE(chip, nullptr);
      // Grabbed from the card and not from the chip, so that the card's own colour shows behind
      // the chip's tint and corners.
      const QImage look = card->grab(chip->geometry()).toImage();
      const QColor primary = appTheme().scheme.primary;
      // 12% of the primary colour over 88% of the card's. For a channel at 1.0 in the card and 0.5
      // in the primary: 0.88 + 0.06 = 0.94.
      const QColor tint = QColor::fromRgbF(
          appTheme().cardColor.redF() * 0.88 + primary.redF() * 0.12,
          appTheme().cardColor.greenF() * 0.88 + primary.greenF() * 0.12,
          appTheme().cardColor.blueF() * 0.88 + primary.blueF() * 0.12);
      // Two pixels are taken off each side to leave the chip's edge out of the counts.
      const QRect middle = look.rect().adjusted(2, 2, -2, -2);
      EXPECT_GT(pixelsNear(look, middle, tint, 12), middle.width() * middle.height() / 3);
      // A wider tolerance than for the tint, because the smoothed edges of the digits blend the
      // two colours.
      EXPECT_GT(pixelsNear(look, middle, primary, 40), 20);
      // Rounded: the corner shows the card, not the tint.
      EXPECT_EQ(pixelsNear(look, QRect(0, 0, 1, 1), tint, 12), 0);
    }
  }
}

TEST_F(DashboardScreenTest, IconsAndCountersAreDrawnWhereTheirCardsPlaceThem) {
  const QString durand = client("Durand");
  mission(durand, "MIS-2024-012", "Planifiée", "2024-05-03", "14:30", 350.0);
  open();
  settle();
  const AppTheme& theme = appTheme();

  // A counter: its icon centred, ten pixels below the top; below it its figure
  // in its colour, then its name, muted.
  for (const auto& [label, colour] : counterColours()) {
    QWidget* pill = counter(label);
    ASSERT_NE(pill, nullptr) << label.toStdString();
    const QImage look = pill->grab().toImage();
    // A square of 22 pixels, so half of it, 11, is taken from the middle of the pill to find its
    // left side.
    const QRect icon(pill->width() / 2 - 11, 10, 22, 22);
    EXPECT_GT(pixelsNear(look, icon, colour), 40) << label.toStdString();
    // The same square moved 22 + 12 = 34 pixels to the right must be free of the colour, which
    // shows that the first count came from the icon and not from a coloured pill.
    EXPECT_EQ(pixelsNear(look, icon.translated(icon.width() + 12, 0), colour), 0) << label.toStdString();
    // Its column: the icon, the figure, the name.
    const QRect figure = pill->layout()->itemAt(1)->geometry();
    const QRect name = pill->layout()->itemAt(2)->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1, then 2 pixels of
    // spacing. A figure from 40 to 57 puts the name at 60.
    EXPECT_EQ(name.top(), figure.bottom() + 1 + 2) << label.toStdString();
    // The figure takes exactly one line of the pill's font at 15 pixels, bold. Any extra height
    // would push the name down.
    EXPECT_EQ(figure.height(), QFontMetrics([&] {
                                 QFont f = pill->font();
                                 f.setPixelSize(15);
                                 f.setWeight(QFont::Bold);
                                 return f;
                               }()).height())
        << label.toStdString();
    EXPECT_GT(pixelsNear(look, figure, colour), 8) << label.toStdString();
    EXPECT_EQ(pixelsNear(look, name, colour), 0) << label.toStdString();
    // Ink is counted first against the card's colour, to know that a text is there at all. The
    // next check, with a wide tolerance since small letters rarely reach their full colour, tells
    // that it is the muted one.
    const int ink = name.width() * name.height() - pixelsNear(look, name, theme.cardColor, 12);
    EXPECT_GT(ink, 20) << label.toStdString();
    EXPECT_GT(pixelsNear(look, name, theme.scheme.onSurfaceVariant, 60), 0) << label.toStdString();
  }
  EXPECT_EQ(statValue("Clients"), "1");

  // A row's chevron: at its right end, centred on its height.
  QWidget* row = all("todayMission").value(0);
  ASSERT_NE(row, nullptr);
  const QImage look = row->grab().toImage();
  // A 24-pixel square, 12 pixels in from the right: in a row 1000 wide it starts at 964.
  const QRect chevron(row->width() - 12 - 24, (row->height() - 24) / 2, 24, 24);
  EXPECT_GT(pixelsNear(look, chevron, theme.scheme.onSurfaceVariant), 10);

  // A section's icon, then its title, in the page's text colour.
  QWidget* section = named("toolsSection");
  ASSERT_NE(section, nullptr);
  const QImage sectionLook = section->grab().toImage();
  EXPECT_GT(pixelsNear(sectionLook, QRect(16, 20, 18, 18), theme.scheme.primary), 20);
  // Starts after the 16-pixel margin, the 18-pixel icon and an 8-pixel gap, at 42, so the icon's
  // primary colour cannot be counted in the title.
  const QRect title(16 + 18 + 8, 16, 160, 30);
  EXPECT_GT(pixelsNear(sectionLook, title, theme.scheme.onSurface), 40);
  EXPECT_EQ(pixelsNear(sectionLook, title, theme.scheme.primary), 0);
}

TEST_F(DashboardScreenTest, EachToolTileShowsItsNameUnderItsIcon) {
  // The narrow width is there to squeeze the tiles, where long names are the most likely to
  // overflow.
  for (int width : {1100, 520}) {
    SCOPED_TRACE(width);
    open();
    window->resize(width, 1000);
    settle();
    const QColor card = appTheme().cardColor;
    for (QWidget* t : all("toolTile")) {
      const QString label = t->property("label").toString();
      ASSERT_NE(t->layout(), nullptr);
      // Its column: room above, the icon, the name, room below.
      const QRect icon = t->layout()->itemAt(1)->geometry();
      const QRect name = t->layout()->itemAt(2)->geometry();
      const QRect inside = t->contentsRect();
      EXPECT_GT(name.top(), icon.bottom()) << label.toStdString();
      EXPECT_EQ(accessibleName(t), label);
      // The name keeps 6 pixels free on each side, hence a width smaller by 12.
      EXPECT_EQ(name.left(), inside.left() + 6) << label.toStdString();
      EXPECT_EQ(name.width(), inside.width() - 12) << label.toStdString();
      const QImage look = t->grab().toImage();
      // Counts the pixels of a box that differ from the card's colour, whatever colour was drawn.
      auto ink = [&](const QRect& box) { return box.width() * box.height() - pixelsNear(look, box, card, 12); };
      EXPECT_GT(ink(name), 40) << label.toStdString();
      // Cut to the tile's width when too long: no ink in its side margins.
      EXPECT_EQ(ink(QRect(inside.left(), name.top(), 5, name.height())), 0) << label.toStdString();
      // right() is the last column inside, so starting 4 before it gives the outermost 5 columns,
      // the mirror of the left strip. Both stay within the 6-pixel margin.
      EXPECT_EQ(ink(QRect(inside.right() - 4, name.top(), 5, name.height())), 0) << label.toStdString();
    }
  }
}

TEST_F(DashboardScreenTest, ARebuiltPageKeepsNoCardOfTheLastOne) {
  main.docs.preferences->setInt(kLastBackupKey, Clock::nowMillis() - 10 * kDayMs);
  const QString durand = client("Durand");
  mission(durand, "MIS-2024-012", "Planifiée", "2024-05-03", "14:30", 350.0);
  DashboardScreen* dash = open();
  settle();
  // processEvents leaves deleteLater deletions waiting when no event loop runs around it. They are
  // flushed here so that the reference count holds live widgets only, and again after each
  // rebuild.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const qsizetype widgets = dash->findChildren<QWidget*>().size();
  for (int i = 0; i < 3; ++i) {
    // Dark, light, then dark, so that no pass applies the theme of the pass before it.
    AppThemeController::instance().apply(i % 2 ? Brightness::Light : Brightness::Dark);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(dash->findChildren<QWidget*>().size(), widgets);
  for (const char* name : {"backupCard", "lastMissionCard", "todayMission", "statPill", "toolTile"}) {
    int shown = 0;
    // Goes over hidden widgets too, which all() would leave out: an old card merely hidden makes
    // the two counts differ.
    for (QWidget* w : dash->findChildren<QWidget*>(name)) shown += w->isVisibleTo(dash);
    EXPECT_EQ(shown, dash->findChildren<QWidget*>(name).size()) << name << ": one left behind";
  }
  EXPECT_EQ(all("statPill").size(), 4);
  EXPECT_EQ(all("backupCard").size(), 1);
}

TEST_F(DashboardScreenTest, TheDriveBadgeIsPlacedForItsNewStateBeforeItIsPaintedAgain) {
  DashboardScreen* dash = open();
  settle();
  DriveBadge* badge = dash->driveBadge();
  ASSERT_NE(badge, nullptr);
  // The three states have texts of different lengths, so a badge that kept its former size would
  // be caught.
  for (DriveStatus status : {DriveStatus::checking, DriveStatus::connected, DriveStatus::disconnected}) {
    badge->setStatus(status);
    // No event has run: the row was laid out again at once.
    EXPECT_EQ(badge->size(), badge->sizeHint()) << badge->text().toStdString();
  }
}

TEST_F(DashboardScreenTest, ClosingTheGuidanceLastsAcrossPages) {
  open();
  settle();
  click(named<QToolButton>("closeOnboarding"));
  EXPECT_EQ(named("onboardingCard"), nullptr);
  EXPECT_EQ(main.docs.preferences->getBool("onboarding_dismissed"), true);
  // A new page with the same preferences: only the stored flag can keep the card away.
  open();
  settle();
  EXPECT_EQ(named("onboardingCard"), nullptr);
}

TEST_F(DashboardScreenTest, BackupCardLaterAndBackupPage) {
  main.docs.preferences->setInt(kLastBackupKey, Clock::nowMillis() - 14 * kDayMs);
  DashboardScreen* dash = open();
  settle();
  ASSERT_NE(named("backupCard"), nullptr);
  click(buttonWithText(named("backupCard"), "Plus tard"));
  EXPECT_EQ(named("backupCard"), nullptr);
  // The snooze is stored as the current time. The margin of a second absorbs the clock's advance
  // at each read, while a missing value, read as 0, is far outside it.
  EXPECT_NEAR(double(main.docs.preferences->getInt(kLastSkipKey).value_or(0)), double(Clock::nowMillis()), 1000);

  // A new page reads the reminder again: snoozed, no card.
  main.docs.preferences->remove(kLastSkipKey);
  // With the snooze removed, the 14-day-old backup calls for the card again.
  dash = open();
  settle();
  click(buttonWithText(named("backupCard"), "Sauvegarder"));
  auto* page = dynamic_cast<NamedPage*>(router->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->screen, "BackupScreen");
  // Recorded while the backup page covers the dashboard. The card must be gone on the way back,
  // without the page being opened anew.
  markBackupDone();
  router->pop();
  settle();
  EXPECT_EQ(named("backupCard"), nullptr);
  EXPECT_FALSE(dash->reminder()->shouldRemind);
}

// A backup made anywhere (the settings' backup page, another window) takes the card
// away at once; an old backup brings it back.
TEST_F(DashboardScreenTest, TheBackupCardFollowsBackupsMadeElsewhere) {
  DashboardScreen* dash = open();
  settle();
  ASSERT_NE(named("backupCard"), nullptr);
  EXPECT_EQ(accessibleName(named("backupCard")), "Aucune sauvegarde effectuée");
  // Nothing but this call tells the page: the reminder has to follow the stored date by itself,
  // with no navigation.
  markBackupDone();
  settle();
  EXPECT_EQ(named("backupCard"), nullptr);
  EXPECT_FALSE(dash->reminder()->shouldRemind);
  EXPECT_EQ(dash->reminder()->label, "aujourd'hui");
}

TEST_F(DashboardScreenTest, AnAutomaticDriveBackupHidesTheReminder) {
  autoBackup.uploads = true;
  // open() runs no queued event, so the next lines see the page before its automatic backup is
  // tried, with the card still there.
  DashboardScreen* dash = open();
  // Tried once the first frame is on screen: it reads the keyring.
  EXPECT_EQ(autoBackup.calls, 0);
  ASSERT_NE(named("backupCard"), nullptr);
  markBackupDone();  // what the upload records
  // Exactly one call is expected: a rebuild of the page must not start a second upload.
  ASSERT_TRUE(QTest::qWaitFor([&] { return autoBackup.calls == 1; }, 2000));
  settle();
  EXPECT_EQ(named("backupCard"), nullptr);
  EXPECT_FALSE(dash->reminder()->shouldRemind);
}

TEST_F(DashboardScreenTest, CountersGoToTheirSections) {
  open();
  const std::pair<QString, QString> cases[] = {
      {"Clients", "/clients"}, {"Biens", "/biens"}, {"Missions", "/missions"}, {"CA mois", "/ca"}};
  for (const auto& [label, path] : cases) {
    // The previous click has left the dashboard, so each counter starts from it again.
    router->go("/dashboard");
    settle();
    QWidget* pill = nullptr;
    for (QWidget* p : all("statPill"))
      if (p->property("label").toString() == label) pill = p;
    // If no pill matched, the pointer is still null and click() reports it.
    click(pill);
    EXPECT_EQ(router->location(), path);
  }
  const QString c = client("Durand");
  const QString id = mission(c, "R1", "En cours", "2024-05-03");
  router->go("/dashboard");
  // The mission was written while another section was in front, so the page is given time to catch
  // up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return named("lastMissionCard") != nullptr; }, 2000));
  click(named("lastMissionCard"));
  EXPECT_EQ(router->location(), "/missions/" + id);
  router->go("/dashboard");
  settle();
  click(all("todayMission").value(0));
  // The only mission is both the last open one and today's, so both cards lead to the same
  // address.
  EXPECT_EQ(router->location(), "/missions/" + id);
}

TEST_F(DashboardScreenTest, DriveBadgeActions) {
  storeToken("down");
  DashboardScreen* dash = open();
  DriveBadge* badge = dash->driveBadge();
  // Counts the scope's change signals, which is how a recomputed status shows from outside.
  QSignalSpy invalidated(&scope, &ProviderScope::changed);

  // Checking: nothing happens.
  EXPECT_EQ(badge->text(), "Vérification...");
  // The page has not run any event since it was opened, so the check is still pending.
  badge->click();
  settle();
  EXPECT_EQ(auth->logins, 0);
  EXPECT_EQ(invalidated.count(), 0);

  // Offline: the status is computed again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dash->driveStatus() == DriveStatus::offline; }, 2000));
  EXPECT_EQ(dash->driveBadge()->text(), "Hors ligne");
  // The same token is now accepted: only the service's answer changes, so a new check must find
  // the Drive connected.
  check.answers["down"] = DriveCheck{true, 200, std::nullopt};
  dash->driveBadge()->click();
  EXPECT_EQ(invalidated.count(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dash->driveStatus() == DriveStatus::connected; }, 2000));
  EXPECT_EQ(dash->driveBadge()->text(), "Drive connecté");
  dash->driveBadge()->click();
  // Still one: a click on a connected badge computes nothing again.
  EXPECT_EQ(invalidated.count(), 1);

  // Disconnected after a refusal other than 401: the user confirms first.
  storeToken("refused");
  scope.invalidate(driveStatusProvider);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dash->driveStatus() == DriveStatus::disconnected; }, 2000));
  EXPECT_EQ(dash->driveBadge()->text(), "Drive déconnecté");
  dash->driveBadge()->click();
  QDialog* dialog = nullptr;
  // The lookup is done inside the wait, which also keeps the dialog it found for the lines below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = dash->findChild<QDialog*>("confirmDialog")) != nullptr; }, 2000));
  EXPECT_TRUE(labelTexts(dialog).contains("Erreur 403 : Rate limit"));
  EXPECT_EQ(dialog->windowTitle(), "Google Drive inaccessible");
  buttonWithText(dialog, "Annuler")->click();
  // Removed at once, so that the next search by the same name cannot return this first dialog.
  delete dialog;
  settle();
  // Cancelling must not start a sign-in.
  EXPECT_EQ(auth->logins, 0);

  dash->driveBadge()->click();
  dialog = dash->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  // No login token was given to the fake account, so the sign-in is tried once and fails, which
  // ends in the message checked below.
  buttonWithText(dialog, "Se reconnecter")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return SnackBar::current(dash) != nullptr; }, 2000));
  EXPECT_EQ(auth->logins, 1);
  EXPECT_EQ(SnackBar::current(dash)->message(), "Connexion Google échouée");
}

TEST_F(DashboardScreenTest, ReconnectWithoutFailureDetailSignsInAtOnce) {
  DashboardScreen* dash = open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dash->driveStatus() == DriveStatus::disconnected; }, 2000));
  auth->loginToken = "tok";
  QSignalSpy invalidated(&scope, &ProviderScope::changed);
  // With no token stored there was no refusal to report, so the click goes straight to the
  // sign-in, without a dialog.
  dash->driveBadge()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return invalidated.count() == 1; }, 2000));
  // The signal's first argument is the provider's name: a successful sign-in makes the Drive
  // status, and nothing before it, be computed again.
  EXPECT_EQ(invalidated.first().first().toString(), driveStatusProvider.name);
  EXPECT_EQ(auth->logins, 1);
  EXPECT_EQ(dash->findChild<QDialog*>("confirmDialog"), nullptr);
}

TEST_F(DashboardScreenTest, AnUnreadableTokenStoreShowsTheDriveDisconnected) {
  // A failure to read the token must end in a settled state, the same as having no token, and not
  // leave the badge on "Vérification...".
  main.docs.secureStore->failWith = "Trousseau indisponible";
  DashboardScreen* dash = open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dash->driveStatus() == DriveStatus::disconnected; }, 2000));
  EXPECT_EQ(dash->driveBadge()->text(), "Drive déconnecté");
}

TEST_F(DashboardScreenTest, EachToolOpensItsPage) {
  open();
  settle();
  for (const DashboardScreen::Tool& tool : DashboardScreen::tools()) {
    // A tool without a screen name opens no page of its own, like HAP, which first asks for a
    // mission.
    if (tool.screen.isEmpty()) continue;
    router->go("/dashboard");
    settle();
    click(tile(tool.label));
    QWidget* page = router->currentPage();
    // Checked before the casts: a click that led nowhere would leave the dashboard itself as the
    // current page.
    ASSERT_NE(page, dashboard()) << tool.label.toStdString();
    if (tool.screen == "ReseauxScreen") {
      // Not built yet: an empty page with the tool's name.
      auto* empty = qobject_cast<PageScaffold*>(page);
      ASSERT_NE(empty, nullptr);
      EXPECT_EQ(empty->title(), "Réseaux énergétiques");
    } else {
      auto* named = dynamic_cast<NamedPage*>(page);
      ASSERT_NE(named, nullptr) << tool.label.toStdString();
      EXPECT_EQ(named->screen, tool.screen);
    }
    // The tool sits on top of the dashboard in the same branch, so going back returns to it.
    EXPECT_EQ(router->branchPages(0).size(), 2) << "pushed above the dashboard";
  }
}

TEST_F(DashboardScreenTest, RoadCoatingToolAsksForAMission) {
  DashboardScreen* dash = open();
  settle();
  // With no mission to choose from, the tool explains itself in a message and pushes no page.
  click(tile("HAP"));
  ASSERT_NE(SnackBar::current(dash), nullptr);
  EXPECT_EQ(SnackBar::current(dash)->message(), "Aucune mission — créez-en une d'abord.");
  EXPECT_EQ(router->branchPages(0).size(), 1);

  const QString c = client("Durand");
  const QString done = mission(c, "FINIE", "Terminée", std::nullopt);
  // From here on this local name hides the fixture's open(), which can no longer be called by that
  // name in this test.
  const QString open = mission(c, "OUVERTE", "En cours", std::nullopt);
  settle();
  click(tile("HAP"));
  // Looked up from the window, since the sheet need not be a child of the dashboard.
  auto* sheet = window->findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(labelTexts(sheet).value(0), "HAP — choisir une mission");
  QList<QPushButton*> rows = sheet->findChildren<QPushButton*>();
  ASSERT_EQ(rows.size(), 2);
  // The open mission is listed first; it is also the one written last. The finished one stays
  // available and is the one chosen below.
  EXPECT_EQ(rows[0]->property("missionId").toString(), open);
  EXPECT_EQ(rows[1]->property("missionId").toString(), done);
  rows[1]->click();
  settle();
  EXPECT_EQ(router->location(), "/missions/" + done + "/hap");
}

TEST_F(DashboardScreenTest, WithoutADatabaseThePageStillGreets) {
  // A scope of its own, with neither a database nor a version, because the fixture's already has
  // both.
  ProviderScope bare;
  bare.override(appSettingsProvider, std::make_shared<AppSettings>(*main.docs.preferences));
  bare.override(driveAuthProvider, std::static_pointer_cast<GoogleDriveAuth>(auth));
  Router bareRouter(bare, RouteTable::app(), screens);
  // Declared after the router, so the page is destroyed before it, in the same order as TearDown.
  std::unique_ptr<QWidget> page(bareRouter.widget());
  auto* dash = qobject_cast<DashboardScreen*>(bareRouter.branchPages(0).value(0));
  ASSERT_NE(dash, nullptr);
  EXPECT_EQ(accessibleName(dash->findChild<QWidget*>("dashboardHeader")), "Bonjour");
  // Without a database the page shows what it shows for an empty one. The search starts from this
  // page, since named() looks at the fixture's router.
  EXPECT_NE(dash->findChild<QWidget*>("noMissionToday"), nullptr);
  EXPECT_NE(dash->findChild<QWidget*>("onboardingCard"), nullptr);
}

// The page opens on the figures read ahead at start, as it would read them itself,
// and a write made right after still reaches it.
// Counts alone changed: the pill that shows the count written is made again in its
// place, every other card stays.
TEST_F(DashboardScreenTest, ACountWrittenSetsItsPillOnly) {
  const QString durand = client("Durand");
  mission(durand, "MIS-2024-010", "Planifiée", "2024-04-02", "09:00", 100.0);
  mission(durand, "MIS-2024-011", "Planifiée", "2024-04-03", "09:00", 100.0);  // past the welcome card
  mission(durand, "MIS-2024-012", "Planifiée", "2024-05-03", "14:30", 350.0);
  DashboardScreen* dash = open();
  ASSERT_NE(dash, nullptr);
  // These pointers serve as identities: the same address after the write means that the card was
  // kept, a different one that it was made again. They are only compared, not used.
  QWidget* missions = counter("Missions");
  QWidget* clients = counter("Clients");
  QWidget* today = all("todayMission").value(0);
  QWidget* header = dash->findChild<QWidget*>("dashboardHeader");
  ASSERT_NE(today, nullptr);
  const int before = statValue("Clients").toInt();
  client("Martin");
  // Once the new count shows, the page has followed the write, and the comparisons below describe
  // its final state.
  EXPECT_EVENTUALLY_EQ(statValue("Clients"), QString::number(before + 1));
  EXPECT_NE(counter("Clients"), clients);
  EXPECT_EQ(counter("Missions"), missions);
  EXPECT_EQ(all("todayMission").value(0), today);
  EXPECT_EQ(dash->findChild<QWidget*>("dashboardHeader"), header);
  EXPECT_EQ(all("statPill").size(), 4);
}

// The last mission written in what its card does not show (its notes): every card stays.
TEST_F(DashboardScreenTest, ALastMissionWrittenInWhatItsCardDoesNotShowKeepsEveryCard) {
  const QString durand = client("Durand");
  mission(durand, "MIS-2024-010", "Planifiée", "2024-04-02", "09:00", 100.0);
  mission(durand, "MIS-2024-011", "Planifiée", "2024-05-03", "09:00", 100.0);  // today's
  // Dated 10 May, so it is the last open mission without being in today's list, and its card can
  // be watched apart from the day's row.
  const QString last = mission(durand, "MIS-2024-012", "Planifiée", "2024-05-10", "14:30", 350.0);
  DashboardScreen* dash = open();
  ASSERT_NE(dash, nullptr);
  QWidget* card = named("lastMissionCard");
  ASSERT_NE(card, nullptr);
  QWidget* today = all("todayMission").value(0);
  QWidget* clients = counter("Clients");
  ASSERT_NE(today, nullptr);
  const int before = statValue("Clients").toInt();
  // Written in plain SQL so as to change the notes and the update time alone. 12:30 is later than
  // the times the clock gave the other rows, which start at 12:00 and advance by milliseconds, so
  // this mission stays the last open one.
  db->db().execute("UPDATE missions SET notes = 'Clé chez le gardien', updated_at = ? WHERE id = ?",
                   {QStringLiteral("2024-05-03T12:30:00.000000Z"), last});
  // A client added after it: the page has followed both writes once its count shows.
  client("Martin");
  EXPECT_EVENTUALLY_EQ(statValue("Clients"), QString::number(before + 1));
  EXPECT_EQ(named("lastMissionCard"), card);
  EXPECT_EQ(drawnTexts(card), QStringList({"Reprendre votre dernière mission", "MIS-2024-012 · Durand"}));
  EXPECT_EQ(all("todayMission").value(0), today);
  // The counter was made again while the cards above were kept, which proves that the page did
  // react to the writes.
  EXPECT_NE(counter("Clients"), clients);

  // Its reference written: its card shows it.
  db->db().execute("UPDATE missions SET reference = 'MIS-2024-099', updated_at = ? WHERE id = ?",
                   {QStringLiteral("2024-05-03T12:40:00.000000Z"), last});
  // The counterpart of the first write: a field the card does show must reach it.
  EXPECT_EVENTUALLY_EQ(drawnTexts(named("lastMissionCard")),
                       QStringList({"Reprendre votre dernière mission", "MIS-2024-099 · Durand"}));
}

TEST_F(DashboardScreenTest, FiguresReadAheadShowAtOnceAndFollowTheWrites) {
  const QString durand = client("Durand");
  mission(durand, "MIS-2024-012", "Planifiée", "2024-05-03", "14:30", 350.0);
  // Joined before the page opens, so the figures are ready and the connection is back to a single
  // thread.
  std::thread([this] { DashboardFigures::readAhead(db); }).join();
  DashboardScreen* dash = open();
  ASSERT_NE(dash, nullptr);
  // Figures read ahead are handed over once, so finding none left means that the page took them
  // while it was built.
  EXPECT_FALSE(DashboardFigures::takeReadAhead(db, Clock::nowDateTime()).has_value()) << "taken by the page";
  // Checked with no event run since open(): the values were there from the first build.
  EXPECT_EQ(statValue("Missions"), "1");
  EXPECT_EQ(statValue("CA mois"), "350\u00A0€");
  EXPECT_EQ(all("todayMission").size(), 1);

  // The figures taken ahead must not freeze the page: this write brings the total to 350 + 100 =
  // 450.
  mission(durand, "MIS-2024-013", "Planifiée", "2024-05-03", "16:00", 100.0);
  EXPECT_EVENTUALLY_EQ(statValue("Missions"), "2");
  EXPECT_EQ(statValue("CA mois"), "450\u00A0€");
  EXPECT_EQ(all("todayMission").size(), 2);
}

}  // namespace
