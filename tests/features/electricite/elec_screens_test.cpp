#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/electricite/elec_dashboard_screen.h"
#include "features/electricite/elec_providers.h"
#include "features/electricite/elec_section_screen.h"
#include "shared/chips.h"
#include "shared/navigation/router.h"
#include "shared/photo_thumb.h"
#include "shared/elided_label.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/bottom_sheet.h"
#include "support/control_card_edits.h"
#include "support/dossier_screen_fixture.h"
#include "support/unreadable_pictures.h"
#include "shared/edit_session.h"
#include "shared/snack_bar.h"
#include "shared/text_label.h"
#include "support/screen_places.h"
#include "support/type_text.h"
#include "support/typing_moves.h"
#include "support/widget_text.h"
#include "support/work_counts.h"
#include "support/wait_for.h"
#include "support/program_style_scope.h"

namespace {

QWidget* cardOf(QWidget* screen, const QString& code) {
  for (QWidget* w : screen->findChildren<QWidget*>("elecPointCard"))
    if (w->property("code").toString() == code) return w;
  return nullptr;
}

QWidget* domaineCard(QWidget* screen, const QString& id) {
  for (QWidget* w : screen->findChildren<QWidget*>("domaineCard"))
    if (w->property("domaineId").toString() == id) return w;
  return nullptr;
}

class ElecScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  ElecRepository& repo() { return *scope.read(elecRepoProvider, QString("m1")); }
  // A home built anew on the same dossier, shown at the size of home.
  // The home built anew on the same dossier.
  std::unique_ptr<ElecDashboardScreen> freshHome() { return std::make_unique<ElecDashboardScreen>(scope, "m1"); }
  // The domain's last point answered "N", the page scrolled 200 px down and that point's
  // observations being typed ("Borne"): what no write may disturb. Its text field.
  QPlainTextEdit* describeLastPoint(ElecSectionScreen* screen) {
    QWidget* last = screen->findChildren<QWidget*>("elecPointCard").last();
    last->findChild<QPushButton*>("statut_N")->click();
    settle();
    auto* scroll = screen->findChild<QScrollArea*>();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 200);
    scroll->verticalScrollBar()->setValue(200);
    auto* obs = last->findChild<QPlainTextEdit*>("obs_" + last->property("code").toString());
    obs->setFocus();
    typeText(obs, "Borne");
    return obs;
  }
};

TEST_F(ElecScreensTest, AnAnomalyRevealsItsDetailsWhichStayWhenItIsAnsweredOtherwise) {
  addRoom("Salle de bains");
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  EXPECT_TRUE(screen->title().startsWith("B3. "));
  QWidget* card = cardOf(screen, "B3.3.6.1");
  ASSERT_NE(card, nullptr);
  EXPECT_NE(card->findChild<QLabel*>("mesureCompensatoire"), nullptr);
  EXPECT_EQ(cardOf(screen, "B3.3.1 a")->findChild<QLabel*>("mesureCompensatoire"), nullptr);
  EXPECT_EQ(card->findChild<QWidget*>("anomalieDetails"), nullptr);

  card->findChild<QPushButton*>("statut_N")->click();
  settle();
  card = cardOf(screen, "B3.3.6.1");
  ASSERT_NE(card->findChild<QWidget*>("anomalieDetails"), nullptr);
  card->findChild<FilterChips*>("roomFilter")->chipFor("Salle de bains")->click();
  settle();
  typeText(cardOf(screen, "B3.3.6.1")->findChild<QPlainTextEdit*>("obs_B3.3.6.1"), "Différentiel absent");
  settle();
  cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_O")->click();
  settle();
  const QWidget* details = cardOf(screen, "B3.3.6.1")->findChild<QWidget*>("anomalieDetails");
  EXPECT_FALSE(details && details->isVisibleTo(cardOf(screen, "B3.3.6.1")));
  const auto points = repo().points();
  ASSERT_EQ(points.size(), 1);
  EXPECT_EQ(points[0].domaine, QString("B3"));
  EXPECT_EQ(points[0].statut, QString("O"));
  EXPECT_EQ(points[0].pieces, QStringList({"Salle de bains"}));
  EXPECT_EQ(points[0].observations, QString("Différentiel absent"));
}

// An answer tapped changes its card in place: the page is not built again, the card and
// its buttons stay, the details come and go with "N" showing what is stored, and the
// electricity home under the page (not shown) builds once when shown again.
// Gone back from, a domain's page is kept: opened again from the home, it is the same page,
// at its top, showing what a page made anew shows (an answer given elsewhere meanwhile
// included, the anomaly's details of the point answered "N" still there), with no card
// made again but the changed point's.
TEST_F(ElecScreensTest, ADomainPageOpenedAgainIsShownAgainAsAPageMadeAnew) {
  addRoom("Cuisine");
  const QString location = "/missions/m1/electricite/domaine/B3";
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/electricite", location});
  Router& router = *routed;
  QPointer<ElecSectionScreen> screen = qobject_cast<ElecSectionScreen*>(router.currentPage());
  ASSERT_TRUE(screen);
  cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_N")->click();
  settle();
  QScrollArea* scroll = scrolledDown(screen, 300);
  ASSERT_NE(scroll, nullptr);
  const QHash<QString, QWidget*> cards = CardsOf{"elecPointCard"}.in(screen);
  ASSERT_GE(cards.size(), 2);
  const int builds = screen->buildCount();
  ASSERT_TRUE(router.pop());
  settle();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isVisible());

  // Another page answers another point meanwhile.
  QString other;
  for (const QString& code : cards.keys())
    if (other.isEmpty() && code != "B3.3.6.1") other = code;
  QList<PointControleElec> points = repo().points();
  points.append({other, "B3", QString("SO"), {}, {}, {}});
  repo().savePoints(points);
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "a page not shown waits";

  ElecSectionScreen fresh(scope, "m1", "B3");
  expectShownAgainAsMadeAnew(router, location, screen, scroll, {"elecPointCard"}, cards, other, fresh);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_TRUE(cardOf(screen, other)->findChild<QPushButton*>("statut_SO")->isChecked());
  EXPECT_TRUE(cardOf(screen, "B3.3.6.1")->findChild<QWidget*>("anomalieDetails")->isVisible());
}

// "Tout Conforme" answers the domain's control points and no compensatory measure, says
// so before, and the page kept since shows what it stored when opened again. The
// information items have no bulk answer.
TEST_F(ElecScreensTest, QuickAnswerLeavesMeasuresAndTheKeptPageShowsWhatItStored) {
  scope.override(elecGridProvider, std::make_shared<ElecGrid>(parseElecGrid(Json::parse(R"([
    {"id":"B3","nom":"B3. Terre","controles":[{"code":"B3.3.6 a1","titre":"Socles"},
      {"code":"B3.3.6.1","titre":"Mesure 30 mA","isMesureCompensatoire":true,"compense":["B3.3.6 a1"]}]},
    {"id":"B11","nom":"B11. Informations complémentaires","controles":[{"code":"B11 a1","titre":"Tout protégé"}]}])"))));
  const QString location = "/missions/m1/electricite/domaine/B3";
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/electricite", location});
  Router& router = *routed;
  QPointer<ElecSectionScreen> screen = qobject_cast<ElecSectionScreen*>(router.currentPage());
  ASSERT_TRUE(screen);
  screen->rasButton()->click();
  QStringList asked;
  for (QDialog* d : screen->window()->findChildren<QDialog*>("confirmDialog")) {
    for (QLabel* l : d->findChildren<QLabel*>()) asked << l->text();
    if (QPushButton* ok = d->findChild<QPushButton*>("confirmButton")) ok->click();
  }
  EXPECT_TRUE(asked.contains("Marquer comme conforme le seul point sans réponse ? Les mesures compensatoires ne sont "
                             "pas marquées conformes : « Sans objet » quand les points qu'elles compensent sont sans "
                             "anomalie, sinon elles restent à renseigner."))
      << asked.join(" | ").toStdString();
  settle();
  const auto points = repo().points();
  ASSERT_EQ(points.size(), 2);
  EXPECT_EQ(points[0].statut, QString("O"));
  EXPECT_EQ(points[1].code, QString("B3.3.6.1"));
  EXPECT_EQ(points[1].statut, QString("SO")) << "nothing to compensate";
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isVisible());
  router.push(location);
  ASSERT_TRUE(waitFor([&] { return router.currentPage() == screen.data(); }));
  EXPECT_TRUE(cardOf(screen, "B3.3.6 a1")->findChild<QPushButton*>("statut_O")->isChecked());
  EXPECT_TRUE(cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_SO")->isChecked());

  ElecSectionScreen b11(scope, "m1", "B11");
  EXPECT_TRUE(b11.rasButton()->isHidden());
}

TEST_F(ElecScreensTest, AnAnswerTappedChangesOnlyItsCard) {
  addRoom("Cuisine");
  auto* home = show(new ElecDashboardScreen(scope, "m1"));
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  home->hide();
  settle();
  const int builds = screen->buildCount();
  const int homeBuilds = home->buildCount();
  QWidget* card = cardOf(screen, "B3.3.6.1");
  ASSERT_NE(card, nullptr);
  QPushButton* n = card->findChild<QPushButton*>("statut_N");
  n->setFocus();
  n->click();
  settle();
  EXPECT_EQ(cardOf(screen, "B3.3.6.1"), card);
  EXPECT_TRUE(n->hasFocus());
  EXPECT_TRUE(n->isChecked());
  QWidget* details = card->findChild<QWidget*>("anomalieDetails");
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isVisibleTo(card));
  typeText(card->findChild<QPlainTextEdit*>("obs_B3.3.6.1"), "Prise non reliée");
  settle();
  card->findChild<QPushButton*>("statut_SO")->click();
  settle();
  EXPECT_FALSE(details->isVisibleTo(card)) << "the details go with the anomaly";
  EXPECT_FALSE(n->isChecked());
  EXPECT_TRUE(card->findChild<QPushButton*>("statut_SO")->isChecked());
  n->click();
  settle();
  EXPECT_EQ(card->findChild<QWidget*>("anomalieDetails"), details) << "shown again, not made again";
  EXPECT_TRUE(details->isVisibleTo(card));
  EXPECT_EQ(card->findChild<QPlainTextEdit*>("obs_B3.3.6.1")->toPlainText(), QString("Prise non reliée"));
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(repo().points().first().statut, QString("N"));

  EXPECT_EQ(home->buildCount(), homeBuilds);
  const int homePatches = home->inPlaceCount();
  // The titles of the other domains' cards, laid out when the home was first shown.
  QList<std::pair<QPointer<ElidedLabel>, int>> titles;
  for (ElidedLabel* title : home->findChildren<ElidedLabel*>("domaineTitle"))
    if (title->parentWidget()->property("domaineId").toString() != "B3") titles.append({title, title->layoutCount()});
  ASSERT_EQ(titles.size(), 10);
  StatementCount reads(scope.read(dossierDbProvider, QString("m1"))->db());
  screen->hide();
  home->show();
  settle();
  // Shown again, it shows the answers from one read of the survey's row, and the cards
  // that stay keep their titles' lines: laid out again, the page asks each at its widths.
  EXPECT_EQ(home->buildCount(), homeBuilds);
  EXPECT_EQ(home->inPlaceCount(), homePatches + 1);
  EXPECT_EQ(reads.rowsNaming("diag_electricite"), 1);
  for (const auto& [title, layouts] : titles) {
    ASSERT_TRUE(title) << "the card of a domain whose counts did not change is kept";
    EXPECT_EQ(title->layoutCount(), layouts) << title->text().toStdString();
  }
  ElecDashboardScreen fresh(scope, "m1");
  expectShowsAsBuiltAnew(home, fresh);
}

// Shown again after an answer, the home sets the domain's new counts into its card, which
// stays, an anomaly that comes or goes included (no card made); it shows what a home built
// anew shows, without a build.
TEST_F(ElecScreensTest, TheHomeSetsADomainsNewCountsIntoItsCard) {
  auto* home = show(new ElecDashboardScreen(scope, "m1"));
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B1"));
  home->hide();
  settle();
  const int builds = home->buildCount();
  // O answered, N (an anomaly), O again (the anomaly goes), O tapped again (no answer).
  for (const char* statut : {"O", "N", "O", "O"}) {
    SCOPED_TRACE(statut);
    const QPointer<QWidget> card = domaineCard(home, "B1");
    ASSERT_TRUE(card);
    cardOf(screen, "B1.3 a")->findChild<QPushButton*>(QString("statut_") + statut)->click();
    settle();
    screen->hide();
    home->show();
    settle();
    EXPECT_EQ(domaineCard(home, "B1"), card.data()) << "the card stays, none made";
    EXPECT_EQ(home->buildCount(), builds);
    const auto fresh = freshHome();
    expectShowsAsBuiltAnew(home, *fresh);
    // Drawn as the card a home built anew makes.
    EXPECT_EQ(domaineCard(home, "B1")->grab().toImage(), domaineCard(fresh.get(), "B1")->grab().toImage());
    home->hide();
    screen->show();
    settle();
  }
}

// Shown again after an answer, the home paints every text of its domain cards, the new
// count too, from the layout its label keeps.
TEST_F(ElecScreensTest, TheHomeShownAgainDrawsItsDomainCardsTextsFromTheirLayouts) {
  auto* style = new TextLabel::Style;
  QApplication::setStyle(style);
  auto* home = show(new ElecDashboardScreen(scope, "m1"));
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B1"));
  home->hide();
  settle();
  cardOf(screen, "B1.3 a")->findChild<QPushButton*>("statut_N")->click();
  settle();
  screen->hide();
  home->show();
  settle();
  int texts = 0, drawn = 0;
  for (QWidget* card : home->findChildren<QWidget*>("domaineCard")) {
    for (QLabel* label : card->findChildren<QLabel*>())
      if (label->isVisibleTo(card) && !label->text().isEmpty()) ++texts;
    const int before = style->textsDrawnFromLayouts();
    (void)card->grab();
    drawn += style->textsDrawnFromLayouts() - before;
  }
  EXPECT_GE(texts, 2 * 11);
  EXPECT_EQ(drawn, texts);
  QApplication::setStyle(QStringLiteral("Fusion"));
}

// The home's own choice of whether the installation is supplied is shown in place, without
// a build, as a home built anew shows it.
TEST_F(ElecScreensTest, TheHomeShowsItsOwnChoiceWithoutABuild) {
  auto* home = show(new ElecDashboardScreen(scope, "m1"));
  settle();
  const int builds = home->buildCount();
  for (const char* value : {"0", "1"}) {
    SCOPED_TRACE(value);
    home->findChild<SegmentedSelector*>("segment_installation_alimentee")->segment(value)->click();
    settle();
    EXPECT_EQ(home->buildCount(), builds);
    EXPECT_EQ(repo().diag().value("installation_alimentee").toString(), QString(value));
    const auto fresh = freshHome();
    expectShowsAsBuiltAnew(home, *fresh);
  }
}

// A room ticked and a photo added or removed change their point's card only: the page
// is not built again, every other card, the observations being typed in another card
// (focus and text) and the scroll position stay. A write from another screen is set into
// the cards whose point changed, without a build; the card being typed in keeps its
// widgets and shows the rest of the change in place.
TEST_F(ElecScreensTest, ARoomOrPhotoOfAPointChangesOnlyItsCard) {
  addRoom("Cuisine");
  addRoom("Salle de bains");
  window.resize(1000, 500);
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  const QString code = "B3.3.6.1";
  QWidget* card = cardOf(screen, code);
  ASSERT_NE(card, nullptr);
  card->findChild<QPushButton*>("statut_N")->click();
  settle();
  QWidget* last = screen->findChildren<QWidget*>("elecPointCard").last();
  const QString lastCode = last->property("code").toString();
  QPlainTextEdit* obs = describeLastPoint(screen);
  auto* scroll = screen->findChild<QScrollArea*>();
  const QHash<QString, QWidget*> cards = CardsOf{"elecPointCard"}.in(screen);
  const int builds = screen->buildCount();
  auto sameCards = [&] {
    for (QWidget* w : screen->findChildren<QWidget*>("elecPointCard"))
      EXPECT_EQ(cards.value(w->property("code").toString()), w) << w->property("code").toString().toStdString();
    EXPECT_EQ(screen->findChildren<QWidget*>("elecPointCard").size(), cards.size());
  };

  card->findChild<FilterChips*>("roomFilter")->chipFor("Cuisine")->click();
  settle();
  EXPECT_EQ(repo().points().first().pieces, QStringList({"Cuisine"}));
  EXPECT_TRUE(card->findChild<FilterChips*>("roomFilter")->chipFor("Cuisine")->isSelected());

  ASSERT_TRUE(pickFromLibrary(card->findChild<QToolButton*>("addPhoto"), "tableau.jpg"));
  QStringList photos;
  for (const auto& p : repo().points())
    if (p.code == code) photos = p.photos;
  ASSERT_EQ(photos.size(), 1);
  EXPECT_NE(card->findChild<QWidget*>("photoStrip"), nullptr);
  EXPECT_EQ(screen->buildCount(), builds);
  sameCards();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 200);
  EXPECT_EQ(QApplication::focusWidget(), obs);
  EXPECT_EQ(obs->toPlainText(), QString("Borne"));

  // Another screen writes: the cards whose point changed show it, the one being typed in
  // keeping the text typed; every card stays.
  {
    auto points = repo().points();
    ElecRepository::pointFor(points, code, "B3").observations = "Vu ailleurs";
    ElecRepository::pointFor(points, lastCode, "B3").observations = "Écrasé ?";
    ElecRepository::pointFor(points, lastCode, "B3").pieces = {"Salle de bains"};
    repo().savePoints(points);
  }
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(cardOf(screen, code), card);
  EXPECT_EQ(cardOf(screen, code)->findChild<QPlainTextEdit*>("obs_" + code)->toPlainText(), QString("Vu ailleurs"));
  EXPECT_EQ(cardOf(screen, lastCode), last);
  EXPECT_EQ(QApplication::focusWidget(), obs);
  EXPECT_EQ(obs->toPlainText(), QString("Borne"));
  EXPECT_TRUE(last->findChild<FilterChips*>("roomFilter")->chipFor("Salle de bains")->isSelected());
  EXPECT_FALSE(last->findChild<FilterChips*>("roomFilter")->chipFor("Cuisine")->isSelected());
  sameCards();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 200);
}

// Writes made elsewhere (a point of the domain, a point of another domain, a room added or
// renamed) and the page's own answer are set into the cards that show them: the page is
// not built again, it reads the survey's single row only when it was written and the rooms
// only when they were, every card stays, the anomaly being described lower down keeps its
// text, the keyboard and the scroll position; and it shows what a page built anew shows.
TEST_F(ElecScreensTest, ADomainFollowsWritesInPlace) {
  const QString kitchen = addRoom("Cuisine");
  window.resize(1000, 500);
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  const QString first = "B3.3.6.1";
  const QString lastCode = screen->findChildren<QWidget*>("elecPointCard").last()->property("code").toString();
  QPlainTextEdit* obs = describeLastPoint(screen);
  auto* scroll = screen->findChild<QScrollArea*>();
  settle();
  const QHash<QString, QWidget*> cards = CardsOf{"elecPointCard"}.in(screen);
  const auto savePoint = [&](const QString& code, const QString& domaine, const QString& statut,
                             const QStringList& pieces, const QString& observations) {
    auto points = repo().points();
    PointControleElec& p = ElecRepository::pointFor(points, code, domaine);
    p.statut = statut;
    p.pieces = pieces;
    p.observations = observations;
    repo().savePoints(points);
  };
  RowsRead reads(dossierDb(), {"diag_electricite", "pieces", "niveaux", "batiments"});
  struct Case {
    const char* what;
    std::function<void()> write;
    // The rows read to show it: the survey's row, or the room tree (one read of its two
    // rooms, which names the three tables). The page's own answer reads the row once, to
    // store it, and shows it from the points it holds, never reading the rooms.
    const char* read;
    bool own = false;
  };
  const Case cases[] = {
      {"un point du domaine répondu ailleurs", [&] { savePoint(first, "B3", "N", {"Cuisine"}, "Vu ailleurs"); },
       "diag_electricite:1"},
      {"un point d'un autre domaine", [&] { savePoint("B1.3 a", "B1", "O", {}, {}); }, "diag_electricite:1"},
      {"une pièce ajoutée", [&] { addRoom("Garage"); }, "pieces:2 niveaux:2 batiments:2"},
      {"une pièce renommée",
       [&] { dossierDb().execute("UPDATE pieces SET nom = 'Cuisine ouverte' WHERE id = ?", {kitchen}); },
       "pieces:2 niveaux:2 batiments:2"},
      {"le point décrit ailleurs", [&] { savePoint(lastCode, "B3", "N", {"Garage"}, "Écrasé ?"); },
       "diag_electricite:1"},
      {"la réponse donnée sur la page", [&] { cardOf(screen, first)->findChild<QPushButton*>("statut_SO")->click(); },
       "diag_electricite:1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int builds = screen->buildCount();
    const int patches = screen->inPlaceCount();
    reads.take();
    c.write();
    // Another screen's write is not the page's reading.
    const QString whileWritten = reads.take();
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ((c.own ? whileWritten + reads.take() : reads.take()).toStdString(), c.read);
    EXPECT_EQ(screen->buildCount(), builds);
    EXPECT_EQ(screen->inPlaceCount(), patches + (c.own ? 0 : 1));
    for (QWidget* w : screen->findChildren<QWidget*>("elecPointCard"))
      EXPECT_EQ(cards.value(w->property("code").toString()), w) << w->property("code").toString().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), obs);
    EXPECT_EQ(obs->toPlainText(), QString("Borne"));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 200);
    ElecSectionScreen fresh(scope, "m1", "B3");
    expectShowsAsBuiltAnew(screen, fresh);
    // Observations shown (a page's text fields are not among its texts).
    const auto observations = [&](QWidget* page) {
      QWidget* card = cardOf(page, first);
      const auto* field = card ? card->findChild<QPlainTextEdit*>("obs_" + first) : nullptr;
      return field && field->isVisibleTo(card) ? field->toPlainText().toStdString() : std::string("(none)");
    };
    EXPECT_EQ(observations(screen), observations(&fresh));
    fresh.close();
    // The page built anew took the keyboard: it goes back to the text being typed.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    obs->setFocus();
    settle();
  }
}

TEST_F(ElecScreensTest, DomainCardsCountStoredDomainesAndQuickAnswerFillsTheDomaine) {
  scope.override(elecGridProvider, std::make_shared<ElecGrid>(parseElecGrid(Json::parse(R"([
    {"id":"B1","nom":"B1. Appareil général","controles":[{"code":"B1.1.a","titre":"Présence"},{"code":"B1.1.b","titre":"Accès"}]},
    {"id":"B10","nom":"B10. Piscine","controles":[]}])"))));
  repo().savePoints({{"B1.1.a", "B10", QString("N"), {}, {}, "coupure absente"}});
  auto* dashboard = show(new ElecDashboardScreen(scope, "m1"));
  EXPECT_EQ(dashboard->title(), QString("Diagnostic Électricité"));
  QWidget* b1 = domaineCard(dashboard, "B1");
  QWidget* b10 = domaineCard(dashboard, "B10");
  EXPECT_EQ(b1->findChild<QLabel*>("domaineCount")->text(), QString("0 / 2 points évalués"));
  EXPECT_EQ(b10->findChild<QLabel*>("domaineCount")->text(), QString("1 / 0 points évalués"));
  EXPECT_NE(b10->findChild<QWidget*>("anomaliesBadge"), nullptr) << "the point counts on its stored domaine";
  EXPECT_NE(b10->findChild<QLabel*>("domaineComplete"), nullptr);
  EXPECT_EQ(b10->findChild<QProgressBar*>("domaineProgress")->value(), 0) << "no controls: an empty bar";
  EXPECT_EQ(b1->findChild<ElidedLabel*>("domaineTitle")->text(), QString("Appareil général"));
  EXPECT_TRUE(labelTexts(dashboard).contains("Anomalies repérées (1)"));
  EXPECT_EQ(dashboard->findChild<ElidedLabel*>("anomalieTitre")->text(), QString("Présence"));
  EXPECT_EQ(dashboard->findChild<ElidedLabel*>("anomalieObservations")->text(), QString("coupure absente"));

  auto* section = new ElecSectionScreen(scope, "m1", "B1");
  window.layout()->addWidget(section);
  section->validerRas();
  settle();
  const auto points = repo().points();
  ASSERT_EQ(points.size(), 2);
  EXPECT_EQ(points[0].statut, QString("N")) << "a recorded anomaly stays";
  EXPECT_EQ(points[0].domaine, QString("B10")) << "an existing point keeps its domaine";
  EXPECT_EQ(points[1].domaine, QString("B1"));
  EXPECT_EQ(points[1].statut, QString("O"));
  b1 = domaineCard(dashboard, "B1");
  EXPECT_EQ(b1->findChild<QLabel*>("domaineCount")->text(), QString("1 / 2 points évalués"));
  EXPECT_EQ(b1->findChild<QProgressBar*>("domaineProgress")->value(), 500);
  EXPECT_TRUE(labelTexts(dashboard).contains("Anomalies repérées (1)"));
}

TEST_F(ElecScreensTest, MeterAndHolderFromTheDashboard) {
  setClient(addClient("", "", "SARL Volt"));
  auto* screen = show(new ElecDashboardScreen(scope, "m1"));
  auto* alimentee = screen->findChild<SegmentedSelector*>("segment_installation_alimentee");
  EXPECT_TRUE(alimentee->segment("1")->isChecked());
  alimentee->segment("0")->click();
  settle();
  EXPECT_EQ(repo().diag().value("installation_alimentee").toInt(), 0);
  typeText(screen->findChild<QLineEdit*>("numero_pdl"), "14500");
  EXPECT_EQ(repo().diag().value("numero_pdl").toString(), QString("14500"));
  screen->findChild<QPushButton*>("identiqueProprietaire")->click();
  settle();
  EXPECT_EQ(repo().diag().value("titulaire_nom").toString(), QString("SARL Volt"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("numero_pdl")->text(), QString("14500"));
}

// The home's own fields are stored as set: a write that fails says why, stays shown through
// a rebuild, and is tried again on the way back.
TEST_F(ElecScreensTest, HomeFieldsThatFailedToStoreStayShownAndAreTriedAgain) {
  repo().diag();
  dossierDb().execute(
      "CREATE TRIGGER plein BEFORE UPDATE ON diag_electricite BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  auto* screen = show(new ElecDashboardScreen(scope, "m1"));
  screen->findChild<SegmentedSelector*>("segment_installation_alimentee")->segment("0")->click();
  typeText(screen->findChild<QLineEdit*>("numero_pdl"), "14500");
  settle();
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
  screen->rebuild();
  settle();
  EXPECT_EQ(screen->findChild<QLineEdit*>("numero_pdl")->text(), QString("14500"));
  EXPECT_TRUE(screen->findChild<SegmentedSelector*>("segment_installation_alimentee")->segment("0")->isChecked());
  screen->goBack();
  settle();
  EXPECT_TRUE(screen->edits()->isDirty()) << "going back stays while the write still fails";
  dossierDb().execute("DROP TRIGGER plein");
  screen->goBack();
  settle();
  EXPECT_FALSE(screen->edits()->isDirty());
  EXPECT_EQ(repo().diag().value("numero_pdl").toString(), QString("14500"));
  EXPECT_EQ(repo().diag().value("installation_alimentee").toInt(), 0);
}

// The electricity home follows the dossier in place: the supply answer tapped and a
// meter number written elsewhere show in the same widgets, the field being typed in
// keeps its widget, text and keyboard; a point answered on another screen makes again
// only its domain's card and adds or removes its one anomaly card.
TEST_F(ElecScreensTest, TheHomeFollowsItsDataInPlace) {
  window.resize(900, 500);
  auto* screen = show(new ElecDashboardScreen(scope, "m1"));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  // Scrolled, with the meter's fields still in sight: no write moves the page.
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 100);
  scroll->verticalScrollBar()->setValue(100);
  const auto scrolled = [&] { return scroll->verticalScrollBar()->value(); };
  QHash<QString, QWidget*> domaines;
  for (QWidget* w : screen->findChildren<QWidget*>("domaineCard")) domaines.insert(w->property("domaineId").toString(), w);
  ASSERT_GE(domaines.size(), 2);
  QWidget* body = screen->body();
  auto* compteur = screen->findChild<QWidget*>("compteurCard");
  auto* pdl = screen->findChild<QLineEdit*>("numero_pdl");
  ASSERT_NE(pdl, nullptr);
  pdl->setFocus();
  typeText(pdl, "145");
  auto* alimentee = screen->findChild<SegmentedSelector*>("segment_installation_alimentee");
  alimentee->segment("0")->click();
  settle();
  EXPECT_EQ(repo().diag().value("installation_alimentee").toInt(), 0);
  EXPECT_EQ(repo().diag().value("numero_pdl").toString(), QString("145"));
  EXPECT_EQ(screen->findChild<SegmentedSelector*>("segment_installation_alimentee"), alimentee);
  EXPECT_TRUE(alimentee->segment("0")->isChecked());
  EXPECT_EQ(screen->findChild<QWidget*>("compteurCard"), compteur);
  EXPECT_EQ(screen->findChild<QLineEdit*>("numero_pdl"), pdl);
  EXPECT_EQ(pdl->text(), QString("145"));
  EXPECT_EQ(screen->body(), body);
  EXPECT_TRUE(screen->findChildren<QWidget*>("anomalieCard").isEmpty());
  EXPECT_EQ(scrolled(), 100);

  // Another screen answers a point "N" in the second domain.
  const ElecGrid grid = *scope.read(elecGridProvider);
  const ElecDomaine& second = grid.at(1);
  ASSERT_FALSE(second.controles.isEmpty());
  auto points = repo().points();
  ElecRepository::pointFor(points, second.controles.first().code, second.id).statut = "N";
  repo().savePoints(points);
  pdl->setFocus();
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->body(), body);
  EXPECT_TRUE(domaineCard(screen, second.id)->findChild<QWidget*>("anomaliesBadge")->isVisibleTo(screen));
  for (const QString& id : domaines.keys()) EXPECT_EQ(domaineCard(screen, id), domaines.value(id)) << id.toStdString();
  EXPECT_EQ(screen->findChildren<QWidget*>("anomalieCard").size(), 1);
  EXPECT_TRUE(labelTexts(screen).contains("Anomalies repérées (1)"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("numero_pdl"), pdl);
  EXPECT_EQ(QApplication::focusWidget(), pdl);
  EXPECT_EQ(pdl->text(), QString("145"));
  EXPECT_EQ(screen->findChild<QWidget*>("compteurCard"), compteur);
  EXPECT_EQ(scrolled(), 100);

  // A meter number written elsewhere shows in the same card, the PDL being typed stays.
  repo().updateDiag({{"numero_compteur", "MC-77"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->findChild<QWidget*>("compteurCard"), compteur);
  EXPECT_EQ(screen->findChild<QLineEdit*>("numero_compteur")->text(), QString("MC-77"));
  EXPECT_EQ(QApplication::focusWidget(), pdl);
  EXPECT_EQ(pdl->text(), QString("145"));
  EXPECT_EQ(scrolled(), 100);

  // Answered otherwise: the anomaly card goes, and the heading with it.
  points = repo().points();
  ElecRepository::pointFor(points, second.controles.first().code, second.id).statut = "O";
  repo().savePoints(points);
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  for (QWidget* card : screen->findChildren<QWidget*>("anomalieCard")) EXPECT_FALSE(card->isVisibleTo(screen));
  auto* heading = screen->findChild<SectionHeader*>("anomaliesHeader");
  ASSERT_NE(heading, nullptr);
  EXPECT_FALSE(heading->isVisibleTo(screen));
  EXPECT_EQ(domaineCard(screen, grid.at(0).id), domaines.value(grid.at(0).id));
  EXPECT_EQ(scrolled(), 100);
}

// Answers of the previous list are shown apart with today's code of the same meaning;
// a measure in place takes its compensated point off the anomalies, once.
TEST_F(ElecScreensTest, EarlierCodesAreShownApartAndMeasuresCompensate) {
  repo().diag();
  dossierDb().execute(
      "UPDATE diag_electricite SET grille = NULL, points_controle = ?",
      {QString(R"([{"code":"B2.3.1 c","domaine":"B2","statut":"N"},{"code":"B4.3 e","domaine":"B4","statut":"O"},)"
               R"({"code":"B3.3.6 a1","domaine":"B3","statut":"N"},)"
               R"({"code":"B3.3.6.1","domaine":"B3","statut":"O","confirme":true}])")});
  auto* screen = show(new ElecDashboardScreen(scope, "m1"));
  EXPECT_TRUE(labelTexts(screen).contains("Réponses sous des codes antérieurs (2)"));
  QHash<QString, QWidget*> cards;
  for (QWidget* w : screen->findChildren<QWidget*>("anterieureCard")) cards.insert(w->property("code").toString(), w);
  ASSERT_TRUE(cards.contains("B2.3.1 c"));
  ASSERT_TRUE(cards.contains("B4.3 e (liste précédente)"));
  EXPECT_TRUE(labelTexts(cards["B2.3.1 c"]).join('\n').contains("Point actuel correspondant : B2.3.1 i"));
  EXPECT_TRUE(labelTexts(cards["B4.3 e (liste précédente)"]).join('\n').contains("B4.3 f1"));
  EXPECT_TRUE(labelTexts(screen).contains("Anomalies repérées (1)")) << "B2.3.1 c; B3.3.6 a1 is compensated";
}

// A point answered "N" that a measure in place compensates says so on its card, as the
// dashboard, the reports and the export do; answering the measure otherwise takes it off.
TEST_F(ElecScreensTest, ACompensatedPointSaysWhichMeasureCompensatesIt) {
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  auto compensee = [&](const char* code) {
    const QLabel* label = cardOf(screen, code)->findChild<QLabel*>("compenseePar");
    return label && label->isVisibleTo(cardOf(screen, code)) ? label->text() : QString();
  };
  cardOf(screen, "B3.3.6 a1")->findChild<QPushButton*>("statut_N")->click();
  settle();
  EXPECT_EQ(compensee("B3.3.6 a1"), QString());
  QWidget* card = cardOf(screen, "B3.3.6 a1");
  cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_O")->click();
  settle();
  EXPECT_TRUE(compensee("B3.3.6 a1").startsWith("Compensée par B3.3.6.1 — ")) << compensee("B3.3.6 a1").toStdString();
  EXPECT_EQ(compensee("B3.3.6 a2"), QString()) << "not answered";
  EXPECT_EQ(cardOf(screen, "B3.3.6 a1"), card) << "said in place";
  const int builds = screen->buildCount();
  cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_N")->click();
  settle();
  EXPECT_EQ(compensee("B3.3.6 a1"), QString());
  EXPECT_EQ(screen->buildCount(), builds);

  // Opened on a stored survey, the card says it from the start.
  cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_O")->click();
  settle();
  auto* again = show(new ElecSectionScreen(scope, "m1", "B3"));
  const QLabel* label = cardOf(again, "B3.3.6 a1")->findChild<QLabel*>("compenseePar");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().startsWith("Compensée par B3.3.6.1"));
}

// A measure's "O" never given on its card (as an earlier "Tout Conforme" left it) compensates
// nothing and shows as to be confirmed; tapping "O" on the card confirms it.
TEST_F(ElecScreensTest, AMeasureAnsweredByAnEarlierBulkAnswerWaitsForTheOperator) {
  repo().diag();
  dossierDb().execute("UPDATE diag_electricite SET points_controle = ?",
                      {QString(R"([{"code":"B3.3.6 a1","domaine":"B3","statut":"N"},)"
                               R"({"code":"B3.3.6.1","domaine":"B3","statut":"O"}])")});
  auto* dashboard = show(new ElecDashboardScreen(scope, "m1"));
  EXPECT_TRUE(labelTexts(dashboard).contains("Anomalies repérées (1)"));
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  const auto aConfirmer = [&] {
    const QLabel* label = cardOf(screen, "B3.3.6.1")->findChild<QLabel*>("aConfirmer");
    return label && label->isVisibleTo(screen);
  };
  const auto compensee = [&] {
    const QLabel* label = cardOf(screen, "B3.3.6 a1")->findChild<QLabel*>("compenseePar");
    return label && label->isVisibleTo(screen);
  };
  EXPECT_TRUE(aConfirmer());
  EXPECT_FALSE(cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_O")->isChecked());
  EXPECT_FALSE(compensee());
  cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_O")->click();
  settle();
  EXPECT_FALSE(aConfirmer());
  EXPECT_TRUE(cardOf(screen, "B3.3.6.1")->findChild<QPushButton*>("statut_O")->isChecked());
  EXPECT_TRUE(compensee());
  const QList<PointControleElec> points = repo().points();
  ASSERT_EQ(points.size(), 2);
  EXPECT_EQ(points[1].statut, QString("O"));
  EXPECT_TRUE(points[1].confirme);
  EXPECT_EQ(repo().anomalies(*scope.read(elecGridProvider)).size(), 0);
}

// Nothing moves at or above the answer tapped: the details of an anomaly open below its
// buttons, and the line where a point says which measure compensates it is kept, so that
// the measure answered below it stays under the pointer. Typing moves nothing either.
TEST_F(ElecScreensTest, NothingMovesAtOrAboveTheAnswerTapped) {
  addRoom("Cuisine");
  window.resize(1000, 700);
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  settle();
  // The buttons and wording of the card acted on and of every card above it.
  auto upTo = [&](const char* code) {
    const int y = cardOf(screen, code)->mapTo(screen, QPoint()).y();
    QList<QWidget*> out;
    for (QWidget* card : screen->findChildren<QWidget*>("elecPointCard"))
      if (card->mapTo(screen, QPoint()).y() <= y)
        out << card->findChild<QPushButton*>("statut_N") << card->findChild<QLabel*>("controlTitre");
    return out;
  };
  auto answer = [&](const char* code, const char* statut) {
    cardOf(screen, code)->findChild<QPushButton*>(QString("statut_") + statut)->click();
    settle();
  };
  auto compensee = [&] {
    const QLabel* label = cardOf(screen, "B3.3.6 a1")->findChild<QLabel*>("compenseePar");
    return label && label->isVisibleTo(screen);
  };
  ASSERT_LT(cardOf(screen, "B3.3.6 a1")->y(), cardOf(screen, "B3.3.6.1")->y()) << "the measure is below the point";
  struct Step {
    const char* name;
    const char* code;
    std::function<void()> act;
    bool compensee;
  };
  const Step steps[] = {
      {"an anomaly", "B3.3.6 a1", [&] { answer("B3.3.6 a1", "N"); }, false},
      {"its measure in place", "B3.3.6.1", [&] { answer("B3.3.6.1", "O"); }, true},
      {"a room ticked", "B3.3.6 a1",
       [&] {
         cardOf(screen, "B3.3.6 a1")->findChild<FilterChips*>("roomFilter")->chipFor("Cuisine")->click();
         settle();
       },
       true},
      {"its measure not in place", "B3.3.6.1", [&] { answer("B3.3.6.1", "N"); }, false},
      {"its measure in place again", "B3.3.6.1", [&] { answer("B3.3.6.1", "O"); }, true},
      {"no anomaly", "B3.3.6 a1", [&] { answer("B3.3.6 a1", "O"); }, false},
      {"an anomaly again", "B3.3.6 a1", [&] { answer("B3.3.6 a1", "N"); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const QList<QWidget*> watched = upTo(step.code);
    const QStringList before = screenPlaces(watched);
    step.act();
    EXPECT_EQ(screenPlaces(watched), before);
    EXPECT_EQ(compensee(), step.compensee);
  }
  int typed = 0;
  EXPECT_EQ(movesWhileTyping(screen, &typed), "");
  EXPECT_GE(typed, 1) << "the observations of the open anomaly";
}

// An anomaly's details shown or hidden are laid out before the window paints: the page is
// painted once for the tap, not once for each level of its layout.
TEST_F(ElecScreensTest, AnAnswerTappedPaintsThePageOnce) {
  addRoom("Cuisine");
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  settle();
  QWidget* card = screen->findChildren<QWidget*>("elecPointCard").first();
  // The details, made at the first anomaly, are then shown and hidden.
  card->findChild<QPushButton*>("statut_N")->click();
  for (int turn = 0; turn < 6; ++turn) settle();
  PaintCount paints(screen);
  for (const char* statut : {"O", "N", "NV", "N"}) {
    SCOPED_TRACE(statut);
    paints.take();
    card->findChild<QPushButton*>(QString("statut_") + statut)->click();
    for (int turn = 0; turn < 6; ++turn) settle();
    EXPECT_EQ(paints.take(), 1);
  }
}

// An answer that shows or hides a point's anomaly details moves the cards under it only:
// the cards above, their texts and buttons, are not painted again, in the program's look.
TEST_F(ElecScreensTest, AnAnswerTappedPaintsNothingAboveItsCard) {
  ProgramStyleScope programStyle;
  for (int i = 0; i < 12; ++i) addRoom(QString("Pièce %1").arg(i + 1));
  window.resize(1000, 700);
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  settle();
  const QList<QWidget*> cards = screen->findChildren<QWidget*>("elecPointCard");
  ASSERT_GE(cards.size(), 4);
  QWidget* card = cards[2];
  auto* scroll = screen->findChild<QScrollArea*>();
  scroll->verticalScrollBar()->setValue(card->mapTo(scroll->widget(), QPoint(0, 0)).y() - 250);
  settle();
  window.repaint();
  std::vector<std::unique_ptr<PaintCount>> above;
  for (QWidget* w : screen->findChildren<QWidget*>())
    if (w->isVisible() && !w->visibleRegion().isEmpty() && (cards[0]->isAncestorOf(w) || cards[1]->isAncestorOf(w) ||
                                                            w == cards[0] || w == cards[1]))
      above.push_back(std::make_unique<PaintCount>(w));
  ASSERT_GE(above.size(), 8u);
  for (const auto& [statut, details] : {std::pair{"N", true}, std::pair{"O", false}, std::pair{"N", true},
                                        std::pair{"NV", false}}) {
    SCOPED_TRACE(statut);
    card->findChild<QPushButton*>(QString("statut_") + statut)->click();
    for (int turn = 0; turn < 6; ++turn) settle();
    window.repaint();
    const QWidget* shown = card->findChild<QWidget*>("anomalieDetails");
    EXPECT_EQ(shown && shown->isVisibleTo(card), details);
    int paints = 0;
    for (const auto& count : above) paints += count->take();
    EXPECT_EQ(paints, 0);
  }
}

// Gone back to after an answer that brings or clears an anomaly, the home is laid out
// before the window paints: it is painted once, not once more for each level of its layout.
TEST_F(ElecScreensTest, TheHomeGoneBackToAfterAnAnswerIsPaintedOnce) {
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/electricite"});
  Router& router = *routed;
  QWidget* home = router.currentPage();
  PaintCount paints(home);
  QSet<QWidget*> cards;
  for (const char* statut : {"N", "O", "N"}) {
    SCOPED_TRACE(statut);
    router.push("/missions/m1/electricite/domaine/B1");
    settle();
    cardOf(router.currentPage(), "B1.3 a")->findChild<QPushButton*>(QString("statut_") + statut)->click();
    for (int turn = 0; turn < 6; ++turn) settle();
    paints.take();
    ASSERT_TRUE(router.pop());
    for (int turn = 0; turn < 6; ++turn) settle();
    EXPECT_EQ(paints.take(), 1);
    QList<QWidget*> shown;
    for (QWidget* card : home->findChildren<QWidget*>("anomalieCard"))
      if (card->isVisibleTo(home)) shown << card;
    EXPECT_EQ(shown.size(), QString(statut) == "N" ? 1 : 0);
    cards.unite(QSet<QWidget*>(shown.begin(), shown.end()));
  }
  EXPECT_EQ(cards.size(), 1) << "the anomaly come back is shown by the card it had";
}

// Gone back to after an answer, the home lays out again only the parts that show something
// else: the domain's card when its counts changed, the anomalies and their header when an
// anomaly came or went, the earlier answers never.
TEST_F(ElecScreensTest, TheHomeGoneBackToLaysOutOnlyWhatChanged) {
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/electricite"});
  Router& router = *routed;
  QWidget* home = router.currentPage();
  auto* area = home->findChild<QScrollArea*>();
  ASSERT_TRUE(area);
  struct LayoutRequests : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::LayoutRequest) ++count;
      return false;
    }
  } requests;
  area->installEventFilter(&requests);
  const struct {
    const char* statut;
    int requests;
  } answers[] = {{"O", 1}, {"N", 3}, {"SO", 3}, {"NV", 0}};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.statut);
    router.push("/missions/m1/electricite/domaine/B1");
    settle();
    cardOf(router.currentPage(), "B1.3 a")->findChild<QPushButton*>(QString("statut_") + answer.statut)->click();
    for (int turn = 0; turn < 6; ++turn) settle();
    requests.count = 0;
    ASSERT_TRUE(router.pop());
    for (int turn = 0; turn < 6; ++turn) settle();
    EXPECT_EQ(requests.count, answer.requests);
  }
}

// Answering and going back at once to the home parse the survey's stored list no more:
// the domain page and the home show the list the repository wrote. Each answer is in the
// dossier's file when the home shows it, read there by another connection.
TEST_F(ElecScreensTest, AnAnswerAndTheWayBackParseNoStoredList) {
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/electricite"});
  Router& router = *routed;
  QWidget* home = router.currentPage();
  router.push("/missions/m1/electricite/domaine/B1");
  settle();
  SqliteDb file(dossierDir() + "/" + DossierDb::kFileName, SqliteDb::OpenMode::ReadOnly);
  const int read = PointControle::storedListsRead();
  for (const char* statut : {"N", "SO", "O"}) {
    SCOPED_TRACE(statut);
    cardOf(router.currentPage(), "B1.3 a")->findChild<QPushButton*>(QString("statut_") + statut)->click();
    ASSERT_TRUE(router.pop());
    for (int turn = 0; turn < 6; ++turn) settle();
    EXPECT_EQ(domaineCard(home, "B1")->findChild<QLabel*>("domaineCount")->text().section(' ', 0, 0), "1");
    const QList<PointControle> stored =
        *PointControle::tryParseList(file.scalar("SELECT points_controle FROM diag_electricite").toString());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].statut, QString(statut));
    router.push("/missions/m1/electricite/domaine/B1");
    settle();
  }
  EXPECT_EQ(PointControle::storedListsRead() - read, 0);
}

// A photo taken for a point whose card went meanwhile: the cards are set from the survey
// read again, that card made with the photo; the page is not built again.
TEST_F(ElecScreensTest, APhotoTakenWhileItsCardWentMakesThatCardAgain) {
  auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
  settle();
  const QString code = "B3.3.6.1";
  cardOf(screen, code)->findChild<QPushButton*>("statut_N")->click();
  settle();
  QHash<QString, QWidget*> cards;
  for (QWidget* w : screen->findChildren<QWidget*>("elecPointCard")) cards.insert(w->property("code").toString(), w);
  const int builds = screen->buildCount();
  QWidget* card = cardOf(screen, code);
  ASSERT_TRUE(pickFromLibrary(card->findChild<QToolButton*>("addPhoto"), "tableau.jpg", [&] { delete card; }));
  QWidget* again = cardOf(screen, code);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->findChildren<PhotoThumb*>().size(), 1);
  EXPECT_EQ(repo().points().value(0).photos.size(), 1);
  EXPECT_EQ(screen->buildCount(), builds);
  for (QWidget* w : screen->findChildren<QWidget*>("elecPointCard"))
    if (w != again) EXPECT_EQ(cards.value(w->property("code").toString()), w);
  ElecSectionScreen fresh(scope, "m1", "B3");
  expectShowsAsBuiltAnew(screen, fresh);
}

// The electricity home: typing in any of its fields and answering the supply move nothing.
TEST_F(ElecScreensTest, TheHomeDoesNotMoveUnderThePointer) {
  auto* screen = show(new ElecDashboardScreen(scope, "m1"));
  settle();
  int typed = 0;
  EXPECT_EQ(movesWhileTyping(screen, &typed), "");
  EXPECT_GE(typed, 2);
  auto* alimentee = screen->findChild<SegmentedSelector*>("segment_installation_alimentee");
  QList<QWidget*> fields;
  for (QLineEdit* edit : screen->findChildren<QLineEdit*>())
    if (edit->isVisibleTo(screen)) fields << edit;
  fields << screen->findChildren<QWidget*>("domaineCard");
  const QStringList before = screenPlaces(fields);
  for (const char* value : {"0", "1"}) {
    SCOPED_TRACE(value);
    alimentee->segment(value)->click();
    settle();
    EXPECT_EQ(screenPlaces(fields), before);
  }
}

// An earlier code's answer goes to today's code of the same meaning once the operator
// agrees, with its rooms and observations; before that, nothing moves.
TEST_F(ElecScreensTest, AnEarlierAnswerIsCarriedToTodaysCodeOnceConfirmed) {
  repo().diag();
  const QString stored =
      R"([{"code":"B2.3.1 d","domaine":"B2","statut":"N","pieces":["Entrée"],"photos":[],"observations":"Ne déclenche pas"}])";
  dossierDb().execute("UPDATE diag_electricite SET grille = NULL, points_controle = ?", {stored});
  auto* screen = show(new ElecDashboardScreen(scope, "m1"));
  QWidget* card = screen->findChild<QWidget*>("anterieureCard");
  ASSERT_NE(card, nullptr);
  card->findChild<QPushButton*>("repondreAnterieure")->click();
  settle();
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_EQ(dossierDb().scalar("SELECT points_controle FROM diag_electricite").toString(), stored);
  screen->findChild<QWidget*>("anterieureCard")->findChild<QPushButton*>("repondreAnterieure")->click();
  settle();
  ASSERT_TRUE(answer("Reprendre"));
  const QList<PointControleElec> points = repo().points();
  ASSERT_EQ(points.size(), 1);
  EXPECT_EQ(points[0].code, QString("B2.3.1 h"));
  EXPECT_EQ(points[0].domaine, QString("B2"));
  EXPECT_EQ(points[0].statut, QString("N"));
  EXPECT_EQ(points[0].pieces, QStringList({"Entrée"}));
  EXPECT_EQ(points[0].observations, QString("Ne déclenche pas"));
  EXPECT_EQ(screen->findChildren<QWidget*>("anterieureCard").size(), 0);
}

// The observations of a point are stored through the page's edit session: a write that
// fails says why in French and the card keeps the text; each way out tries it again and,
// while it still fails, keeps the page with the text (the window says something would be
// lost).
TEST_F(ElecScreensTest, ObservationsThatFailedToStoreAreTriedAgainOnTheWayOut) {
  enum class Exit { Back, PageDestroyed, WindowClosing };
  struct Case {
    Exit exit;
    bool stillFailing;
  };
  const QList<Case> cases{{Exit::Back, false},          {Exit::Back, true},         {Exit::PageDestroyed, false},
                          {Exit::WindowClosing, false}, {Exit::WindowClosing, true}};
  const QString code = "B3.3.6.1";
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("exit %1, still failing %2").arg(int(c.exit)).arg(c.stillFailing).toStdString());
    repo().savePoints({{code, "B3", QString("N"), {}, {}, {}}});
    dossierDb().execute(
        "CREATE TRIGGER plein BEFORE UPDATE ON diag_electricite BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    auto* screen = show(new ElecSectionScreen(scope, "m1", "B3"));
    QPointer<ElecSectionScreen> alive(screen);
    typeText(cardOf(screen, code)->findChild<QPlainTextEdit*>("obs_" + code), "Prise sans terre");
    settle();
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
    if (!c.stillFailing) dossierDb().execute("DROP TRIGGER plein");

    bool windowCloses = true;
    switch (c.exit) {
      case Exit::Back: screen->goBack(); break;
      case Exit::PageDestroyed: delete screen; break;
      case Exit::WindowClosing: windowCloses = EditSession::flushAll(&window); break;
    }
    settle();
    const auto stored = [&] { return repo().points().value(0).observations; };
    if (c.stillFailing) {
      EXPECT_EQ(stored(), QString());
      EXPECT_EQ(windowCloses, c.exit != Exit::WindowClosing);
      ASSERT_TRUE(alive);
      EXPECT_EQ(cardOf(screen, code)->findChild<QPlainTextEdit*>("obs_" + code)->toPlainText(),
                QString("Prise sans terre"));
      EXPECT_TRUE(screen->edits()->isDirty());
      dossierDb().execute("DROP TRIGGER plein");
      EXPECT_TRUE(screen->edits()->flush());
    } else {
      EXPECT_TRUE(windowCloses);
    }
    EXPECT_EQ(stored(), QString("Prise sans terre"));
    EXPECT_EQ(repo().points().value(0).statut, QString("N"));
    delete alive.data();
  }
}

// Every edit of an electricity point card: see control_card_edits.h.
class ElecControlEditsTest : public ::testing::Test, public control_card_edits::Runner {
 protected:
  ElecRepository& repo() { return *scope.read(elecRepoProvider, QString("m1")); }
};

TEST_F(ElecControlEditsTest, AnEditThatFailedStaysShownAndIsStoredAsShownOnTheWayOut) {
  repo().diag();
  const QString code = "B3.3.6.1";
  run({"/missions/m1/electricite/domaine/B3", code, "diag_electricite", "elecPointCard", QString("N"),
       [&] {
         for (const PointControleElec& p : repo().points())
           if (p.code == code) return control_card_edits::Shown{p.statut, p.pieces, int(p.photos.size()), p.observations};
         return control_card_edits::Shown{};
       },
       [&](const PointControle& p) {
         PointControle point = p;
         point.domaine = "B3";
         repo().savePoints({point});
       }});
}

}  // namespace
