#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/navigation/router.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/gaz/gaz_appareil_controle_screen.h"
#include "features/gaz/gaz_grid.h"
#include "features/gaz/gaz_appareil_screen.h"
#include "features/gaz/gaz_dashboard_screen.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_section_screen.h"
#include "features/shared/photo_analysis.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/edit_session.h"
#include "shared/photo_thumb.h"
#include "shared/segmented_selector.h"
#include "shared/elided_label.h"
#include "shared/snack_bar.h"
#include "shared/text_label.h"
#include "shared/theme.h"
#include "support/control_card_edits.h"
#include "support/dossier_screen_fixture.h"
#include "support/program_style_scope.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"
#include "support/unreadable_pictures.h"

namespace {

// A control card of a screen by its code.
QWidget* cardOf(QWidget* screen, const QString& code) {
  for (QWidget* w : screen->findChildren<QWidget*>("gazControlCard"))
    if (w->property("code").toString() == code) return w;
  return nullptr;
}

void tap(QWidget* card, const QString& statut) {
  ASSERT_NE(card, nullptr);
  card->findChild<QPushButton*>("statut_" + statut)->click();
  DossierScreenFixture::settle();
}

Chip* chip(QWidget* screen, const QString& box, const QString& label) {
  auto* chips = screen->findChild<ChipWrap*>(box);
  return chips ? chips->chip(label) : nullptr;
}

QAbstractButton* segment(QWidget* screen, const QString& column, const QString& value) {
  auto* selector = screen->findChild<SegmentedSelector*>("segment_" + column);
  return selector ? selector->segment(value) : nullptr;
}

QStringList texts(QWidget* screen, const QString& objectName) {
  QStringList out;
  for (QLabel* l : screen->findChildren<QLabel*>(objectName)) out << l->text();
  return out;
}

class GazScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  GazRepository& repo() { return *scope.read(gazRepoProvider, QString("m1")); }
  // A home built anew on the same dossier, shown at the size of home.
  // The home built anew on the same dossier.
  std::unique_ptr<GazDashboardScreen> freshHome() { return std::make_unique<GazDashboardScreen>(scope, "m1"); }
  // A grid of two scopes: one control of each sense in "tuyauterie", a section without
  // controls in "organes_communs".
  void smallGrid() {
    scope.override(gazGridProvider, std::make_shared<GazGrid>(parseGazGrid(Json::parse(R"([
      {"id":"C1","nom":"C.1 Tuyauteries","scope":"tuyauterie","controles":[
        {"code":"C.1.1","titre":"Matériau","type":"A1","sens_anomalie":"N"},
        {"code":"C.1.2","titre":"Fuite constatée","type":"DGI","sens_anomalie":"O"}]},
      {"id":"C3","nom":"C.3 Étanchéité","scope":"organes_communs","controles":[]}])"))));
  }
};

// "Tout Conforme" fills only the controls with no answer, and says so before: an anomaly,
// "SO", "NV" or an observation recorded stays as it was.
TEST_F(GazScreensTest, QuickAnswerFillsOnlyWhatHasNoAnswerAndClosesThePage) {
  scope.override(gazGridProvider, std::make_shared<GazGrid>(parseGazGrid(Json::parse(R"([
    {"id":"C1","nom":"C.1 Tuyauteries","scope":"tuyauterie","controles":[
      {"code":"A","titre":"a","type":"A1","sens_anomalie":"N"},
      {"code":"B","titre":"b","type":"DGI","sens_anomalie":"O"},
      {"code":"C","titre":"c","type":"A1","sens_anomalie":"N"},
      {"code":"D","titre":"d","type":"A1","sens_anomalie":"N"},
      {"code":"E","titre":"e","type":"A2","sens_anomalie":"N"},
      {"code":"F","titre":"f","type":"DGI","sens_anomalie":"O"},
      {"code":"G","titre":"g","type":"A1","sens_anomalie":"N"}]}])"))));
  struct Case {
    const char* code;
    std::optional<QString> avant;
    QString observations;
    std::optional<QString> apres;
  };
  const std::vector<Case> cases = {
      {"A", QString("N"), "", QString("N")},            // an anomaly (A1 when "N")
      {"B", QString("O"), "", QString("O")},            // a DGI leak recorded
      {"C", QString("NV"), "", QString("NV")},
      {"D", QString("SO"), "", QString("SO")},
      {"E", std::nullopt, "raccord à revoir", std::nullopt},  // an observation, no status yet
      {"F", std::nullopt, "", QString("N")},            // no answer: compliant where O is the anomaly
      {"G", std::nullopt, "", QString("O")},            // no answer, never stored
  };
  QList<PointControleGaz> before;
  for (const Case& c : cases)
    if (c.avant || !c.observations.isEmpty() || QString(c.code) == "F")
      before << PointControleGaz{c.code, "C1", c.avant, {}, {}, c.observations};
  before << PointControleGaz{"X.9", "C9", QString("N"), {}, {}, {}};
  repo().savePoints(before);
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/gaz/scope/tuyauterie");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<GazSectionScreen*>(router.currentPage()) != nullptr; }));
  QPointer<GazSectionScreen> screen = qobject_cast<GazSectionScreen*>(router.currentPage());
  const int builds = screen->buildCount();
  screen->rasButton()->click();
  QStringList asked;
  for (QDialog* d : screen->window()->findChildren<QDialog*>("confirmDialog")) {
    for (QLabel* l : d->findChildren<QLabel*>()) asked << l->text();
    if (QPushButton* ok = d->findChild<QPushButton*>("confirmButton")) ok->click();
  }
  EXPECT_TRUE(asked.contains("Marquer comme conformes les 2 points sans réponse ? Les 5 points déjà renseignés "
                             "restent tels quels."))
      << asked.join(" | ").toStdString();
  // The page goes without building its cards again first.
  if (screen) EXPECT_EQ(screen->buildCount(), builds);
  const auto points = repo().points();
  for (const Case& c : cases) {
    const auto it = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.code == c.code; });
    ASSERT_NE(it, points.end()) << c.code;
    EXPECT_EQ(it->statut, c.apres) << c.code;
    EXPECT_EQ(it->observations, c.observations) << c.code;
  }
  EXPECT_EQ(points[int(before.size()) - 1].statut, QString("N")) << "controls outside the scope stay";
  EXPECT_EVENTUALLY_TRUE(qobject_cast<GazSectionScreen*>(router.currentPage()) == nullptr);

  // With everything answered, nothing is asked and nothing written.
  router.push("/missions/m1/gaz/scope/tuyauterie");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<GazSectionScreen*>(router.currentPage()) != nullptr; }));
  screen = qobject_cast<GazSectionScreen*>(router.currentPage());
  // The page kept since shows what the bulk answer stored.
  EXPECT_TRUE(cardOf(screen, "G")->findChild<QPushButton*>("statut_O")->isChecked());
  EXPECT_TRUE(cardOf(screen, "F")->findChild<QPushButton*>("statut_N")->isChecked());
  const QString stored = repo().diag().value("points_controle").toString();
  screen->rasButton()->click();
  const QList<QDialog*> dialogs = screen->window()->findChildren<QDialog*>("confirmDialog");
  EXPECT_TRUE(std::none_of(dialogs.begin(), dialogs.end(), [](QDialog* d) { return d->isVisible(); }));
  EXPECT_EQ(repo().diag().value("points_controle").toString(), stored);
}

// An appliance's "Tout Conforme" fills only the checks with no answer, and says so before:
// an anomaly, "NV", "SO", an observation or a room recorded stays as it was.
TEST_F(GazScreensTest, ApplianceQuickAnswerFillsOnlyWhatHasNoAnswer) {
  const QString id = repo().addAppareil("Chaudière");
  QStringList codes;
  const GazAppareilDef* def = findAppareilDef(*scope.read(gazAppareilsDefsProvider),
                                              repo().appareil(id)->value("type_appareil").toString());
  ASSERT_NE(def, nullptr);
  for (const GazSection& section : def->sections)
    for (const GazControleDef& c : section.controles) codes << c.code;
  ASSERT_GE(codes.size(), 7);
  struct Case {
    std::optional<QString> avant;
    QString observations;
    QStringList pieces;
    bool filled;
  };
  const std::vector<Case> cases = {
      {QString("N"), "", {}, false},
      {QString("NV"), "", {}, false},
      {QString("SO"), "", {}, false},
      {std::nullopt, "joint à revoir", {}, false},
      {std::nullopt, "", {"Cuisine"}, false},
      {std::nullopt, "", {}, true},  // stored with nothing in it
  };
  QList<ControleAppareilGaz> before;
  for (size_t i = 0; i < cases.size(); ++i)
    before << ControleAppareilGaz{codes[int(i)], cases[i].avant, cases[i].observations, cases[i].pieces, {}};
  repo().saveControlesAppareil(id, before);
  const int unanswered = int(codes.size()) - 5;  // the empty one and those never stored

  auto* screen = show(new GazAppareilControleScreen(scope, "m1", id));
  settle();
  screen->rasButton()->click();
  QStringList asked;
  for (QDialog* d : screen->window()->findChildren<QDialog*>("confirmDialog")) {
    if (!d->isVisible()) continue;
    for (QLabel* l : d->findChildren<QLabel*>()) asked << l->text();
    if (QPushButton* ok = d->findChild<QPushButton*>("confirmButton")) ok->click();
  }
  EXPECT_TRUE(asked.contains(QString("Marquer comme conformes les %1 contrôles sans réponse ? Les 5 contrôles déjà "
                                     "renseignés restent tels quels.")
                                 .arg(unanswered)))
      << asked.join(" | ").toStdString();
  settle();
  const QList<ControleAppareilGaz> after = repo().controlesAppareil(id);
  const auto stored = [&](const QString& code) {
    for (const ControleAppareilGaz& c : after)
      if (c.code == code) return c;
    return ControleAppareilGaz{};
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(codes[int(i)].toStdString());
    const ControleAppareilGaz c = stored(codes[int(i)]);
    if (cases[i].filled) {
      EXPECT_TRUE(c.statut == QString("O") || c.statut == QString("N")) << c.statut.value_or("none").toStdString();
    } else {
      EXPECT_EQ(c.statut, cases[i].avant);
    }
    EXPECT_EQ(c.observations, cases[i].observations);
    EXPECT_EQ(c.pieces, cases[i].pieces);
  }
  for (int i = int(cases.size()); i < codes.size(); ++i) EXPECT_TRUE(stored(codes[i]).statut.has_value()) << codes[i].toStdString();
}

// Gone back from, a scope page is kept: opened again from the home, it is the same page,
// at its top, showing what a page made anew shows (an answer given elsewhere meanwhile
// included), with no card made again but the changed control's.
TEST_F(GazScreensTest, AScopePageOpenedAgainIsShownAgainAsAPageMadeAnew) {
  addRoom("Cuisine");
  addRoom("Salon");
  const QString location = "/missions/m1/gaz/scope/tuyauterie";
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/gaz", location});
  Router& router = *routed;
  QPointer<GazSectionScreen> screen = qobject_cast<GazSectionScreen*>(router.currentPage());
  ASSERT_TRUE(screen);
  tap(cardOf(screen, "1"), "N");
  QScrollArea* scroll = scrolledDown(screen, 300);
  ASSERT_NE(scroll, nullptr);
  const QHash<QString, QWidget*> cards = CardsOf{"gazControlCard"}.in(screen);
  const int builds = screen->buildCount();
  ASSERT_TRUE(router.pop());
  settle();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isVisible());

  // Another page answers another control meanwhile.
  QString other, section;
  for (const GazSection& s : *scope.read(gazGridProvider))
    for (const GazControleDef& c : s.controles)
      if (other.isEmpty() && s.scope == "tuyauterie" && c.code != "1") {
        other = c.code;
        section = s.id;
      }
  QList<PointControleGaz> points = repo().points();
  GazRepository::pointFor(points, other, section).statut = QString("SO");
  repo().savePoints(points);
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "a page not shown waits";

  GazSectionScreen fresh(scope, "m1", "tuyauterie");
  expectShownAgainAsMadeAnew(router, location, screen, scroll, {"gazControlCard"}, cards, other, fresh);
  EXPECT_TRUE(cardOf(screen, other)->findChild<QPushButton*>("statut_SO")->isChecked());
}

// The pipework scope makes the cards in view first, the others as the view comes to them:
// the cards shown stay where they are under the pointer, and the keyboard in a card makes
// them all, Tab going through them in their order.
TEST_F(GazScreensTest, AScopeOfManyControlsMakesItsCardsAsTheyComeIntoView) {
  // Three sections of eight controls.
  std::string grid = "[";
  QStringList codes;
  for (int s = 1; s <= 3; ++s) {
    grid += std::string(s > 1 ? "," : "") + R"({"id":"C)" + std::to_string(s) + R"(","nom":"C.)" + std::to_string(s) +
            R"( Tuyauteries","scope":"tuyauterie","controles":[)";
    for (int c = 1; c <= 8; ++c) {
      const std::string code = std::to_string(s) + "." + std::to_string(c);
      codes << QString::fromStdString(code);
      grid += std::string(c > 1 ? "," : "") + R"({"code":")" + code + R"(","titre":"Contrôle )" + code +
              R"(","type":"A1","sens_anomalie":"N"})";
    }
    grid += "]}";
  }
  scope.override(gazGridProvider, std::make_shared<GazGrid>(parseGazGrid(Json::parse(grid + "]"))));
  const CardsOf cardsOf{"gazControlCard"};
  {
    const std::unique_ptr<Router> routed = routedTo({"/missions/m1/gaz", "/missions/m1/gaz/scope/tuyauterie"});
    auto* screen = qobject_cast<GazSectionScreen*>(routed->currentPage());
    ASSERT_TRUE(screen);
    const int first = int(cardsOf.in(screen).size());
    EXPECT_GE(first, 1);
    EXPECT_LT(first, codes.size());
    auto* scroll = screen->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 3 * scroll->viewport()->height());

    // Moved down half a screen at a time: the cards that come in view are made, and those
    // made before stay where they are shown.
    bool came = false;
    for (int step = 0; step < 10 && !came; ++step) {
      bar->setValue(bar->value() + scroll->viewport()->height() / 2);
      const QHash<QString, QWidget*> before = cardsOf.in(screen);
      QHash<QString, QPoint> at;
      for (auto it = before.begin(); it != before.end(); ++it) at.insert(it.key(), it.value()->mapTo(scroll->viewport(), QPoint()));
      const int value = bar->value();
      settle();
      const QHash<QString, QWidget*> now = cardsOf.in(screen);
      came = now.size() > before.size();
      EXPECT_EQ(bar->value(), value);
      for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(now.value(it.key())->mapTo(scroll->viewport(), QPoint()), at.value(it.key())) << it.key().toStdString();
    }
    EXPECT_TRUE(came);

    // Scrolled to the end and painted: the cards down to there are made.
    for (int i = 0; i < 60 && !cardOf(screen, codes.last()); ++i) {
      bar->setValue(bar->maximum());
      routed->widget()->repaint();
      settle();
    }
    EXPECT_EQ(cardsOf.in(screen).size(), codes.size());
  }

  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/gaz", "/missions/m1/gaz/scope/tuyauterie"});
  auto* screen = qobject_cast<GazSectionScreen*>(routed->currentPage());
  ASSERT_TRUE(screen);
  ASSERT_LT(cardsOf.in(screen).size(), codes.size());
  QApplication::setActiveWindow(routed->widget());
  QWidget* field = cardOf(screen, codes[0])->findChild<QPushButton*>("statut_" + QString("SO"));
  ASSERT_NE(field, nullptr);
  field->setFocus(Qt::TabFocusReason);
  settle();
  EXPECT_EQ(cardsOf.in(screen).size(), codes.size());
  // Tab from card to card, in the order of the scope, down to its last.
  const auto cardCode = [](QWidget* w) {
    for (; w; w = w->parentWidget())
      if (w->objectName() == "gazControlCard") return w->property("code").toString();
    return QString();
  };
  QStringList reached{codes[0]};
  for (int i = 0; i < 2000 && reached.last() != codes.last(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QString code = cardCode(QApplication::focusWidget());
    if (!code.isEmpty() && code != reached.last()) reached << code;
  }
  EXPECT_EQ(reached, codes);
}

// A scope of few controls is made whole before it is shown, unless its cards are heavy (a
// chip per room of the property): then its first cards only, the others as they come.
TEST_F(GazScreensTest, AShortScopeIsMadeWholeUnlessItsCardsAreHeavy) {
  const struct {
    int rooms;
    bool whole;
  } cases[] = {{2, true}, {40, false}};
  int rooms = 0;
  for (const auto& c : cases) {
    for (; rooms < c.rooms; ++rooms) addRoom(QString("Pièce %1").arg(rooms + 1));
    GazSectionScreen screen(scope, "m1", "tuyauterie");
    const qsizetype made = CardsOf{"gazControlCard"}.in(&screen).size();
    EXPECT_GT(made, 0) << c.rooms << " rooms";
    EXPECT_EQ(made == 6, c.whole) << c.rooms << " rooms, " << made << " cards made";
    screen.makeEveryCard();
    EXPECT_EQ(CardsOf{"gazControlCard"}.in(&screen).size(), 6) << c.rooms << " rooms";
  }
}

TEST_F(GazScreensTest, TappingTheSelectedStatusClearsItAndThePointStays) {
  addRoom("Cuisine");
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  tap(cardOf(screen, "1"), "N");
  ASSERT_EQ(repo().points().size(), 1);
  EXPECT_EQ(repo().points()[0].statut, QString("N"));
  EXPECT_EQ(repo().points()[0].domaine, QString("C1"));
  EXPECT_TRUE(cardOf(screen, "1")->findChild<QPushButton*>("statut_N")->isChecked());
  EXPECT_TRUE(cardOf(screen, "1")->findChild<QLabel*>("anomalieBadge")->isVisibleTo(cardOf(screen, "1")))
      << "N is the anomaly of control 1";

  cardOf(screen, "1")->findChild<FilterChips*>("roomFilter")->chipFor("Cuisine")->click();
  settle();
  tap(cardOf(screen, "1"), "N");
  const auto points = repo().points();
  ASSERT_EQ(points.size(), 1);
  EXPECT_FALSE(points[0].statut.has_value());
  EXPECT_EQ(points[0].pieces, QStringList({"Cuisine"}));
  EXPECT_FALSE(cardOf(screen, "1")->findChild<QPushButton*>("statut_N")->isChecked());
  EXPECT_FALSE(cardOf(screen, "1")->findChild<QLabel*>("anomalieBadge")->isVisibleTo(cardOf(screen, "1")));
  EXPECT_TRUE(cardOf(screen, "1")->findChild<FilterChips*>("roomFilter")->chipFor("Cuisine")->isChecked());
}

// The controls follow the dossier in place: an answer tapped shows in its own card,
// which stays with the others; the observations being typed in another card (focus and
// text) and the scroll position stay; nothing is made again. A write from another page
// makes again only the card of the control it changed.
// A card painted again after a tap draws each of its texts from the layout its label
// keeps, instead of shaping it again.
TEST_F(GazScreensTest, ACardPaintedAgainDrawsItsTextsFromTheirLayouts) {
  auto* style = new TextLabel::Style;
  QApplication::setStyle(style);
  addRoom("Cuisine");
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  settle();
  QWidget* card = cardOf(screen, "1");
  ASSERT_NE(card, nullptr);
  tap(card, "N");
  int texts = 0;
  for (QLabel* label : card->findChildren<QLabel*>())
    if (label->isVisibleTo(card) && !label->text().isEmpty() && label->textFormat() != Qt::RichText) ++texts;
  ASSERT_GT(texts, 3);
  const int before = style->textsDrawnFromLayouts();
  (void)card->grab();
  EXPECT_EQ(style->textsDrawnFromLayouts() - before, texts);
  QApplication::setStyle(QStringLiteral("Fusion"));
}

// The home shown again after an answer tapped in a scope lays out and paints the texts of
// its appliance and scope cards from the layouts their labels keep: every text of a scope
// card; an appliance's text of two lines keeps its heights only, and is painted as QLabel
// paints it.
TEST_F(GazScreensTest, TheHomeShownAgainDrawsItsCardsTextsFromTheirLayouts) {
  auto* style = new TextLabel::Style;
  QApplication::setStyle(style);
  addRoom("Cuisine");
  repo().updateAppareil(repo().addAppareil("Chaudière"), {{"marque", "Saunier Duval"}});
  auto* home = show(new GazDashboardScreen(scope, "m1"));
  auto* section = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  home->hide();
  settle();
  tap(cardOf(section, "1"), "N");
  section->hide();
  home->show();
  settle();
  int texts = 0, drawn = 0;
  for (const char* name : {"appareilCard", "scopeCard"})
    for (QWidget* card : home->findChildren<QWidget*>(name)) {
      for (QLabel* label : card->findChildren<QLabel*>())
        if (label->isVisibleTo(card) && !label->text().isEmpty() &&
            (QLatin1String(name) == "scopeCard" || !label->text().contains('\n')))
          ++texts;
      const int before = style->textsDrawnFromLayouts();
      (void)card->grab();
      drawn += style->textsDrawnFromLayouts() - before;
    }
  EXPECT_GE(texts, 1 + 2 * 2);
  EXPECT_EQ(drawn, texts);
  QApplication::setStyle(QStringLiteral("Fusion"));
}

// Shown again after an answer, the home sets the scope's counts into its card, which stays,
// an anomaly that comes or goes showing or hiding its badge; the home shows what a home
// built anew shows, without a build.
TEST_F(GazScreensTest, TheHomeSetsAScopesNewCountsIntoItsCard) {
  auto* home = show(new GazDashboardScreen(scope, "m1"));
  auto* section = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  home->hide();
  settle();
  const int builds = home->buildCount();
  const auto scopeCardOf = [](QWidget* page) -> QWidget* {
    for (QWidget* w : page->findChildren<QWidget*>("scopeCard"))
      if (w->property("scopeId").toString() == "tuyauterie") return w;
    return nullptr;
  };
  const auto scopeCard = [&] { return scopeCardOf(home); };
  struct Step {
    const char* statut;
    bool badge;
  };
  // O answered, N (the anomaly of control 1), N tapped again (no answer), O again.
  for (const Step& step : {Step{"O", false}, Step{"N", true}, Step{"N", false}, Step{"O", false}}) {
    SCOPED_TRACE(step.statut);
    const QPointer<QWidget> card = scopeCard();
    ASSERT_TRUE(card);
    tap(cardOf(section, "1"), step.statut);
    section->hide();
    home->show();
    settle();
    EXPECT_EQ(scopeCard(), card.data());
    EXPECT_EQ(card->findChild<QWidget*>("anomaliesBadge")->isVisibleTo(card), step.badge);
    EXPECT_EQ(home->buildCount(), builds);
    const auto fresh = freshHome();
    expectShowsAsBuiltAnew(home, *fresh);
    // Drawn as the card a home built anew makes.
    EXPECT_EQ(scopeCardOf(home)->grab().toImage(), scopeCardOf(fresh.get())->grab().toImage());
    home->hide();
    section->show();
    settle();
  }
}

// Gone back to after an answer that brings or takes away an anomaly, the home is painted
// once: its anomaly card shown and the page laid out before the window paints.
TEST_F(GazScreensTest, TheHomeGoneBackToIsPaintedOnce) {
  addRoom("Cuisine");
  const QString location = "/missions/m1/gaz/scope/tuyauterie";
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/gaz", location});
  Router& router = *routed;
  router.pop();
  settle();
  auto* home = qobject_cast<GazDashboardScreen*>(router.currentPage());
  ASSERT_NE(home, nullptr);
  PaintCount paints(home);
  QSet<QWidget*> cards;
  for (const int anomalies : {1, 0, 1}) {
    SCOPED_TRACE(anomalies);
    router.push(location);
    settle();
    auto* section = qobject_cast<GazSectionScreen*>(router.currentPage());
    ASSERT_NE(section, nullptr);
    tap(cardOf(section, "1"), "N");
    paints.take();
    ASSERT_TRUE(router.pop());
    for (int turn = 0; turn < 4; ++turn) settle();
    EXPECT_EQ(paints.take(), 1);
    int shown = 0;
    for (QWidget* card : home->findChildren<QWidget*>("anomalieCard"))
      if (card->isVisible()) {
        ++shown;
        cards.insert(card);
      }
    EXPECT_EQ(shown, anomalies);
  }
  EXPECT_EQ(cards.size(), 1) << "the anomaly come back is shown by the card it had";
}

// Answering and going back at once to the home parse the survey's stored list no more:
// the scope's page and the home show the list the repository wrote. Each answer is in the
// dossier's file when the home shows it, read there by another connection.
TEST_F(GazScreensTest, AnAnswerAndTheWayBackParseNoStoredList) {
  const QString location = "/missions/m1/gaz/scope/tuyauterie";
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/gaz"});
  Router& router = *routed;
  auto* home = qobject_cast<GazDashboardScreen*>(router.currentPage());
  ASSERT_NE(home, nullptr);
  router.push(location);
  settle();
  SqliteDb file(dossierDir() + "/" + DossierDb::kFileName, SqliteDb::OpenMode::ReadOnly);
  const int read = PointControle::storedListsRead();
  for (const char* statut : {"N", "SO", "O"}) {
    SCOPED_TRACE(statut);
    cardOf(router.currentPage(), "1")->findChild<QPushButton*>(QString("statut_") + statut)->click();
    ASSERT_TRUE(router.pop());
    for (int turn = 0; turn < 6; ++turn) settle();
    int anomalies = 0;
    for (QWidget* card : home->findChildren<QWidget*>("anomalieCard")) anomalies += card->isVisible();
    EXPECT_EQ(anomalies, QString(statut) == "N" ? 1 : 0);
    const QList<PointControle> stored =
        *PointControle::tryParseList(file.scalar("SELECT points_controle FROM diag_gaz").toString());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].statut, QString(statut));
    router.push(location);
    settle();
  }
  EXPECT_EQ(PointControle::storedListsRead() - read, 0);
}

TEST_F(GazScreensTest, AnAnswerTappedChangesOnlyItsCard) {
  ProgramStyleScope style;  // draws the cards
  addRoom("Cuisine");
  window.resize(1000, 500);
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  screen->makeEveryCard();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  const QHash<QString, QWidget*> cards = CardsOf{"gazControlCard"}.in(screen);
  ASSERT_GT(cards.size(), 3);
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 200);
  scroll->verticalScrollBar()->setValue(200);
  QWidget* typed = screen->findChildren<QWidget*>("gazControlCard").last();
  const QString typedCode = typed->property("code").toString();
  auto* obs = typed->findChild<QPlainTextEdit*>("obs_" + typedCode);
  ASSERT_NE(obs, nullptr);
  obs->setFocus();
  typeText(obs, "Fuite ?");
  settle();
  const int builds = screen->buildCount();
  EXPECT_EQ(cardOf(screen, typedCode), typed);

  tap(cardOf(screen, "1"), "N");
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(cardOf(screen, "1"), cards.value("1"));
  EXPECT_TRUE(cardOf(screen, "1")->findChild<QPushButton*>("statut_N")->isChecked());
  EXPECT_TRUE(cardOf(screen, "1")->findChild<QLabel*>("anomalieBadge")->isVisibleTo(cardOf(screen, "1")));
  EXPECT_EQ(cardOf(screen, "1")->property("accentColor").value<QColor>(), appTheme().semantic.danger);
  const auto borderOf = [](QWidget* card) { return card->grab().toImage().pixelColor(2, card->height() / 2); };
  EXPECT_EQ(borderOf(cardOf(screen, "1")), appTheme().semantic.danger) << "the left border is drawn in red";
  EXPECT_EQ(borderOf(cards.value(typedCode)), appTheme().scheme.outline);
  for (const QString& code : cards.keys()) EXPECT_EQ(cardOf(screen, code), cards.value(code)) << code.toStdString();
  EXPECT_EQ(QApplication::focusWidget(), obs);
  EXPECT_EQ(obs->toPlainText(), QString("Fuite ?"));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 200);
  QString stored;
  for (const auto& p : repo().points())
    if (p.code == typedCode) stored = p.observations;
  EXPECT_EQ(stored, QString("Fuite ?"));

  // Another page answers another control: its card only is made again, with the answer.
  QString other, section;
  for (const GazSection& s : *scope.read(gazGridProvider))
    for (const GazControleDef& c : s.controles)
      if (other.isEmpty() && s.scope == "tuyauterie" && c.code != "1" && c.code != typedCode) {
        other = c.code;
        section = s.id;
      }
  ASSERT_FALSE(other.isEmpty());
  QList<PointControleGaz> points = repo().points();
  GazRepository::pointFor(points, other, section).statut = QString("SO");
  repo().savePoints(points);
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  ASSERT_NE(cardOf(screen, other), nullptr);
  EXPECT_NE(cardOf(screen, other), cards.value(other));
  EXPECT_TRUE(cardOf(screen, other)->findChild<QPushButton*>("statut_SO")->isChecked());
  for (const QString& code : cards.keys())
    if (code != other) EXPECT_EQ(cardOf(screen, code), cards.value(code)) << code.toStdString();
  EXPECT_EQ(QApplication::focusWidget(), obs);
  EXPECT_EQ(obs->toPlainText(), QString("Fuite ?"));
}

// An answer tapped reads the survey's row once, to store it, and shows from what its card
// showed; the anomaly's badge shown or hidden is laid out before the window paints: the
// page is painted once for the tap, not once for each level of its layout.
TEST_F(GazScreensTest, AnAnswerTappedReadsTheSurveyOnceAndPaintsThePageOnce) {
  addRoom("Cuisine");
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  settle();
  PaintCount paints(screen);
  RowsRead reads(dossierDb(), {"diag_gaz", "pieces"});
  for (const char* statut : {"N", "O", "N", "SO"}) {
    SCOPED_TRACE(statut);
    paints.take();
    reads.take();
    cardOf(screen, "1")->findChild<QPushButton*>(QString("statut_") + statut)->click();
    for (int turn = 0; turn < 6; ++turn) settle();
    EXPECT_EQ(paints.take(), 1);
    EXPECT_EQ(reads.take().toStdString(), "diag_gaz:1");
    EXPECT_TRUE(cardOf(screen, "1")->findChild<QPushButton*>(QString("statut_") + statut)->isChecked());
    EXPECT_EQ(repo().points().first().statut, QString(statut));
  }
  EXPECT_FALSE(cardOf(screen, "1")->findChild<QLabel*>("anomalieBadge")->isVisibleTo(cardOf(screen, "1")));
}

// The anomaly's badge comes and goes in a place kept for it: an answer tapped, anomaly or
// not, moves nothing, neither in its card nor under it.
TEST_F(GazScreensTest, AnAnswerTappedMovesNoCard) {
  addRoom("Cuisine");
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  screen->makeEveryCard();
  settle();
  const auto places = [screen] {
    QMap<QString, QRect> at;
    const QHash<QString, QWidget*> cards = CardsOf{"gazControlCard"}.in(screen);
    for (auto it = cards.cbegin(); it != cards.cend(); ++it)
      at.insert(it.key(), QRect(it.value()->mapTo(screen, QPoint()), it.value()->size()));
    return at;
  };
  const QMap<QString, QRect> before = places();
  ASSERT_GT(before.size(), 2);
  for (const char* statut : {"N", "O", "N", "SO"}) {
    SCOPED_TRACE(statut);
    tap(cardOf(screen, "1"), statut);
    EXPECT_EQ(cardOf(screen, "1")->findChild<QLabel*>("anomalieBadge")->isVisibleTo(cardOf(screen, "1")),
              QLatin1String(statut) == QLatin1String("N"));
    EXPECT_EQ(places(), before);
  }
}

// An appliance's check answered on its page is stored, shown in its card as tapped, from
// one read of the appliance's checks, and the page shows what a page built anew shows.
TEST_F(GazScreensTest, AnApplianceCheckTappedIsStoredAndShownInItsCard) {
  addRoom("Cuisine");
  const QString id = repo().addAppareil("Chaudière");
  auto* screen = show(new GazAppareilControleScreen(scope, "m1", id));
  settle();
  QWidget* card = screen->findChildren<QWidget*>("gazControlCard").first();
  const QString code = card->property("code").toString();
  const int builds = screen->buildCount();
  RowsRead reads(dossierDb(), {"gaz_appareils", "pieces"});
  const auto stored = [&] {
    for (const ControleAppareilGaz& c : repo().controlesAppareil(id))
      if (c.code == code) return c;
    return ControleAppareilGaz{};
  };
  // The connection's first write to the table reads its columns first: counted after it.
  card->findChild<QPushButton*>("statut_SO")->click();
  settle();
  for (const char* statut : {"N", "O", "N"}) {
    SCOPED_TRACE(statut);
    reads.take();
    card->findChild<QPushButton*>(QString("statut_") + statut)->click();
    settle();
    EXPECT_EQ(reads.take().toStdString(), "gaz_appareils:1");
    EXPECT_TRUE(card->findChild<QPushButton*>(QString("statut_") + statut)->isChecked());
    EXPECT_EQ(stored().statut, QString(statut));
  }
  card->findChild<FilterChips*>("roomFilter")->chipFor("Cuisine")->click();
  settle();
  EXPECT_EQ(stored().pieces, QStringList{"Cuisine"});
  EXPECT_EQ(stored().statut, QString("N")) << "the room ticked keeps the answer";
  EXPECT_EQ(screen->findChildren<QWidget*>("gazControlCard").first(), card);
  EXPECT_EQ(screen->buildCount(), builds);
  GazAppareilControleScreen fresh(scope, "m1", id);
  expectShowsAsBuiltAnew(screen, fresh);
  EXPECT_TRUE(fresh.findChildren<QWidget*>("gazControlCard").first()->findChild<FilterChips*>("roomFilter")
                  ->chipFor("Cuisine")->isSelected());
}

// A photo taken for a control whose card went meanwhile: that card alone is made again,
// with the photo; the page is not built again and the other cards stay.
TEST_F(GazScreensTest, APhotoTakenWhileItsCardWentMakesThatCardAlone) {
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  settle();
  QHash<QString, QWidget*> cards;
  for (QWidget* w : screen->findChildren<QWidget*>("gazControlCard")) cards.insert(w->property("code").toString(), w);
  const int builds = screen->buildCount();
  QWidget* card = cardOf(screen, "1");
  ASSERT_TRUE(pickFromLibrary(card->findChild<QPushButton*>("addPhoto"), "fuite.jpg", [&] { delete card; }));
  QWidget* again = cardOf(screen, "1");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->findChildren<PhotoThumb*>().size(), 1);
  EXPECT_EQ(repo().points().value(0).photos.size(), 1);
  EXPECT_EQ(screen->buildCount(), builds);
  for (QWidget* w : screen->findChildren<QWidget*>("gazControlCard"))
    if (w != again) EXPECT_EQ(cards.value(w->property("code").toString()), w);
  GazSectionScreen fresh(scope, "m1", "tuyauterie");
  expectShowsAsBuiltAnew(screen, fresh);
}

TEST_F(GazScreensTest, UnreadablePointsAreCopiedAsideByTheFirstTap) {
  const QString corrupt = R"([{"code":"1","statut":"N"},)";
  repo().diag();
  dossierDb().execute("UPDATE diag_gaz SET points_controle = ?", {corrupt});
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  tap(cardOf(screen, "1"), "O");
  const QStringList kept = QDir(dossierDir() + "/recuperation").entryList(QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_TRUE(kept[0].startsWith("diag_gaz-points_controle-"));
  QFile file(dossierDir() + "/recuperation/" + kept[0]);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), corrupt);
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_TRUE(SnackBar::current(&window)->message().contains("recuperation/" + kept[0]));
  EXPECT_EQ(repo().points().size(), 1);
}

TEST_F(GazScreensTest, AMissingMissionShowsTheErrorUnderAnEmptyTitle) {
  auto* screen = show(new GazDashboardScreen(scope, "ghost"));
  EXPECT_EQ(screen->title(), QString());
  EXPECT_TRUE(labelTexts(screen).contains("Erreur : Mission introuvable"));
  try {
    assetValue("assets/data/gaz/absent.json", "X");
    FAIL() << "a missing asset throws";
  } catch (const std::exception& e) {
    EXPECT_EQ(QString(e.what()), QString("Ressource introuvable : assets/data/gaz/absent.json"));
  }
}

TEST_F(GazScreensTest, ANewApplianceIsMadeOnlyByValiderOnceItHasAType) {
  picker->image = PickedImage{"chaudiere.jpg", jpegBytes({8, 8})};
  auto* screen = show(new GazAppareilScreen(scope, "m1", std::nullopt));
  EXPECT_EQ(screen->title(), QString("Nouvel appareil"));
  EXPECT_FALSE(screen->findChild<QPushButton*>("controlerAppareil")->isVisible()) << "nothing to check yet";

  screen->findChild<QPushButton*>("ajouterPhoto")->click();
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  for (auto* row : sheet->findChildren<QPushButton*>("sheetRow"))
    if (row->text() == "Choisir dans la photothèque") row->click();
  settle();
  typeText(screen->findChild<QLineEdit*>("marque"), "Frisquet");
  typeText(screen->findChild<QLineEdit*>("puissance_kw"), "24,5");
  settle();
  EXPECT_TRUE(repo().appareils().isEmpty()) << "a photo or a text makes no appliance";
  EXPECT_TRUE(screen->holdsNewElement());
  EXPECT_EQ(screen->findChild<QLineEdit*>("marque")->text(), QString("Frisquet"));

  screen->validerButton()->click();
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), QString(GazAppareilScreen::kChoisirType));
  EXPECT_TRUE(repo().appareils().isEmpty());

  screen->chooseType("Chaudière");
  settle();
  EXPECT_TRUE(repo().appareils().isEmpty()) << "a type chosen makes none either";
  EXPECT_EQ(screen->findChild<QLineEdit*>("marque")->text(), QString("Frisquet"));
  screen->validerButton()->click();
  settle();
  const auto appareils = repo().appareils();
  ASSERT_EQ(appareils.size(), 1);
  EXPECT_EQ(appareils[0].value("type_appareil").toString(), QString("Chaudière"));
  EXPECT_EQ(appareils[0].value("marque").toString(), QString("Frisquet"));
  EXPECT_DOUBLE_EQ(appareils[0].value("puissance_kw").toDouble(), 24.5);
  const QString photos = appareils[0].value("photos").toString();
  EXPECT_TRUE(photos.startsWith(R"([")" + QString("dossiers/2026/REF-m1/photos/gaz_appareil_"))) << photos.toStdString();
  EXPECT_EQ(screen->appareilId(), appareils[0].value("id").toString());
  EXPECT_FALSE(screen->holdsNewElement());
}

// Each way out of the appliance form, for a stored appliance and a new one: a stored
// one keeps what was typed; a new one is dropped only after "Abandonner ce nouvel
// élément ?" ("Non" keeps the form and what it holds), and never stored without "Valider".
TEST_F(GazScreensTest, EveryWayOutOfTheApplianceFormStoresOrAsks) {
  enum class Exit { Back, PageDestroyed, WindowClosing };
  struct Case {
    Exit exit;
    bool stored;
    const char* answer;  // to "Abandonner ce nouvel élément ?", when asked
  };
  const QList<Case> cases{{Exit::Back, true, nullptr},          {Exit::Back, false, "Non"},
                          {Exit::Back, false, "Oui"},           {Exit::PageDestroyed, true, nullptr},
                          {Exit::PageDestroyed, false, nullptr}, {Exit::WindowClosing, true, nullptr},
                          {Exit::WindowClosing, false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("exit %1, stored %2, answer %3").arg(int(c.exit)).arg(c.stored).arg(c.answer).toStdString());
    for (const QVariantMap& a : repo().appareils()) repo().deleteAppareil(a.value("id").toString());
    const std::optional<QString> id =
        c.stored ? std::optional<QString>(repo().addAppareil("Chaudière")) : std::optional<QString>();
    Router router(scope);
    std::unique_ptr<QWidget> routed(router.widget());
    window.layout()->addWidget(routed.get());
    window.show();
    router.pushPage(new GazAppareilScreen(scope, "m1", id));
    QPointer<GazAppareilScreen> screen = qobject_cast<GazAppareilScreen*>(router.currentPage());
    ASSERT_TRUE(screen);
    if (!c.stored) screen->chooseType("Poêle");
    typeText(screen->findChild<QLineEdit*>("marque"), "Frisquet");
    settle();
    bool windowWouldClose = true;
    switch (c.exit) {
      case Exit::Back:
        screen->goBack();
        settle();
        if (c.answer) ASSERT_TRUE(answer(c.answer));
        settle();
        break;
      case Exit::PageDestroyed:
        delete screen.data();
        break;
      case Exit::WindowClosing:
        windowWouldClose = EditSession::flushAll(&window) && !EditSession::holdsNewElementUnder(&window);
        break;
    }
    const auto appareils = repo().appareils();
    if (c.stored) {
      ASSERT_EQ(appareils.size(), 1);
      EXPECT_EQ(appareils[0].value("marque").toString(), QString("Frisquet"));
      EXPECT_TRUE(windowWouldClose);
      if (c.exit == Exit::Back) EXPECT_FALSE(screen) << "going back closes the form";
    } else {
      EXPECT_TRUE(appareils.isEmpty()) << "only Valider makes an appliance";
      const bool kept = (c.exit == Exit::Back && QString(c.answer) == "Non") || c.exit == Exit::WindowClosing;
      EXPECT_EQ(bool(screen), kept);
      if (c.exit == Exit::WindowClosing) EXPECT_FALSE(windowWouldClose) << "the window asks first";
      if (kept) {
        EXPECT_EQ(screen->findChild<QLineEdit*>("marque")->text(), QString("Frisquet"));
        EXPECT_TRUE(screen->holdsNewElement());
      }
    }
    if (screen) delete screen.data();
    settle();
  }
}

// The appliance form follows the dossier in place: a choice of its own or a write from
// another page changes what it shows without making the form again, the field being
// typed in keeps its widget, focus and text, and nothing shown in place is written back.
// The form's own steps and writes made elsewhere are shown in place, without a build: the
// appliance's row read again only when it was written, the rooms only when they were; the
// field being typed in is left as it is, and the form shows what a form built anew shows.
TEST_F(GazScreensTest, TheApplianceFormFollowsAWriteInPlace) {
  addRoom("Cuisine");
  const QString id = repo().addAppareil("Chaudière");
  repo().updateAppareil(id, {{"marque", "Frisquet"}, {"puissance_kw", 24.5}});
  auto* screen = show(new GazAppareilScreen(scope, "m1", id));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  QWidget* page = screen->body();
  auto* modele = screen->findChild<QLineEdit*>("modele");
  auto* marque = screen->findChild<QLineEdit*>("marque");
  auto* puissance = screen->findChild<QLineEdit*>("puissance_kw");
  modele->setFocus();
  typeText(modele, "Hydromotrix");
  settle();
  EXPECT_EQ(repo().appareil(id)->value("modele").toString(), QString("Hydromotrix"));
  const int builds = screen->buildCount();
  RowsRead reads(dossierDb(), {"gaz_appareils", "pieces"});
  // What the form read to show a write (its own step: to store it too); it then shows what
  // a form built anew shows, but for the field being typed in.
  const auto followed = [&](const std::function<void()>& write, bool own = false) {
    reads.take();
    write();
    const QString written = reads.take();
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    const QString read = own ? written + reads.take() : reads.take();
    GazAppareilScreen fresh(scope, "m1", id);
    fresh.resize(screen->size());
    fresh.show();
    settle();
    QStringList shown = shownTexts(screen->body());
    shown.replaceInStrings(QRegularExpression("^Hydromotrix "), fresh.findChild<QLineEdit*>("modele")->text() + ' ');
    EXPECT_EQ(shown.join('\n').toStdString(), shownTexts(fresh.body()).join('\n').toStdString());
    fresh.close();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    modele->setFocus();
    settle();
    return read.toStdString();
  };

  EXPECT_EQ(followed([&] { chip(screen, "roomChips", "Cuisine")->click(); }, true), "gaz_appareils:1");
  EXPECT_EQ(followed([&] { chip(screen, "raccordementChips", "Étanche")->click(); }, true), "gaz_appareils:1");
  EXPECT_EQ(repo().appareil(id)->value("type_raccordement").toString(), QString("Étanche"));
  EXPECT_FALSE(repo().appareil(id)->value("localisation_piece_id").toString().isEmpty());
  EXPECT_TRUE(chip(screen, "roomChips", "Cuisine")->isSelected());

  dossierDb().execute("CREATE TABLE ecritures (n INTEGER)");
  dossierDb().execute(
      "CREATE TRIGGER compte AFTER UPDATE ON gaz_appareils BEGIN INSERT INTO ecritures VALUES (1); END");
  EXPECT_EQ(followed([&] {
              repo().updateAppareil(id, {{"marque", "Saunier Duval"}, {"modele", "Ailleurs"}, {"puissance_kw", 30}});
            }),
            "gaz_appareils:1");
  EXPECT_EQ(followed([&] { addRoom("Garage"); }), "pieces:2");
  EXPECT_EQ(dossierDb().scalar("SELECT COUNT(*) FROM ecritures").toInt(), 1) << "nothing written back";
  // Another appliance written: nothing read, nothing changes.
  EXPECT_EQ(followed([&] { repo().updateAppareil(repo().addAppareil("Chauffe-eau"), {{"marque", "Autre"}}); }), "");
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->body(), page);
  EXPECT_EQ(screen->findChild<QLineEdit*>("marque"), marque);
  EXPECT_EQ(marque->text(), QString("Saunier Duval"));
  EXPECT_EQ(puissance->text(), QString("30"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("modele"), modele);
  EXPECT_EQ(QApplication::focusWidget(), modele);
  EXPECT_EQ(modele->text(), QString("Hydromotrix")) << "the field typed in is left as it is";
  ASSERT_NE(chip(screen, "roomChips", "Garage"), nullptr);
  EXPECT_TRUE(chip(screen, "roomChips", "Cuisine")->isSelected());
}

TEST_F(GazScreensTest, ChangingTheTypeOfAnApplianceWithChecksAsksFirst) {
  const QString id = repo().addAppareil("Chaudière");
  repo().saveControlesAppareil(id, {{"23", QString("N"), {}, {}, {}}});
  auto* screen = show(new GazAppareilScreen(scope, "m1", id));
  chip(screen, "typeChips", "Cuisinière")->click();
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_EQ(repo().appareil(id)->value("type_appareil").toString(), QString("Chaudière"));
  EXPECT_EQ(repo().controlesAppareil(id).size(), 1);
  EXPECT_TRUE(chip(screen, "typeChips", "Chaudière")->isSelected());

  chip(screen, "typeChips", "Cuisinière")->click();
  ASSERT_TRUE(answer("Changer"));
  EXPECT_EQ(repo().appareil(id)->value("type_appareil").toString(), QString("Cuisinière"));
  EXPECT_TRUE(repo().controlesAppareil(id).isEmpty());

  chip(screen, "typeChips", "Chauffe-eau")->click();  // no checks left: no question
  settle();
  EXPECT_FALSE(answer("Changer"));
  EXPECT_EQ(repo().appareil(id)->value("type_appareil").toString(), QString("Chauffe-eau"));
}

// A choice made on a stored appliance while the dossier refuses it stays shown, through a
// build of the page, and is stored once the dossier takes it: at the next edit or on the way out.
TEST_F(GazScreensTest, AnApplianceChoiceRefusedStaysShownAndIsStoredOnceTheDossierTakesIt) {
  enum class Then { NextEdit, Back };
  for (const Then then : {Then::NextEdit, Then::Back}) {
    SCOPED_TRACE(int(then));
    const QString id = repo().addAppareil("Chaudière");
    auto* screen = show(new GazAppareilScreen(scope, "m1", id));
    QPointer<GazAppareilScreen> alive(screen);
    dossierDb().execute(
        "CREATE TRIGGER plein BEFORE UPDATE ON gaz_appareils BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    chip(screen, "raccordementChips", "Étanche")->click();
    settle();
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
    EXPECT_NE(repo().appareil(id)->value("type_raccordement").toString(), QString("Étanche"));
    screen->rebuild();
    settle();
    EXPECT_TRUE(chip(screen, "raccordementChips", "Étanche")->isSelected());
    screen->goBack();
    settle();
    ASSERT_TRUE(alive) << "still refused: the page stays";

    dossierDb().execute("DROP TRIGGER plein");
    if (then == Then::NextEdit) typeText(screen->findChild<QLineEdit*>("marque"), "Frisquet");
    else screen->goBack();
    settle();
    EXPECT_EQ(repo().appareil(id)->value("type_raccordement").toString(), QString("Étanche"));
    if (then == Then::NextEdit) EXPECT_EQ(repo().appareil(id)->value("marque").toString(), QString("Frisquet"));
    delete alive.data();
  }
}

// A DGI found shows where the supply cut is recorded; what is chosen there is stored,
// and the home shows it again.
TEST_F(GazScreensTest, ADgiShowsTheSupplyCutToRecord) {
  smallGrid();
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  QWidget* card = screen->findChild<QWidget*>("dgiCard");
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->isVisibleTo(screen)) << "no DGI: nothing to record";
  EXPECT_NE(screen->findChild<QWidget*>("locauxNonVisites"), nullptr);
  repo().savePoints({{"C.1.2", "C1", QString("O"), {}, {}, {}}});  // the leak: a DGI
  screen->catchUp();
  settle();
  ASSERT_TRUE(card->isVisibleTo(screen));
  for (const char* mode : {"totale", "partielle", "non_realisee"})
    EXPECT_FALSE(segment(screen, "dgi_fermeture", mode)->isChecked()) << "nothing recorded, nothing selected";
  segment(screen, "dgi_fermeture", "partielle")->click();
  screen->findChild<QCheckBox*>("dgi_etiquetee")->click();
  settle();
  const QVariantMap row = repo().diag();
  EXPECT_EQ(row.value("dgi_fermeture").toString(), QString("partielle"));
  EXPECT_EQ(row.value("dgi_etiquetee").toInt(), 1);
  EXPECT_TRUE(row.value("dgi_distributeur_informe").isNull()) << "not ticked: not recorded";
  auto fresh = freshHome();
  fresh->show();
  settle();
  EXPECT_TRUE(segment(fresh.get(), "dgi_fermeture", "partielle")->isChecked());
  EXPECT_TRUE(fresh->findChild<QCheckBox*>("dgi_etiquetee")->isChecked());
}

// Whether the installation is supplied is what the operator chose: nothing selected until
// then, appliances or not; a choice is stored as 1 or 0 and shown again.
TEST_F(GazScreensTest, TheSupplyIsRecordedNeverInferred) {
  smallGrid();
  repo().addAppareil("Chaudière");
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  ASSERT_NE(segment(screen, "installation_alimentee", "1"), nullptr);
  EXPECT_FALSE(segment(screen, "installation_alimentee", "1")->isChecked());
  EXPECT_FALSE(segment(screen, "installation_alimentee", "0")->isChecked());
  segment(screen, "installation_alimentee", "0")->click();
  settle();
  EXPECT_EQ(repo().diag().value("installation_alimentee"), QVariant(qint64(0)));
  auto fresh = freshHome();
  fresh->show();
  settle();
  EXPECT_TRUE(segment(fresh.get(), "installation_alimentee", "0")->isChecked());
  EXPECT_FALSE(segment(fresh.get(), "installation_alimentee", "1")->isChecked());
}

TEST_F(GazScreensTest, AnEmptyScopeIsCompleteAndGplAddsItsScopeAtOnce) {
  smallGrid();
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  ASSERT_EQ(screen->findChildren<QWidget*>("scopeCard").size(), 2);
  QWidget* organes = nullptr;
  for (QWidget* c : screen->findChildren<QWidget*>("scopeCard"))
    if (c->property("scopeId") == "organes_communs") organes = c;
  ASSERT_NE(organes, nullptr);
  EXPECT_EQ(organes->findChild<QLabel*>("scopeCount")->text(), QString("0 / 0 points évalués"));
  EXPECT_TRUE(organes->findChild<QLabel*>("scopeComplete")->isVisibleTo(organes));
  EXPECT_FALSE(organes->findChild<QLabel*>("scopePercent")->isVisibleTo(organes));
  EXPECT_EQ(screen->findChild<QLineEdit*>("gpl_distributeur"), nullptr);

  segment(screen, "type_gaz", "gpl")->click();
  settle();
  EXPECT_EQ(repo().diag().value("type_gaz").toString(), QString("gpl"));
  EXPECT_EQ(screen->findChildren<QWidget*>("scopeCard").size(), 3);
  EXPECT_NE(screen->findChild<QLineEdit*>("gpl_distributeur"), nullptr);
  EXPECT_TRUE(segment(screen, "gpl_recipient", "bouteille")->isChecked()) << "the first option stands for none";
}

TEST_F(GazScreensTest, SameAsOwnerTakesACompanyNameWhenTheClientHasNoName) {
  setClient(addClient("", "", "SCI Les Tilleuls"));
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  screen->findChild<QPushButton*>("identiqueProprietaire")->click();
  settle();
  const QVariantMap row = repo().diag();
  EXPECT_EQ(row.value("titulaire_nom").toString(), QString("SCI Les Tilleuls"));
  EXPECT_EQ(row.value("titulaire_prenom").toString(), QString());
  EXPECT_EQ(row.value("titulaire_adresse").toString(), QString("4 rue des Lilas"));
  EXPECT_EQ(row.value("titulaire_cp").toString(), QString("30000"));
  EXPECT_EQ(row.value("titulaire_ville").toString(), QString("Nîmes"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("titulaire_nom")->text(), QString("SCI Les Tilleuls"));
}

TEST_F(GazScreensTest, DashboardListsAppliancesAndAnomaliesAndDeletesAtOnce) {
  const QString chaudiere = repo().addAppareil("Chaudière");
  repo().updateAppareil(chaudiere, {{"marque", "Viessmann"}, {"modele", "Vitodens"}});
  repo().saveControlesAppareil(chaudiere, {{"29b", QString("O"), {}, {}, {}}});
  const QString cuisiniere = repo().addAppareil("Cuisinière");
  repo().saveControlesAppareil(cuisiniere, {{"14a", QString("N"), {}, {}, {}}});
  repo().savePoints({{"8c", "C4", QString("N"), {}, {}, {}}});
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  EXPECT_EQ(screen->title(), QString("Diagnostic Gaz"));
  ASSERT_EQ(screen->findChildren<QWidget*>("appareilCard").size(), 2);
  EXPECT_EQ(texts(screen, "appareilSubtitle").value(0), QString("Viessmann Vitodens\nContrôle partiel · 1/18"));
  EXPECT_TRUE(labelTexts(screen).contains("Anomalies repérées (3)"));
  QStringList sources;
  for (auto* l : screen->findChildren<ElidedLabel*>("anomalieSource")) sources << l->text();
  EXPECT_EQ(sources, QStringList({"Organes de coupure", "Chaudière", "Cuisinière"}));

  // Deleting asks first: "Annuler" keeps the appliance, "Supprimer" deletes it.
  screen->findChildren<QWidget*>("appareilCard")[0]->findChild<QToolButton*>("supprimerAppareil")->click();
  settle();
  EXPECT_EQ(screen->findChildren<QWidget*>("appareilCard").size(), 2);
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_FALSE(repo().appareil(chaudiere)->value("deleted_at").isValid());
  screen->findChildren<QWidget*>("appareilCard")[0]->findChild<QToolButton*>("supprimerAppareil")->click();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_EQ(screen->findChildren<QWidget*>("appareilCard").size(), 1);
  EXPECT_TRUE(labelTexts(screen).contains("Anomalies repérées (2)"));
  EXPECT_TRUE(repo().appareil(chaudiere)->value("deleted_at").isValid());
}

// The home's own writes (a choice of the installation, an appliance deleted) are shown
// in place, without a build: no appliance is read again (a build reads them all); the
// home then shows what a home built anew shows.
TEST_F(GazScreensTest, TheHomeShowsItsOwnWritesWithoutABuild) {
  const QString chaudiere = repo().addAppareil("Chaudière");
  repo().addAppareil("Cuisinière");
  auto* home = show(new GazDashboardScreen(scope, "m1"));
  settle();
  const int builds = home->buildCount();
  struct Write {
    const char* what;
    std::function<void()> act;
  };
  const QList<Write> writes{
      {"natural gas to LPG", [&] { segment(home, "type_gaz", "gpl")->click(); }},
      {"flat", [&] { segment(home, "type_batiment", "appartement")->click(); }},
      {"appliance deleted",
       [&] {
         for (QWidget* card : home->findChildren<QWidget*>("appareilCard"))
           if (card->property("appareilId").toString() == chaudiere)
             card->findChild<QToolButton*>("supprimerAppareil")->click();
         settle();
         ASSERT_TRUE(answer("Supprimer"));
       }},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.what);
    StatementCount reads(dossierDb());
    write.act();
    settle();
    EXPECT_EQ(home->buildCount(), builds);
    EXPECT_EQ(reads.rowsNaming("gaz_appareils"), 0);
    const auto fresh = freshHome();
    expectShowsAsBuiltAnew(home, *fresh);
  }
  EXPECT_EQ(repo().diag().value("type_gaz").toString(), QString("gpl"));
  EXPECT_TRUE(repo().appareil(chaudiere)->value("deleted_at").isValid());
}

// The dashboard follows the dossier in place: a write from another page or its own
// changes only the choices, fields and cards that show what changed; the field being
// typed in keeps its widget, focus and text; values shown in place are not written
// back; a new or deleted appliance adds or takes exactly its own card.
TEST_F(GazScreensTest, TheDashboardFollowsAWriteInPlace) {
  const QString chaudiere = repo().addAppareil("Chaudière");
  repo().saveControlesAppareil(chaudiere, {{"29b", QString("O"), {}, {}, {}}});
  const QString cuisiniere = repo().addAppareil("Cuisinière");
  repo().savePoints({{"8c", "C4", QString("N"), {}, {}, {}}});
  dossierDb().execute("CREATE TABLE ecritures (n INTEGER)");
  dossierDb().execute("CREATE TRIGGER compte AFTER UPDATE ON diag_gaz BEGIN INSERT INTO ecritures VALUES (1); END");
  const auto writes = [&] { return dossierDb().scalar("SELECT COUNT(*) FROM ecritures").toInt(); };
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  const auto byProperty = [&](const QString& name, const char* property) {
    QHash<QString, QWidget*> out;
    for (QWidget* w : screen->findChildren<QWidget*>(name)) out.insert(w->property(property).toString(), w);
    return out;
  };
  const auto anomalyCards = [&] {
    QList<QWidget*> shown;
    for (QWidget* card : screen->findChildren<QWidget*>("anomalieCard"))
      if (card->isVisibleTo(screen)) shown << card;
    return shown;
  };
  const QHash<QString, QWidget*> appareils = byProperty("appareilCard", "appareilId");
  const QHash<QString, QWidget*> scopes = byProperty("scopeCard", "scopeId");
  const QList<QWidget*> anomalies = anomalyCards();
  ASSERT_EQ(appareils.size(), 2);
  ASSERT_EQ(scopes.size(), 2);
  ASSERT_EQ(anomalies.size(), 2);
  QWidget* page = screen->body();
  auto* pce = screen->findChild<QLineEdit*>("numero_pce");
  auto* titulaire = screen->findChild<QLineEdit*>("titulaire_nom");
  auto* batiment = screen->findChild<SegmentedSelector*>("segment_type_batiment");
  ASSERT_TRUE(pce && titulaire && batiment);
  pce->setFocus();
  const int builds = screen->buildCount();
  typeText(pce, "12");
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "typing makes nothing again";
  EXPECT_EQ(repo().diag().value("numero_pce").toString(), QString("12"));

  // Another page writes: the cooker gets an anomaly, the building kind and holder change.
  const int before = writes();
  repo().saveControlesAppareil(cuisiniere, {{"14a", QString("N"), {}, {}, {}}});
  repo().updateDiag({{"type_batiment", "appartement"}, {"titulaire_nom", "Durand"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(writes(), before + 1) << "what is shown in place is not written back";
  EXPECT_EQ(screen->body(), page);
  EXPECT_EQ(screen->findChild<QLineEdit*>("numero_pce"), pce);
  EXPECT_EQ(QApplication::focusWidget(), pce);
  EXPECT_EQ(pce->text(), QString("12"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("titulaire_nom"), titulaire);
  EXPECT_EQ(titulaire->text(), QString("Durand"));
  EXPECT_EQ(screen->findChild<SegmentedSelector*>("segment_type_batiment"), batiment);
  EXPECT_TRUE(batiment->segment("appartement")->isChecked());
  QHash<QString, QWidget*> now = byProperty("appareilCard", "appareilId");
  EXPECT_EQ(now.value(chaudiere), appareils.value(chaudiere));
  ASSERT_NE(now.value(cuisiniere), nullptr);
  EXPECT_NE(now.value(cuisiniere), appareils.value(cuisiniere));
  EXPECT_NE(now.value(cuisiniere)->findChild<QWidget*>("anomaliesBadge"), nullptr);
  EXPECT_EQ(byProperty("scopeCard", "scopeId"), scopes);
  EXPECT_TRUE(labelTexts(screen).contains("Anomalies repérées (3)"));
  QList<QWidget*> cards = anomalyCards();
  ASSERT_EQ(cards.size(), 3);
  EXPECT_TRUE(cards.contains(anomalies[0]) && cards.contains(anomalies[1])) << "the earlier anomalies stay";

  // A new appliance adds one card, the others stay.
  const QString chauffeEau = repo().addAppareil("Chauffe-eau");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  now = byProperty("appareilCard", "appareilId");
  EXPECT_EQ(now.size(), 3);
  EXPECT_NE(now.value(chauffeEau), nullptr);
  EXPECT_EQ(now.value(chaudiere), appareils.value(chaudiere));

  // Its own choice: GPL adds its part and its scope, the other cards stay.
  segment(screen, "type_gaz", "gpl")->click();
  settle();
  EXPECT_EQ(repo().diag().value("type_gaz").toString(), QString("gpl"));
  EXPECT_EQ(screen->body(), page);
  EXPECT_EQ(QApplication::focusWidget(), pce);
  ASSERT_NE(screen->findChild<QLineEdit*>("gpl_distributeur"), nullptr);
  EXPECT_TRUE(screen->findChild<QLineEdit*>("gpl_distributeur")->isVisible());
  const QHash<QString, QWidget*> withGpl = byProperty("scopeCard", "scopeId");
  EXPECT_EQ(withGpl.size(), 3);
  for (const QString& id : scopes.keys()) EXPECT_EQ(withGpl.value(id), scopes.value(id)) << id.toStdString();

  // Deleting the cooker takes its card and its anomaly only.
  now.value(cuisiniere)->findChild<QToolButton*>("supprimerAppareil")->click();
  ASSERT_TRUE(answer("Supprimer"));
  now = byProperty("appareilCard", "appareilId");
  EXPECT_EQ(now.size(), 2);
  EXPECT_FALSE(now.contains(cuisiniere));
  EXPECT_EQ(now.value(chaudiere), appareils.value(chaudiere));
  EXPECT_EQ(anomalyCards().size(), 2);
  EXPECT_TRUE(anomalyCards().contains(anomalies[0]) && anomalyCards().contains(anomalies[1]));
  EXPECT_EQ(pce->text(), QString("12"));
  EXPECT_EQ(repo().diag().value("numero_pce").toString(), QString("12"));
}

// A write made elsewhere is shown by reading only the rows it names: the survey's row when it
// was written, an appliance written alone; the page then shows what a page built on the same
// data shows.
TEST_F(GazScreensTest, TheDashboardShowsAWriteByReadingItsRowsOnly) {
  const QString chaudiere = repo().addAppareil("Chaudière");
  repo().saveControlesAppareil(chaudiere, {{"29b", QString("O"), {}, {}, {}}});
  const QString cuisiniere = repo().addAppareil("Cuisinière");
  repo().addAppareil("Chauffe-eau");
  repo().savePoints({{"8c", "C4", QString("N"), {}, {}, {}}});
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  settle();
  const int builds = screen->buildCount();
  auto reads = std::make_unique<StatementCount>(dossierDb());
  const auto rowsRead = [&] {
    QStringList out;
    for (const char* table : {"diag_gaz", "gaz_appareils"})
      if (const int n = reads->rowsNaming(table)) out << QString("%1:%2").arg(table).arg(n);
    reads.reset();  // its tracing ends before the next one's starts
    reads = std::make_unique<StatementCount>(dossierDb());
    return out.join(' ');
  };
  struct Step {
    const char* what;
    std::function<void()> write;
    QString read;
  };
  const std::vector<Step> steps{
      {"an appliance's checks", [&] { repo().saveControlesAppareil(cuisiniere, {{"14a", QString("N"), {}, {}, {}}}); },
       "gaz_appareils:1"},
      {"an appliance's brand", [&] { repo().updateAppareil(chaudiere, {{"marque", "Saunier"}}); }, "gaz_appareils:1"},
      {"an answer of the installation", [&] { repo().savePoints({{"8c", "C4", QString("O"), {}, {}, {}}}); },
       "diag_gaz:1"},
      {"an appliance added", [&] { repo().addAppareil("Poêle"); }, "gaz_appareils:1"},
      {"an appliance deleted", [&] { repo().deleteAppareil(cuisiniere); }, ""},
      {"both at once",
       [&] {
         repo().updateDiag({{"type_gaz", "gpl"}});
         repo().saveControlesAppareil(chaudiere, {{"29b", QString("N"), {}, {}, {}}});
       },
       "diag_gaz:1 gaz_appareils:1"},
  };
  int patches = screen->inPlaceCount();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    rowsRead();  // what the write itself read
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(screen->buildCount(), builds);
    EXPECT_EQ(screen->inPlaceCount(), ++patches);
    EXPECT_EQ(rowsRead().toStdString(), step.read.toStdString());
    GazDashboardScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
}

TEST_F(GazScreensTest, PhotoAnalysisWithoutAnyProviderSaysSo) {
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  screen->findChild<QPushButton*>("photoAnalysis")->click();
  QDialog* alert = window.findChild<QDialog*>("alertDialog");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->findChild<QLabel*>("alertTitle")->text(), QString("IA non configurée"));
  EXPECT_EQ(alert->findChild<QLabel*>("alertMessage")->text(),
            QString("Configurez Tarvelinko (recommandé) ou un fournisseur IA Vision (OpenAI/Claude/Gemini) dans "
                    "Réglages > Intelligence Artificielle."));
  alert->findChild<QPushButton*>()->click();
  int seen = 0;
  setPhotoAnalysisRunner([&](QWidget* context) { seen += context == screen; });
  screen->findChild<QPushButton*>("photoAnalysis")->click();
  setPhotoAnalysisRunner({});
  EXPECT_EQ(seen, 1);
}

TEST_F(GazScreensTest, TheHelpSheetShowsItsFilledParts) {
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  cardOf(screen, "1")->findChild<QToolButton*>("helpButton")->click();
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.7);
  const QStringList shown = labelTexts(sheet);
  EXPECT_EQ(shown.value(0), QString("Aide — 1"));
  for (const char* t : {"Nature du contrôle", "Risque couvert", "Comment contrôler", "Critère de décision",
                        "Libellé du défaut"})
    EXPECT_TRUE(shown.contains(t)) << t;
}

TEST_F(GazScreensTest, AHelpSheetShowsOnlyItsFilledPartsAndAControlWithoutOneHasNoButton) {
  smallGrid();
  ControlHelp ficheOnly;
  ficheOnly.fiche = "Tuyauteries fixes";
  scope.override(gazHelpProvider, std::make_shared<ControlHelpSheets>(ControlHelpSheets{{"C.1.1", ficheOnly}}));
  auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
  cardOf(screen, "C.1.1")->findChild<QToolButton*>("helpButton")->click();
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  const QStringList shown = labelTexts(sheet);
  EXPECT_TRUE(shown.contains("Tuyauteries fixes"));
  for (const char* t : {"Nature du contrôle", "Risque couvert", "Comment contrôler", "Critère de décision",
                        "Libellé du défaut"})
    EXPECT_FALSE(shown.contains(t)) << t;
  EXPECT_EQ(cardOf(screen, "C.1.2")->findChild<QToolButton*>("helpButton"), nullptr) << "no sheet, no button";
}

// Answers under codes today's lists no longer hold are shown apart, with their class
// (C.7.2 is a DGI, 32c is labelled 32c), and lead to where they are answered again.
TEST_F(GazScreensTest, EarlierCodesAreShownApartWithTheirClass) {
  repo().diag();
  dossierDb().execute("UPDATE diag_gaz SET grille = NULL, points_controle = ?",
                      {QString(R"([{"code":"C.7.2","domaine":"C7","statut":"O"},{"code":"8b","domaine":"C4","statut":"O"}])")});
  const QString vmc = repo().addAppareil("Chaudière raccordée à une VMC gaz");
  repo().saveControlesAppareil(vmc, {{"32c", QString("N"), {}, {}, {}}});
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  EXPECT_TRUE(labelTexts(screen).contains("Réponses sous des codes antérieurs (2)"));
  QHash<QString, QWidget*> cards;
  for (QWidget* w : screen->findChildren<QWidget*>("anterieureCard")) cards.insert(w->property("code").toString(), w);
  ASSERT_TRUE(cards.contains("C.7.2"));
  ASSERT_TRUE(cards.contains("8b (liste précédente)"));
  EXPECT_TRUE(labelTexts(cards["C.7.2"]).contains("DGI"));
  EXPECT_TRUE(labelTexts(cards["8b (liste précédente)"]).contains("A1"));
  EXPECT_NE(cards["C.7.2"]->findChild<QPushButton*>("repondreAnterieure"), nullptr);
  // The appliance's 32c anomaly is labelled 32c, not DGI.
  QStringList badges;
  for (QWidget* card : screen->findChildren<QWidget*>("anomalieCard")) badges << labelTexts(card);
  EXPECT_TRUE(badges.contains("32c")) << badges.join(", ").toStdString();
  EXPECT_TRUE(badges.contains("DGI")) << "C.7.2";
}

// Miscellaneous findings are what the operator ticks or writes, stored as such.
TEST_F(GazScreensTest, MiscellaneousFindingsAreRecordedAsTicked) {
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  auto* card = screen->findChild<QWidget*>("constatationsCard");
  ASSERT_NE(card, nullptr);
  const QList<QCheckBox*> boxes = card->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 3);
  for (QCheckBox* box : boxes) EXPECT_FALSE(box->isChecked()) << "nothing is ticked by default";
  EXPECT_EQ(repo().diag().value("constatations_diverses").toString(), QString("[]"));
  boxes[2]->click();
  settle();
  EXPECT_EQ(repo().diag().value("constatations_diverses").toString(),
            QString(R"(["Le conduit de raccordement n'est pas visitable."])"));
  boxes[2]->click();
  settle();
  EXPECT_EQ(repo().diag().value("constatations_diverses").toString(), QString("[]"));

  // Made anew in the other theme, the page's boxes show what is stored and record it
  // with what is ticked.
  boxes[2]->click();
  settle();
  AppThemeController::instance().apply(Brightness::Dark);
  settle();
  auto* remade = screen->findChild<QWidget*>("constatationsCard");
  ASSERT_NE(remade, nullptr);
  const QList<QCheckBox*> remadeBoxes = remade->findChildren<QCheckBox*>();
  ASSERT_EQ(remadeBoxes.size(), 3);
  EXPECT_TRUE(remadeBoxes[2]->isChecked());
  remadeBoxes[0]->click();
  settle();
  EXPECT_EQ(repo().diag().value("constatations_diverses").toString(),
            QString(R"(["Justificatif d'entretien de moins d'un an de la chaudière non présenté.",)"
                    R"("Le conduit de raccordement n'est pas visitable."])"));
}

// Answering an earlier code again under today's carries its answer over once the operator
// agrees: an anomaly stays one under today's wording (7b "meter runs" answered "O" is 6b1
// "installation tight" answered "N"), its rooms and observations with it; the earlier
// answer leaves the survey only then, and today's answer carries its list.
TEST_F(GazScreensTest, AnEarlierAnswerIsCarriedToTodaysCodeOnceConfirmed) {
  repo().diag();
  const QString stored =
      R"([{"code":"7b","domaine":"C3","statut":"O","pieces":["Cuisine"],"photos":[],"observations":"Compteur tourne"},)"
      R"({"code":"8c","domaine":"C4","statut":"N","pieces":[],"photos":[],"observations":""}])";
  dossierDb().execute("UPDATE diag_gaz SET grille = NULL, points_controle = ?", {stored});
  auto* screen = show(new GazDashboardScreen(scope, "m1"));
  auto cardFor = [&](const QString& code) -> QWidget* {
    for (QWidget* w : screen->findChildren<QWidget*>("anterieureCard"))
      if (w->property("code").toString() == code) return w;
    return nullptr;
  };
  ASSERT_NE(cardFor("7b"), nullptr);
  cardFor("7b")->findChild<QPushButton*>("repondreAnterieure")->click();
  settle();
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_EQ(repo().diag().value("points_controle").toString(), stored) << "nothing moves without the operator";

  cardFor("7b")->findChild<QPushButton*>("repondreAnterieure")->click();
  settle();
  ASSERT_TRUE(answer("Reprendre"));
  const QList<PointControleGaz> points = repo().points();
  ASSERT_EQ(points.size(), 2);
  EXPECT_EQ(points[0].code, QString("8c (liste précédente)"));
  EXPECT_EQ(points[1].code, QString("6b1"));
  EXPECT_EQ(points[1].domaine, QString("C3"));
  EXPECT_EQ(points[1].statut, QString("N"));
  EXPECT_EQ(points[1].pieces, QStringList({"Cuisine"}));
  EXPECT_EQ(points[1].observations, QString("Compteur tourne"));
  EXPECT_TRUE(repo().diag().value("grille").isNull());
  EXPECT_TRUE(repo().diag().value("points_controle").toString().startsWith(
      R"([{"code":"8c","domaine":"C4","statut":"N","pieces":[],"photos":[],"observations":""},)"));
  EXPECT_EQ(cardFor("7b"), nullptr);
  QStringList anomalies;
  for (const GazAnomalie& a : gazAnomalies(repo(), *scope.read(gazGridProvider), *scope.read(gazAppareilsDefsProvider)))
    anomalies << a.code + "|" + a.gravite.value_or("");
  EXPECT_TRUE(anomalies.contains("6b1|DGI")) << anomalies.join(", ").toStdString();

  // The earlier 8c (an open end not plugged) goes to today's 8b, tagged with today's list.
  cardFor("8c (liste précédente)")->findChild<QPushButton*>("repondreAnterieure")->click();
  settle();
  ASSERT_TRUE(answer("Reprendre"));
  EXPECT_TRUE(repo().diag().value("points_controle").toString().contains(
      R"("code":"8b","domaine":"C4","statut":"N","pieces":[],"photos":[],"observations":"","grille":"NF P 45-500:2022")"))
      << repo().diag().value("points_controle").toString().toStdString();
  EXPECT_EQ(repo().points().size(), 2);
  EXPECT_EQ(screen->findChildren<QWidget*>("anterieureCard").size(), 0);
}

// The observations typed on a control card are stored through the page's edit session: a
// write that fails says why in French and the card keeps the text; each way out (and the
// next answer tapped) tries it again first and, while it still fails, keeps the page with
// the text (the window says something would be lost).
TEST_F(GazScreensTest, ObservationsThatFailedToStoreAreTriedAgainOnTheWayOut) {
  enum class Exit { Back, PageDestroyed, WindowClosing, AnotherAnswer };
  struct Case {
    Exit exit;
    bool stillFailing;
  };
  const QList<Case> cases{{Exit::Back, false},          {Exit::Back, true},          {Exit::PageDestroyed, false},
                          {Exit::WindowClosing, false}, {Exit::WindowClosing, true}, {Exit::AnotherAnswer, false},
                          {Exit::AnotherAnswer, true}};
  repo().diag();
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("exit %1, still failing %2").arg(int(c.exit)).arg(c.stillFailing).toStdString());
    dossierDb().execute(
        "CREATE TRIGGER plein BEFORE UPDATE ON diag_gaz BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    auto* screen = show(new GazSectionScreen(scope, "m1", "tuyauterie"));
    QPointer<GazSectionScreen> alive(screen);
    typeText(cardOf(screen, "1")->findChild<QPlainTextEdit*>("obs_1"), "Fuite");
    settle();
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
    EXPECT_TRUE(repo().points().isEmpty());
    if (!c.stillFailing) dossierDb().execute("DROP TRIGGER plein");

    bool windowCloses = true;
    switch (c.exit) {
      case Exit::Back: screen->goBack(); break;
      case Exit::PageDestroyed: delete screen; break;
      case Exit::WindowClosing: windowCloses = EditSession::flushAll(&window); break;
      case Exit::AnotherAnswer: tap(cardOf(screen, "1"), "N"); break;
    }
    settle();
    const auto stored = [&] {
      for (const PointControleGaz& p : repo().points())
        if (p.code == "1") return p;
      return PointControleGaz{};
    };
    if (c.stillFailing) {
      EXPECT_NE(stored().observations, QString("Fuite"));
      EXPECT_FALSE(stored().statut.has_value()) << "the answer waits for the text typed before it";
      EXPECT_EQ(windowCloses, c.exit != Exit::WindowClosing);
      ASSERT_TRUE(alive);
      EXPECT_EQ(cardOf(screen, "1")->findChild<QPlainTextEdit*>("obs_1")->toPlainText(), QString("Fuite"));
      EXPECT_TRUE(screen->edits()->isDirty());
      dossierDb().execute("DROP TRIGGER plein");
      EXPECT_TRUE(screen->edits()->flush());
    } else {
      EXPECT_TRUE(windowCloses);
      if (c.exit == Exit::AnotherAnswer) EXPECT_EQ(stored().statut, QString("N"));
    }
    EXPECT_EQ(stored().observations, QString("Fuite"));
    delete alive.data();
    repo().savePoints({});
  }
}

// The dashboard's own fields (the meter card, the gas type) are stored as set: a write that
// fails says why, stays shown through a rebuild, and is tried again on the way out.
TEST_F(GazScreensTest, DashboardFieldsThatFailedToStoreStayShownAndAreTriedAgain) {
  enum class Exit { Back, WindowClosing };
  struct Case {
    Exit exit;
    bool stillFailing;
  };
  const QList<Case> cases{{Exit::Back, false}, {Exit::Back, true}, {Exit::WindowClosing, false},
                          {Exit::WindowClosing, true}};
  repo().diag();
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("exit %1, still failing %2").arg(int(c.exit)).arg(c.stillFailing).toStdString());
    dossierDb().execute(
        "CREATE TRIGGER plein BEFORE UPDATE ON diag_gaz BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    auto* screen = show(new GazDashboardScreen(scope, "m1"));
    QPointer<GazDashboardScreen> alive(screen);
    typeText(screen->findChild<QLineEdit*>("numero_compteur"), "PDL-42");
    segment(screen, "type_gaz", "gpl")->click();
    settle();
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
    EXPECT_NE(repo().diag().value("numero_compteur").toString(), QString("PDL-42"));
    // Another write of the dossier builds the page again: what waits stays shown.
    screen->rebuild();
    settle();
    EXPECT_EQ(screen->findChild<QLineEdit*>("numero_compteur")->text(), QString("PDL-42"));
    EXPECT_TRUE(segment(screen, "type_gaz", "gpl")->isChecked());
    if (!c.stillFailing) dossierDb().execute("DROP TRIGGER plein");

    bool windowCloses = true;
    if (c.exit == Exit::Back) screen->goBack();
    else windowCloses = EditSession::flushAll(&window);
    settle();
    if (c.stillFailing) {
      EXPECT_FALSE(windowCloses && c.exit == Exit::WindowClosing);
      ASSERT_TRUE(alive);
      EXPECT_TRUE(screen->edits()->isDirty());
      EXPECT_EQ(screen->findChild<QLineEdit*>("numero_compteur")->text(), QString("PDL-42"));
      dossierDb().execute("DROP TRIGGER plein");
      EXPECT_TRUE(screen->edits()->flush());
    } else {
      EXPECT_TRUE(windowCloses);
    }
    EXPECT_EQ(repo().diag().value("numero_compteur").toString(), QString("PDL-42"));
    EXPECT_EQ(repo().diag().value("type_gaz").toString(), QString("gpl"));
    delete alive.data();
    settle();
    repo().updateDiag({{"numero_compteur", QString()}, {"type_gaz", QString()}});
  }
}

// Every edit of a gas control card, on the installation and on an appliance: see
// control_card_edits.h.
class GazControlEditsTest : public ::testing::Test, public control_card_edits::Runner {
 protected:
  GazRepository& repo() { return *scope.read(gazRepoProvider, QString("m1")); }
  static control_card_edits::Shown shownOf(const std::optional<QString>& statut, const QStringList& pieces,
                                          const QStringList& photos, const QString& observations) {
    return {statut, pieces, int(photos.size()), observations};
  }
};

TEST_F(GazControlEditsTest, AnEditThatFailedStaysShownAndIsStoredAsShownOnTheWayOut) {
  repo().diag();
  run({"/missions/m1/gaz/scope/tuyauterie", "1", "diag_gaz", "gazControlCard", std::nullopt,
       [&] {
         for (const PointControleGaz& p : repo().points())
           if (p.code == "1") return shownOf(p.statut, p.pieces, p.photos, p.observations);
         return control_card_edits::Shown{};
       },
       [&](const PointControle& p) {
         PointControle point = p;
         point.domaine = "C1";
         repo().savePoints({point});
       }});
}

TEST_F(GazControlEditsTest, AnApplianceCheckThatFailedStaysShownAndIsStoredAsShownOnTheWayOut) {
  const QString id = repo().addAppareil("Chaudière");
  run({"/missions/m1/gaz/appareil/" + id + "/controle", "23", "gaz_appareils", "gazControlCard", std::nullopt,
       [&] {
         for (const ControleAppareilGaz& c : repo().controlesAppareil(id))
           if (c.code == "23") return shownOf(c.statut, c.pieces, c.photos, c.observations);
         return control_card_edits::Shown{};
       },
       [&](const PointControle& p) {
         repo().saveControlesAppareil(id, {{p.code, p.statut, p.observations, p.pieces, p.photos}});
       }});
}

}  // namespace
