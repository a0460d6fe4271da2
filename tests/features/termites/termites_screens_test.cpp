#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QTimer>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>

#include <functional>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/edit_session.h"
#include "shared/navigation/router.h"
#include "features/termites/termites_constats_screen.h"
#include "features/termites/termites_home_screen.h"
#include "features/termites/termites_place_card.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/info_banner.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"
#include "support/dossier_screen_fixture.h"
#include "support/screen_places.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/typing_moves.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"
#include "support/unreadable_pictures.h"

namespace {

class TermitesScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  TermitesRepository& repo() { return *scope.read(termitesRepoProvider, QString("m1")); }
  QString snack() {
    SnackBar* bar = SnackBar::current(&window);
    return bar ? bar->message() : QString();
  }
  // The card of a room or zone on the home page, by its title.
  static QWidget* placeCard(QWidget* screen, const QString& title) {
    for (QWidget* w : screen->findChildren<QWidget*>("constatsCard"))
      if (w->property("title").toString() == title) return w;
    return nullptr;
  }
  static QString countOf(QWidget* card) {
    auto* place = qobject_cast<TermitesPlaceCard*>(card);
    return place ? place->count() : QString();
  }
  static QString badgeOf(QWidget* card) {
    auto* place = qobject_cast<TermitesPlaceCard*>(card);
    return place ? place->badge() : QString();
  }
  // The rows a room's findings page read to follow a write made elsewhere; it then shows
  // what a page built anew shows.
  std::string readToFollow(const PageScaffold* screen, RowsRead& reads, const QString& room, const std::function<void()>& write) {
    write();
    reads.take();
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    const QString read = reads.take();
    TermitesConstatsScreen fresh(scope, "m1", room, "batiment");
    fresh.makeEveryCard();
    expectShowsAsBuiltAnew(screen, fresh);
    return read.toStdString();
  }
  // The zone "divers" of 20 findings opened from the home; their ids.
  std::unique_ptr<Router> zoneOfTwentyFindings(QStringList& ids) {
    for (int i = 0; i < 20; ++i) ids << repo().addConstat(QString("Élément %1").arg(i + 1), std::nullopt, "divers");
    return routedTo({"/missions/m1/termites", "/missions/m1/termites/zone/divers"});
  }
  // The card of a finding on its room's or zone's page.
  static QWidget* findingCard(QWidget* screen, const QString& id) {
    for (QWidget* w : screen->findChildren<QWidget*>("constatCard"))
      if (w->property("constatId").toString() == id) return w;
    return nullptr;
  }
  // A widget a card shows (a block whose place is kept is there while hidden).
  template <class T>
  static T* shownIn(QWidget* card, const char* name) {
    for (T* w : card->findChildren<T*>(name))
      if (w->isVisibleTo(card)) return w;
    return nullptr;
  }
  QWidget* onlyCard(QWidget* screen) {
    const auto cards = screen->findChildren<QWidget*>("constatCard");
    return cards.size() == 1 ? cards[0] : nullptr;
  }
  // A reference of one category whose second sign holds a double quote.
  void smallNorme() {
    scope.override(normeTermitesProvider, std::make_shared<Json>(Json::parse(R"({
      "moyens_investigation_defaut": "Examen visuel",
      "elements_annexe_b": {"batiment": ["Plinthes", "Charpente"], "abords": ["Arbres et souches"]},
      "categories_termites": [
        {"id": "souterrain", "label": "Termites souterrains", "indices": ["Cordonnets", "Nid \"aérien\"", "Essaimage"]},
        {"id": "bois_sec", "label": "Termites de bois sec", "indices": ["Granulés"]}]})")));
  }
  // Writes made while the page is hidden, each told to the dossier screens: the page
  // does not follow them, and follows them once when shown again.
  void writeWhileHidden(DossierPage* screen, const QList<std::function<void()>>& writes) {
    screen->hide();
    const int hidden = screen->updateCount();
    for (const auto& w : writes) {
      w();
      QApplication::processEvents();  // the dossier tells its pages of the writes
    }
    settle();
    EXPECT_EQ(screen->updateCount(), hidden);
    screen->show();
    settle();
    EXPECT_EQ(screen->updateCount(), hidden + 1);
  }
  QString stored(const QString& id, const char* column) {
    return dossierDb().scalar(QString("SELECT %1 FROM termites_constats WHERE id = ?").arg(column), {id}).toString();
  }
};

TEST_F(TermitesScreensTest, BannerAndRoomBadgesFollowTheFindings) {
  const QString salon = addRoom("Salon");
  const QString cuisine = addRoom("Cuisine");
  addRoom("Bureau", "R+1");
  auto* screen = show(new TermitesHomeScreen(scope, "m1"));
  EXPECT_EQ(screen->title(), QString("Termites — NF P 03-201"));
  // Nothing examined: absence is not stated.
  auto* banner = screen->findChild<InfoBanner*>("infestationBanner");
  EXPECT_EQ(banner->kind(), BannerKind::info);
  EXPECT_EQ(banner->text(), QString("Aucun élément examiné à ce stade de la visite."));

  const QString indice = repo().addConstat("Plinthes", salon, "batiment");
  repo().updateConstat(indice, {{"resultat", "indice"}});
  repo().addConstat("Portes", salon, "batiment");
  const QString fenetres = repo().addConstat("Fenêtres", cuisine, "batiment");
  repo().addConstat("Cave", std::nullopt, "divers");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  banner = screen->findChild<InfoBanner*>("infestationBanner");
  EXPECT_EQ(banner->kind(), BannerKind::warning);
  EXPECT_EQ(banner->text(), QString("Indices d'infestation de termites relevés — déclaration en mairie obligatoire "
                                    "(L 126-4 / R 126-2 CCH)."));
  EXPECT_EQ(badgeOf(placeCard(screen, "Salon")), QString("1 indice(s)"));
  // A finding is made "à examiner": it counts as examined once given a result.
  EXPECT_EQ(badgeOf(placeCard(screen, "Cuisine")), QString("À examiner"));
  EXPECT_EQ(badgeOf(placeCard(screen, "Bureau")), QString());
  EXPECT_EQ(countOf(placeCard(screen, "Salon")),
            QString("1 élément(s) examiné(s) · 1 à examiner"));
  EXPECT_EQ(countOf(placeCard(screen, "Divers (ameublement, stockage…)")),
            QString("0 élément(s) examiné(s) · 1 à examiner"));

  // Absence once every finding has its result, given by the operator.
  repo().updateConstat(indice, {{"resultat", "absence"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->findChild<InfoBanner*>("infestationBanner")->kind(), BannerKind::info) << "three to examine";
  for (const QVariantMap& c : repo().constats())
    if (c.value("resultat").toString() != QLatin1String("absence"))
      repo().updateConstat(c.value("id").toString(), {{"resultat", "absence"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  banner = screen->findChild<InfoBanner*>("infestationBanner");
  EXPECT_EQ(banner->kind(), BannerKind::success);
  EXPECT_EQ(banner->text(), QString("Absence d'indice d'infestation de termites à ce stade de la visite."));
  EXPECT_EQ(badgeOf(placeCard(screen, "Cuisine")), QString("Absence d'indice"));
  // An "absence" stored before "à examiner" existed, never confirmed, is not a result.
  dossierDb().execute("UPDATE termites_constats SET resultat_saisi = NULL WHERE element = 'Fenêtres'");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(badgeOf(placeCard(screen, "Cuisine")), QString("À examiner"));
  EXPECT_EQ(screen->findChild<InfoBanner*>("infestationBanner")->text(),
            QString("1 élément(s) à examiner : l'absence d'indice ne peut pas encore être conclue."));
  QStringList headers;
  for (QLabel* l : screen->findChildren<QLabel*>("niveauHeader")) headers << l->text();
  EXPECT_EQ(headers, QStringList({"Bâtiment principal — RDC", "Bâtiment principal — R+1"}));
  EXPECT_EQ(screen->findChild<InfoBanner*>("sansDescriptif"), nullptr);

  // A finding removed counts no more.
  repo().removeConstat(fenetres);
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(badgeOf(placeCard(screen, "Cuisine")), QString());
  EXPECT_EQ(countOf(placeCard(screen, "Cuisine")), QString("0 élément(s) examiné(s)"));
  EXPECT_EQ(screen->findChild<InfoBanner*>("infestationBanner")->kind(), BannerKind::success);
  TermitesHomeScreen fresh(scope, "m1");
  expectShowsAsBuiltAnew(screen, fresh);
}

// A room's card draws its title, count, badge and chevron as the wrapped labels of their
// text styles, a StatusBadge and a label showing the chevron would, in the same places:
// its pixels are those of the same card made of those widgets, in both themes, with a
// badge or none, at a wide and two narrow widths where long texts wrap. The screen reader
// reads what the labels said.
TEST_F(TermitesScreensTest, ARoomCardLooksAsTheSameCardMadeOfWidgets) {
  const QString sheet = qApp->styleSheet();
  struct Case {
    const char* title;
    const char* count;
    const char* badge;
  };
  const Case cases[] = {{"Salon", "2 élément(s) examiné(s)", "1 indice(s)"},
                        {"Chambre parentale avec dressing et salle d'eau attenante",
                         "12 élément(s) examiné(s) · 3 à examiner", "À examiner"},
                        {"Cuisine", "0 élément(s) examiné(s)", ""}};
  const ThemeColor color = [](const AppTheme& t) { return t.semantic.danger; };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(brightness);
    qApp->setStyleSheet(appTheme().styleSheet());
    for (const int width : {1000, 420, 360}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " at " + std::to_string(width) + " px");
        QWidget frame;
        frame.setFixedWidth(width);
        auto* column = new QVBoxLayout(&frame);
        auto* drawn = new TermitesPlaceCard(c.title, c.count);
        drawn->setBadge(c.badge, color);
        auto* made = new ClickableCard;
        made->setObjectName("constatsCard");
        auto* row = new QHBoxLayout(made);
        row->setContentsMargins(14, 10, 10, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(form_fields::text(c.title, "titleSmall"));
        texts->addWidget(form_fields::text(c.count, "bodySmall"));
        row->addLayout(texts, 1);
        if (*c.badge) row->addWidget(new StatusBadge(c.badge, color));
        auto* chevron = new QLabel;
        chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, appTheme().scheme.onSurfaceVariant));
        row->addWidget(chevron);
        column->addWidget(drawn);
        column->addWidget(made);
        frame.show();
        settle();
        ASSERT_EQ(drawn->size(), made->size());
        EXPECT_EQ(drawn->grab().toImage(), made->grab().toImage());
        EXPECT_TRUE(drawn->findChildren<QWidget*>().isEmpty()) << "no widget of its own";
        EXPECT_EQ(drawn->accessibleName(), QString(c.title));
        EXPECT_EQ(drawn->accessibleDescription(), *c.badge ? QString(c.count) + " · " + c.badge : QString(c.count));
      }
    }
  }
  qApp->setStyleSheet(sheet);
  AppThemeController::instance().apply(Brightness::Light);
}

TEST_F(TermitesScreensTest, WithoutABuildingTheRoomsAskForTheDescription) {
  auto* screen = show(new TermitesHomeScreen(scope, "m1"));
  auto* hint = screen->findChild<InfoBanner*>("sansDescriptif");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), QString("Créez d'abord le descriptif (bâtiments/niveaux/pièces)."));
  EXPECT_EQ(hint->kind(), BannerKind::info);
  EXPECT_NE(placeCard(screen, "Abords du bâtiment"), nullptr);
}

TEST_F(TermitesScreensTest, GeneralDataIsStoredAsItIsEdited) {
  smallNorme();
  Clock::setFixed(QDateTime(QDate(2026, 4, 2), QTime(9, 0)));
  auto* screen = show(new TermitesHomeScreen(scope, "m1"));
  auto* moyens = screen->findChild<QPlainTextEdit*>("moyens_investigation");
  ASSERT_NE(moyens, nullptr);
  EXPECT_EQ(moyens->toPlainText(), QString("Examen visuel"));
  EXPECT_EQ(repo().diag().value("moyens_investigation").toString(), QString()) << "shown, not stored";
  moyens->moveCursor(QTextCursor::End);
  typeText(moyens, " et sondage");
  EXPECT_EQ(repo().diag().value("moyens_investigation").toString(), QString("Examen visuel et sondage"));

  EXPECT_EQ(screen->findChild<QPushButton*>("dateVisite")->text(), QString("Date de visite"));
  screen->findChild<QPushButton*>("aujourdhui")->click();
  settle();
  EXPECT_EQ(repo().diag().value("date_visite").toString(), QString("2026-04-02"));
  EXPECT_EQ(screen->findChild<QPushButton*>("dateVisite")->text(), QString("02/04/2026"));
  repo().updateDiag({{"date_visite", "hier"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->findChild<QPushButton*>("dateVisite")->text(), QString("02/04/2026")) << "unreadable: today";

  // The calendar opens over the page and the window goes on meanwhile; its choice is stored.
  bool clickReturned = false;
  QTimer::singleShot(0, screen, [&] {
    if (clickReturned) return;
    for (QDialog* d : screen->findChildren<QDialog*>())  // a calendar waiting in the click: let it go
      if (d->isVisible()) d->reject();
  });
  screen->findChild<QPushButton*>("dateVisite")->click();
  clickReturned = true;
  auto* calendarDialog = screen->findChild<QDialog*>("datePickerDialog");
  ASSERT_NE(calendarDialog, nullptr);
  ASSERT_TRUE(calendarDialog->isVisible());
  calendarDialog->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2026, 3, 30));
  calendarDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  settle();
  EXPECT_EQ(repo().diag().value("date_visite").toString(), QString("2026-03-30"));
  EXPECT_EQ(screen->findChild<QPushButton*>("dateVisite")->text(), QString("30/03/2026"));

  auto* temps = screen->findChild<QLineEdit*>("temps_passe_minutes");
  typeText(temps, "45");
  EXPECT_EQ(repo().diag().value("temps_passe_minutes").toInt(), 45);
  typeText(temps, "x");
  EXPECT_TRUE(repo().diag().value("temps_passe_minutes").isNull());

  EXPECT_EQ(shownIn<QLineEdit>(screen, "arrete_reference"), nullptr);
  auto* arrete = screen->findChild<QComboBox*>("arrete_prefectoral");
  EXPECT_EQ(arrete->currentData().toString(), QString("non_communique"));
  // The reference comes in a line kept for it: what lies under the drop-down's list stays.
  const QList<QWidget*> below{screen->findChild<QLineEdit*>("traitements_anterieurs"),
                              screen->findChild<SwitchTile*>("presence_termites_declaree")};
  for (QWidget* w : below) ASSERT_NE(w, nullptr);
  const QStringList belowBefore = screenPlaces(below);
  arrete->setCurrentIndex(arrete->findData("oui"));
  Q_EMIT arrete->activated(arrete->currentIndex());
  settle();
  EXPECT_EQ(repo().diag().value("arrete_prefectoral").toString(), QString("oui"));
  ASSERT_NE(shownIn<QLineEdit>(screen, "arrete_reference"), nullptr);
  EXPECT_EQ(screenPlaces(below), belowBefore);

  screen->findChild<SwitchTile*>("presence_termites_declaree")->toggle()->click();
  settle();
  EXPECT_EQ(repo().diag().value("presence_termites_declaree").toInt(), 1);
  typeText(screen->findChild<QPlainTextEdit*>("indices_abords"), "Souche");
  EXPECT_EQ(repo().diag().value("indices_abords").toString(), QString("Souche"));
  Clock::setNow({});
}

TEST_F(TermitesScreensTest, PartsNotVisitedAndImport) {
  const QString salon = addRoom("Salon");
  auto* screen = show(new TermitesHomeScreen(scope, "m1"));
  screen->importDescriptif();
  EXPECT_EQ(snack(), QString(TermitesHomeScreen::kAucunDescriptif));
  dossierDb().execute("UPDATE pieces_mesures SET descriptif_json = ? WHERE nom = 'Salon'",
                      {R"({"sol":"Parquet","mur":"Peinture"})"});
  const int builds = screen->buildCount();
  screen->importDescriptif();
  settle();
  EXPECT_EQ(snack(), QString("2 élément(s) importé(s) depuis le descriptif du bien."));
  // Shown in place, as a page built anew shows it.
  EXPECT_EQ(screen->buildCount(), builds);
  {
    TermitesHomeScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
  // Imported elements are to be examined, never "absence" by default.
  EXPECT_EQ(countOf(placeCard(screen, "Salon")),
            QString("0 élément(s) examiné(s) · 2 à examiner"));
  EXPECT_EQ(badgeOf(placeCard(screen, "Salon")), QString("À examiner"));
  EXPECT_EQ(screen->findChild<InfoBanner*>("infestationBanner")->text(),
            QString("2 élément(s) à examiner : l'absence d'indice ne peut pas encore être conclue."));
  for (const QVariantMap& c : repo().constats())
    EXPECT_EQ(c.value("resultat").toString(), QString("a_examiner"));

  auto dialogAnswer = [&](const QString& partie, const QString& justification, const QString& button) {
    screen->findChild<QPushButton*>("ajouterNonVisitee")->click();
    QDialog* d = window.findChild<QDialog*>("nonVisiteeDialog");
    ASSERT_NE(d, nullptr);
    d->findChild<QLineEdit*>("partie")->setText(partie);
    d->findChild<QLineEdit*>("justification")->setText(justification);
    ASSERT_TRUE(answer(button));
  };
  dialogAnswer("   ", "rien", "Ajouter");
  dialogAnswer("Cave", "noyée", "Annuler");
  // Refused by the dossier, the dialog stays open with what was typed, and "Ajouter" once
  // the dossier takes it adds the part.
  dossierDb().execute("CREATE TRIGGER plein BEFORE INSERT ON termites_parties_non_visitees "
                      "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  dialogAnswer("Vide sanitaire", "accès muré", "Ajouter");
  {
    QPointer<QDialog> d = window.findChild<QDialog*>("nonVisiteeDialog");
    ASSERT_TRUE(d && d->isVisible());
    EXPECT_EQ(d->findChild<QLineEdit*>("partie")->text(), QString("Vide sanitaire"));
    EXPECT_TRUE(repo().nonVisitees().isEmpty());
    dossierDb().execute("DROP TRIGGER plein");
    ASSERT_TRUE(answer("Ajouter"));
    EXPECT_TRUE(!d || !d->isVisible());
    ASSERT_EQ(repo().nonVisitees().size(), 1);
    EXPECT_EQ(repo().nonVisitees()[0].value("justification").toString(), QString::fromUtf8("accès muré"));
    screen->findChild<QToolButton*>("supprimerNonVisitee")->click();
    ASSERT_TRUE(answer("Supprimer"));
    ASSERT_TRUE(repo().nonVisitees().isEmpty());
  }
  dialogAnswer(" Combles ", " Trappe inaccessible ", "Ajouter");
  ASSERT_EQ(repo().nonVisitees().size(), 1);
  EXPECT_EQ(repo().nonVisitees()[0].value("partie").toString(), QString("Combles"));
  EXPECT_EQ(repo().nonVisitees()[0].value("justification").toString(), QString("Trappe inaccessible"));
  EXPECT_TRUE(labelTexts(screen).contains("Justification : Trappe inaccessible"));
  // Deleting asks first: "Annuler" keeps the part, "Supprimer" deletes it.
  screen->findChild<QToolButton*>("supprimerNonVisitee")->click();
  settle();
  QDialog* ask = window.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(labelTexts(ask).contains("« Combles » et sa justification seront supprimées."));
  ASSERT_TRUE(answer("Annuler"));
  ASSERT_EQ(repo().nonVisitees().size(), 1);
  EXPECT_TRUE(labelTexts(screen).contains("Justification : Trappe inaccessible"));
  screen->findChild<QToolButton*>("supprimerNonVisitee")->click();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_TRUE(repo().nonVisitees().isEmpty());
  EXPECT_FALSE(labelTexts(screen).contains("Justification : Trappe inaccessible"));
}

// Gone back from, a room's page of findings is kept: opened again from the home, it is the
// same page, at its top, showing what a page made anew shows (a finding changed elsewhere
// meanwhile included), with no card made again but the changed finding's.
TEST_F(TermitesScreensTest, ARoomPageOpenedAgainIsShownAgainAsAPageMadeAnew) {
  const QString salon = addRoom("Salon");
  QStringList ids;
  for (const char* element : {"Plinthes", "Portes", "Fenêtres", "Parquet", "Charpente", "Solives", "Murs", "Plafond"})
    ids << repo().addConstat(element, salon, "batiment");
  const QString location = "/missions/m1/termites/piece/" + salon;
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/termites", location});
  Router& router = *routed;
  QPointer<TermitesConstatsScreen> screen = qobject_cast<TermitesConstatsScreen*>(router.currentPage());
  ASSERT_TRUE(screen);
  screen->makeEveryCard();
  findingCard(screen, ids[0])->findChild<SegmentedSelector*>("resultat")->segment("indice")->click();
  settle();
  QScrollArea* scroll = scrolledDown(screen, 300);
  ASSERT_NE(scroll, nullptr);
  const CardsOf cardsOf{"constatCard", "constatId"};
  const QHash<QString, QWidget*> cards = cardsOf.in(screen);
  ASSERT_EQ(cards.size(), ids.size());
  const int builds = screen->buildCount();
  ASSERT_TRUE(router.pop());
  settle();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isVisible());

  // Another page sets another finding meanwhile.
  repo().updateConstat(ids[3], {{"resultat", "absence"}, {"resultat_saisi", 1}});
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "a page not shown waits";

  TermitesConstatsScreen fresh(scope, "m1", salon, "batiment");
  fresh.makeEveryCard();
  expectShownAgainAsMadeAnew(router, location, screen, scroll, cardsOf, cards, ids[3], fresh);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(findingCard(screen, ids[3])->findChild<SegmentedSelector*>("resultat")->value(), QString("absence"));
  EXPECT_EQ(findingCard(screen, ids[0])->findChild<SegmentedSelector*>("resultat")->value(), QString("indice"));
}

// A zone of many findings makes the cards in view only: the others are made as the view
// comes to them, and all once the keyboard reaches the list; the scroll range is there
// from the start.
TEST_F(TermitesScreensTest, AZoneOfManyFindingsMakesItsCardsAsTheyComeIntoView) {
  QStringList ids;
  const std::unique_ptr<Router> routed = zoneOfTwentyFindings(ids);
  auto* screen = qobject_cast<TermitesConstatsScreen*>(routed->currentPage());
  ASSERT_TRUE(screen);
  const CardsOf cardsOf{"constatCard", "constatId"};
  const int first = int(cardsOf.in(screen).size());
  EXPECT_GE(first, 1);
  EXPECT_LT(first, 5);
  EXPECT_NE(findingCard(screen, ids[0]), nullptr);
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 4 * scroll->viewport()->height());

  // Scrolled to the end and painted: the cards down to there are made.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  for (int i = 0; i < 40 && !findingCard(screen, ids.last()); ++i) {
    routed->widget()->repaint();
    settle();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  }
  EXPECT_NE(findingCard(screen, ids.last()), nullptr);
  EXPECT_EQ(cardsOf.in(screen).size(), ids.size());
}

// The keyboard in the list makes every card, so that Tab goes through them all.
TEST_F(TermitesScreensTest, TheKeyboardInAZoneMakesEveryCard) {
  QStringList ids;
  const std::unique_ptr<Router> routed = zoneOfTwentyFindings(ids);
  auto* screen = qobject_cast<TermitesConstatsScreen*>(routed->currentPage());
  ASSERT_TRUE(screen);
  const CardsOf cardsOf{"constatCard", "constatId"};
  ASSERT_LT(cardsOf.in(screen).size(), ids.size());
  QApplication::setActiveWindow(routed->widget());
  QWidget* field = nullptr;
  for (QWidget* w : findingCard(screen, ids[0])->findChildren<QWidget*>())
    if (!field && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) field = w;
  ASSERT_NE(field, nullptr);
  field->setFocus();
  settle();
  EXPECT_EQ(cardsOf.in(screen).size(), ids.size());
}

TEST_F(TermitesScreensTest, FindingCardCategorySignsAndResult) {
  smallNorme();
  const QString salon = addRoom("Salon");
  const QString id = repo().addConstat("Plinthes", salon, "batiment");
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  EXPECT_EQ(screen->title(), QString("Bâtiment principal › RDC › Salon"));
  ASSERT_NE(onlyCard(screen), nullptr);
  EXPECT_EQ(shownIn<QComboBox>(onlyCard(screen), "categorie_termite"), nullptr);
  // A new finding has no result until the operator gives one.
  EXPECT_EQ(stored(id, "resultat"), QString("a_examiner"));
  EXPECT_EQ(onlyCard(screen)->findChild<SegmentedSelector*>("resultat")->value(), QString("a_examiner"));

  onlyCard(screen)->findChild<SegmentedSelector*>("resultat")->segment("indice")->click();
  settle();
  EXPECT_EQ(stored(id, "resultat"), QString("indice"));
  auto* combo = shownIn<QComboBox>(onlyCard(screen), "categorie_termite");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(shownIn<FilterChips>(onlyCard(screen), "indices"), nullptr) << "no category yet";
  Q_EMIT combo->activated(combo->findData("souterrain"));
  settle();
  EXPECT_EQ(stored(id, "categorie_termite"), QString("souterrain"));

  auto chips = [&] { return shownIn<FilterChips>(onlyCard(screen), "indices"); };
  ASSERT_NE(chips(), nullptr);
  chips()->chipFor("Essaimage")->click();
  settle();
  chips()->chipFor("Cordonnets")->click();
  settle();
  chips()->chipFor("Nid \"aérien\"")->click();
  settle();
  EXPECT_EQ(stored(id, "indices_json"), QString(R"(["Essaimage","Cordonnets","Nid aérien"])"));
  chips()->chipFor("Essaimage")->click();
  settle();
  EXPECT_EQ(stored(id, "indices_json"), QString(R"(["Cordonnets","Nid aérien"])"));
  EXPECT_EQ(chips()->selected(), QStringList({"Cordonnets"})) << "a name stored without its quotes";

  combo = shownIn<QComboBox>(onlyCard(screen), "categorie_termite");
  Q_EMIT combo->activated(combo->findData("bois_sec"));
  settle();
  EXPECT_EQ(stored(id, "indices_json"), QString("[]")) << "another category clears the signs";
  chips()->chipFor("Granulés")->click();
  settle();

  onlyCard(screen)->findChild<SegmentedSelector*>("resultat")->segment("absence")->click();
  settle();
  EXPECT_EQ(stored(id, "resultat"), QString("absence"));
  EXPECT_EQ(stored(id, "resultat_saisi"), QString("1"));
  EXPECT_EQ(stored(id, "categorie_termite"), QString("bois_sec"));
  EXPECT_EQ(stored(id, "indices_json"), QString(R"(["Granulés"])"));
  EXPECT_EQ(shownIn<QComboBox>(onlyCard(screen), "categorie_termite"), nullptr);
  EXPECT_EQ(shownIn<FilterChips>(onlyCard(screen), "indices"), nullptr);

  typeText(onlyCard(screen)->findChild<QLineEdit*>("materiau_" + id), "Pin");
  EXPECT_EQ(stored(id, "materiau"), QString("Pin"));
  // Deleting asks first: "Annuler" keeps the finding, "Supprimer" deletes it.
  onlyCard(screen)->findChild<QToolButton*>("supprimerConstat")->click();
  settle();
  QDialog* ask = window.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(labelTexts(ask).contains("« Plinthes » et ce qui y est constaté seront supprimés."));
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_EQ(repo().constats().size(), 1);
  EXPECT_EQ(stored(id, "materiau"), QString("Pin"));
  onlyCard(screen)->findChild<QToolButton*>("supprimerConstat")->click();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_TRUE(repo().constats().isEmpty());
  EXPECT_TRUE(labelTexts(screen).contains("Aucun élément examiné"));
}

// A finding's card: the block a result opens comes below its selector in a place kept
// for it, so the material, the selector, the comment and the next finding stay where they
// were whatever is chosen; a sign ticked keeps the width of its chip, so the next sign
// stays under the pointer.
TEST_F(TermitesScreensTest, AFindingCardDoesNotMoveUnderThePointer) {
  smallNorme();
  const QString salon = addRoom("Salon");
  const QString id = repo().addConstat("Plinthes", salon, "batiment");
  const QString next = repo().addConstat("Charpente", salon, "batiment");
  // An absence stored before a result had to be given: its note goes once a result is given.
  const QString old = repo().addConstat("Solives", salon, "batiment");
  dossierDb().execute("UPDATE termites_constats SET resultat = 'absence', resultat_saisi = NULL WHERE id = ?", {old});
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  screen->makeEveryCard();
  settle();
  auto card = [&](const QString& key) { return findingCard(screen, key); };
  auto at = [&](QWidget* w) {
    return w ? QString("%1,%2 %3").arg(w->mapTo(screen, QPoint(0, 0)).x()).arg(w->mapTo(screen, QPoint(0, 0)).y())
                   .arg(w->height())
             : QString("absent");
  };
  auto places = [&](const QString& key) {
    QStringList out{at(card(key)->findChild<QLineEdit*>("materiau_" + key)),
                    at(card(key)->findChild<SegmentedSelector*>("resultat")),
                    at(card(key)->findChild<QLineEdit*>("commentaire_" + key)),
                    at(card(key)->findChild<QWidget*>("photosLabel")), at(card(next))};
    for (const QString& other : {id, next, old})
      if (other != key) out << at(card(other)->findChild<QLineEdit*>("materiau_" + other));
    return out;
  };
  auto signs = [&] {
    QStringList out;
    if (auto* chips = shownIn<FilterChips>(card(id), "indices"))
      for (const char* sign : {"Cordonnets", "Nid \"aérien\""}) out << at(chips->chipFor(sign));
    return out;
  };
  auto result = [&](const QString& key, const char* value) {
    card(key)->findChild<SegmentedSelector*>("resultat")->segment(value)->click();
    settle();
  };
  auto category = [&](const char* value) {
    auto* combo = shownIn<QComboBox>(card(id), "categorie_termite");
    ASSERT_NE(combo, nullptr);
    Q_EMIT combo->activated(combo->findData(value));
    settle();
  };
  auto sign = [&](const char* name) {
    shownIn<FilterChips>(card(id), "indices")->chipFor(name)->click();
    settle();
  };
  const QStringList before = places(id);
  QStringList signsBefore;
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"an infestation", [&] { result(id, "indice"); }},
      {"a category", [&] { category("souterrain"); }},
      {"a sign ticked", [&] { sign("Essaimage"); }},
      {"the sign unticked", [&] { sign("Essaimage"); }},
      {"a category with fewer signs", [&] { category("bois_sec"); }},
      {"no infestation", [&] { result(id, "absence"); }},
      {"back to be examined", [&] { result(id, "a_examiner"); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    EXPECT_EQ(places(id), before);
    const QStringList nowSigns = signs();
    // The same category's signs, ticked or not, stay where they were.
    if (!signsBefore.isEmpty() && !nowSigns.contains("absent") && !signsBefore.contains("absent"))
      EXPECT_EQ(nowSigns, signsBefore);
    signsBefore = nowSigns;
  }
  EXPECT_EQ(stored(id, "resultat"), QString("a_examiner"));

  ASSERT_NE(shownIn<QWidget>(card(old), "resultatAConfirmer"), nullptr);
  const QStringList oldBefore = places(old);
  for (const char* value : {"absence", "indice"}) {
    SCOPED_TRACE(value);
    result(old, value);
    EXPECT_EQ(shownIn<QWidget>(card(old), "resultatAConfirmer"), nullptr);
    EXPECT_EQ(places(old), oldBefore);
  }
}

// Put in a layout, lays nothing out: counts the passes of that layout over its items.
class LayoutPasses : public QSpacerItem {
 public:
  LayoutPasses() : QSpacerItem(0, 0) {}
  void setGeometry(const QRect& rect) override {
    ++count;
    QSpacerItem::setGeometry(rect);
  }
  int count = 0;
};

// A tap in a finding's card lays the list of findings out once when a block comes or
// goes, and not at all when nothing changes size.
TEST_F(TermitesScreensTest, ATapInAFindingLaysTheListOutOnceAtMost) {
  smallNorme();
  const QString salon = addRoom("Salon");
  const QString id = repo().addConstat("Plinthes", salon, "batiment");
  const QString second = repo().addConstat("Charpente", salon, "batiment");
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  settle();
  QWidget* list = screen->findChild<QWidget*>("constats");
  ASSERT_NE(list, nullptr);
  auto* passes = new LayoutPasses;
  list->layout()->addItem(passes);
  settle();
  QWidget* card = findingCard(screen, id);
  auto result = [&](const char* value) { card->findChild<SegmentedSelector*>("resultat")->segment(value)->click(); };
  auto sign = [&](const char* name) { shownIn<FilterChips>(card, "indices")->chipFor(name)->click(); };
  const struct {
    const char* name;
    std::function<void()> tap;
    int passes;
  } steps[] = {
      {"an infestation", [&] { result("indice"); }, 1},
      {"a category", [&] {
         auto* combo = shownIn<QComboBox>(card, "categorie_termite");
         Q_EMIT combo->activated(combo->findData("souterrain"));
       }, 1},
      {"a sign ticked", [&] { sign("Essaimage"); }, 0},
      {"the sign unticked", [&] { sign("Essaimage"); }, 0},
      {"no infestation", [&] { result("absence"); }, 1},
      {"absence again", [&] { result("absence"); }, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    passes->count = 0;
    step.tap();
    settle();
    EXPECT_EQ(passes->count, step.passes);
  }
  EXPECT_EQ(stored(id, "resultat"), QString("absence"));
  EXPECT_EQ(stored(id, "categorie_termite"), QString("souterrain"));

  // A first photo makes the card taller: the next finding goes down below it.
  QWidget* next = findingCard(screen, second);
  ASSERT_TRUE(next && next->y() > card->y());
  const int gap = next->y() - card->geometry().bottom();
  ASSERT_TRUE(pickFromLibrary(card->findChild<QToolButton*>("ajouterPhoto"), "plinthe.jpg"));
  QWidget* strip = card->findChild<QWidget*>("photoStripSlot");
  ASSERT_TRUE(strip && strip->isVisible());
  EXPECT_LE(strip->mapTo(card, QPoint(0, strip->height())).y(), card->height());
  EXPECT_EQ(next->y() - card->geometry().bottom(), gap);
}

// A finding's card makes the chips of its own category only, when it has one; the
// place of the signs stays as tall and as wide as the chips of the category that needs
// most would make it, at every width, as when every category had its chips.
TEST_F(TermitesScreensTest, AFindingMakesTheChipsOfItsCategoryOnlyAndKeepsTheirPlace) {
  const QString salon = addRoom("Salon");
  const QString plain = repo().addConstat("Plinthes", salon, "batiment");
  const QString infested = repo().addConstat("Portes", salon, "batiment");
  repo().updateConstat(infested, {{"resultat", "indice"}, {"categorie_termite", "souterrain"}});
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  settle();
  QList<std::pair<QString, QStringList>> categories;  // the standard's reference
  for (const Json& c : scope.read(normeTermitesProvider)->at("categories_termites")) {
    QStringList signs;
    for (const Json& n : c.at("indices")) signs << json::textForm(n);
    categories.append({json::getString(c, "id"), signs});
  }
  ASSERT_EQ(categories.size(), 3);
  auto signsOf = [&](const QString& id) {
    for (const auto& [category, signs] : categories)
      if (category == id) return signs;
    return QStringList{};
  };
  auto chipsIn = [&](const QString& finding) { return findingCard(screen, finding)->findChildren<Chip*>().size(); };
  EXPECT_EQ(chipsIn(plain), 0) << "22 when every category had its chips";
  EXPECT_EQ(chipsIn(infested), signsOf("souterrain").size());
  EXPECT_EQ(shownIn<FilterChips>(findingCard(screen, infested), "indices")->chips().size(), signsOf("souterrain").size());

  // The chips of every category, as the card had them, beside the place.
  QWidget* place = findingCard(screen, plain)->findChild<QWidget*>("signesTermites");
  ASSERT_NE(place, nullptr);
  auto* all = new QStackedWidget(place->parentWidget());
  all->addWidget(new QWidget);
  for (const auto& [category, signs] : categories) {
    auto* chips = new FilterChips(signs);
    QSizePolicy policy = chips->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    chips->setSizePolicy(policy);
    all->addWidget(chips);
  }
  all->show();
  settle();
  for (const int width : {120, 200, 260, 333, 420, 640, 1000}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(place->heightForWidth(width), all->heightForWidth(width));
  }
  EXPECT_EQ(place->sizeHint(), all->sizeHint());
  EXPECT_EQ(place->minimumSizeHint(), all->minimumSizeHint());
  delete all;

  // A category chosen later makes its chips then, in the place kept for them.
  QWidget* card = findingCard(screen, plain);
  const int height = card->height();
  card->findChild<SegmentedSelector*>("resultat")->segment("indice")->click();
  settle();
  card = findingCard(screen, plain);
  auto* combo = shownIn<QComboBox>(card, "categorie_termite");
  ASSERT_NE(combo, nullptr);
  Q_EMIT combo->activated(combo->findData("bois_sec"));
  settle();
  EXPECT_EQ(stored(plain, "categorie_termite"), QString("bois_sec"));
  auto* chips = shownIn<FilterChips>(card, "indices");
  ASSERT_NE(chips, nullptr);
  EXPECT_EQ(chips->chips().size(), signsOf("bois_sec").size());
  EXPECT_EQ(chipsIn(plain), signsOf("bois_sec").size());
  EXPECT_EQ(card->height(), height) << "the card keeps its height";
  chips->chipFor(signsOf("bois_sec").at(0))->click();
  settle();
  EXPECT_EQ(TermitesRepository::parseIndices(stored(plain, "indices_json")), QStringList{signsOf("bois_sec").at(0)});
}

// Typing in every field of the termite home and of a room's findings, an infestation's
// block open, moves no other field.
TEST_F(TermitesScreensTest, TypingMovesNothing) {
  smallNorme();
  const QString salon = addRoom("Salon");
  const QString id = repo().addConstat("Plinthes", salon, "batiment");
  repo().updateConstat(id, {{"resultat", "indice"}, {"categorie_termite", "souterrain"}});
  repo().addConstat("Charpente", salon, "batiment");
  repo().updateDiag({{"arrete_prefectoral", "oui"}});
  auto* home = show(new TermitesHomeScreen(scope, "m1"));
  settle();
  int typed = 0;
  EXPECT_EQ(movesWhileTyping(home, &typed), "");
  EXPECT_GE(typed, 6) << "the time, the reference, the treatments, the means and the three observations";
  home->hide();
  auto* findings = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  settle();
  EXPECT_EQ(movesWhileTyping(findings, &typed), "");
  EXPECT_GE(typed, 5) << "material, place and comment of the infestation, material and comment of the other";
}

// The findings follow the dossier in place: a result tapped is shown in its own card,
// without a build, every card kept with the comment being typed in another card (focus
// and text) and the scroll position; an element added is one card more, one deleted one
// card less; text typed makes nothing again; a write elsewhere in the dossier changes
// nothing; under another page the list waits, then builds once.
TEST_F(TermitesScreensTest, AWriteChangesOnlyTheCardOfItsFinding) {
  smallNorme();
  const QString salon = addRoom("Salon");
  QStringList ids;
  for (int i = 0; i < 8; ++i) ids << repo().addConstat(QString("Élément %1").arg(i + 1), salon, "batiment");
  window.resize(1000, 600);
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  auto cardOf = [&](const QString& key) { return findingCard(screen, key); };
  QHash<QString, QWidget*> cards;
  for (const QString& id : ids) cards.insert(id, cardOf(id));
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 300);
  scroll->verticalScrollBar()->setValue(300);
  auto* comment = cardOf(ids[6])->findChild<QLineEdit*>("commentaire_" + ids[6]);
  ASSERT_NE(comment, nullptr);
  comment->setFocus();
  typeText(comment, "Sain");
  settle();
  const int builds = screen->buildCount();
  EXPECT_EQ(stored(ids[6], "commentaire"), QString("Sain"));
  EXPECT_EQ(cardOf(ids[6]), cards.value(ids[6]));

  const int patches = screen->patchCount();
  cardOf(ids[5])->findChild<SegmentedSelector*>("resultat")->segment("indice")->click();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->patchCount(), patches + 1);
  EXPECT_EQ(stored(ids[5], "resultat"), QString("indice"));
  EXPECT_NE(shownIn<QComboBox>(cardOf(ids[5]), "categorie_termite"), nullptr);
  for (const QString& id : ids) EXPECT_EQ(cardOf(id), cards.value(id)) << "every finding keeps its card";

  // Writes the list does not show: the general data, another survey's table.
  repo().updateDiag({{"traitements_anterieurs", "Aucun"}});
  dossierDb().execute("CREATE TABLE autre (x)");
  dossierDb().execute("INSERT INTO autre VALUES (1)");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->patchCount(), patches + 1);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);
  EXPECT_EQ(QApplication::focusWidget(), comment);
  EXPECT_EQ(comment->text(), QString("Sain"));
  typeText(comment, " !");
  EXPECT_EQ(stored(ids[6], "commentaire"), QString("Sain !"));

  // An element added or deleted here: its card alone, from its row alone (looked up
  // when the write is reported, then read to be shown).
  RowsRead reads(dossierDb(), {"termites_constats", "pieces"});
  screen->addElement("Charpente");
  settle();
  EXPECT_EQ(reads.take(), "termites_constats:2");
  EXPECT_EQ(screen->findChildren<QWidget*>("constatCard").size(), 9);
  for (const QString& id : ids)
    if (id != ids[5]) EXPECT_EQ(cardOf(id), cards.value(id));
  cardOf(ids[1])->findChild<QToolButton*>("supprimerConstat")->click();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_EQ(reads.take(), "");
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->findChildren<QWidget*>("constatCard").size(), 8);
  EXPECT_EQ(cardOf(ids[1]), nullptr);
  EXPECT_EQ(cardOf(ids[7]), cards.value(ids[7]));
  EXPECT_EQ(cardOf(ids[6]), cards.value(ids[6]));
  EXPECT_EQ(comment->text(), QString("Sain !"));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);
  {
    TermitesConstatsScreen fresh(scope, "m1", salon, "batiment");
    expectShowsAsBuiltAnew(screen, fresh);
  }

  // Hidden, the list does not build; shown again, it builds once with every change.
  writeWhileHidden(screen, {[&] { repo().updateConstat(ids[0], {{"materiau", "Chêne"}}); },
                            [&] { repo().updateConstat(ids[2], {{"materiau", "Pin"}}); }});
  EXPECT_EQ(cardOf(ids[0])->findChild<QLineEdit*>("materiau_" + ids[0])->text(), QString("Chêne"));
  EXPECT_EQ(cardOf(ids[2])->findChild<QLineEdit*>("materiau_" + ids[2])->text(), QString("Pin"));
  EXPECT_EQ(cardOf(ids[3]), cards.value(ids[3]));
}

// The findings of a room follow the findings written, each read alone, without a build:
// another room's finding added, changed or deleted elsewhere changes nothing here; a
// finding added to this room or moved into it by another screen is one card more, at its
// place in the list, one moved out one card less; the room renamed is the title; the other
// cards stay, and the page shows what a page built anew shows.
TEST_F(TermitesScreensTest, AnotherRoomsFindingsChangeNothingHere) {
  smallNorme();
  const QString salon = addRoom("Salon");
  const QString cuisine = addRoom("Cuisine");
  const QString plinthes = repo().addConstat("Plinthes", salon, "batiment");
  const QString parquet = repo().addConstat("Parquet", cuisine, "batiment");
  const QString fenetres = repo().addConstat("Fenêtres", salon, "batiment");
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  settle();
  const int builds = screen->buildCount();
  const int patches = screen->patchCount();
  QWidget* card = findingCard(screen, plinthes);
  ASSERT_NE(card, nullptr);
  RowsRead reads(dossierDb(), {"termites_constats", "pieces"});
  // The rows the page read to follow a write made elsewhere; it then shows what a page built anew shows.
  const auto followed = [&](const std::function<void()>& write) { return readToFollow(screen, reads, salon, write); };
  const auto elements = [&] {
    QStringList shown;
    for (const QString& text : shownTexts(screen->body()))
      if (QStringList{"Plinthes", "Parquet", "Fenêtres", "Porte"}.contains(text)) shown << text;
    return shown;
  };

  QString evier;
  EXPECT_EQ(followed([&] { evier = repo().addConstat("Meuble sous évier", cuisine, "batiment"); }),
            "termites_constats:1");
  EXPECT_EQ(followed([&] { repo().updateConstat(parquet, {{"materiau", "Chêne"}}); }), "termites_constats:1");
  EXPECT_EQ(followed([&] { repo().removeConstat(evier); }), "") << "another room's finding gone";
  EXPECT_EQ(screen->findChildren<QWidget*>("constatCard").size(), 2);

  // A finding not shown yet is read to know where it stands, then to be shown.
  QString porte;
  EXPECT_EQ(followed([&] { porte = repo().addConstat("Porte", salon, "batiment"); }), "termites_constats:2");
  EXPECT_NE(findingCard(screen, porte), nullptr) << "a finding added here by another screen";
  EXPECT_EQ(followed([&] {
              dossierDb().execute("UPDATE termites_constats SET piece_id = ? WHERE id = ?", {salon, parquet});
            }),
            "termites_constats:2");
  EXPECT_EQ(elements(), QStringList({"Plinthes", "Parquet", "Fenêtres", "Porte"})) << "a finding moved here";
  EXPECT_EQ(followed([&] { repo().updateConstat(parquet, {{"materiau", "Pin"}}); }), "termites_constats:1");
  EXPECT_EQ(followed([&] {
              dossierDb().execute("UPDATE termites_constats SET piece_id = ? WHERE id = ?", {cuisine, fenetres});
            }),
            "termites_constats:1");
  EXPECT_EQ(elements(), QStringList({"Plinthes", "Parquet", "Porte"})) << "a finding moved out";
  EXPECT_EQ(followed([&] { scope.read(descriptifRepoProvider, QString("m1"))->renamePieces("Salon", "Séjour"); }),
            "pieces:1");
  EXPECT_TRUE(screen->title().endsWith("Séjour")) << screen->title().toStdString();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->patchCount(), patches);
  EXPECT_EQ(findingCard(screen, plinthes), card);
}

// Many findings written at once (an import, a copy of a room) are looked up in the
// room's list, read once, rather than each read on its own; they are shown in place too,
// without a build, and the page shows what a page built anew shows.
TEST_F(TermitesScreensTest, ManyFindingsWrittenAtOnceAreShownFromOneReadOfTheList) {
  smallNorme();
  const QString salon = addRoom("Salon");
  const QString cuisine = addRoom("Cuisine");
  const QString plinthes = repo().addConstat("Plinthes", salon, "batiment");
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  settle();
  const int builds = screen->buildCount();
  QWidget* card = findingCard(screen, plinthes);
  RowsRead reads(dossierDb(), {"termites_constats"});
  const auto followed = [&](const std::function<void()>& write) { return readToFollow(screen, reads, salon, write); };
  QStringList added;
  EXPECT_EQ(followed([&] {
              for (int i = 0; i < 40; ++i) {
                added << repo().addConstat(QString("Lambourde %1").arg(i), salon, "batiment");
                repo().addConstat(QString("Solive %1").arg(i), cuisine, "batiment");
              }
            }),
            "termites_constats:41")
      << "this room's list, once";
  EXPECT_EQ(screen->findChildren<QWidget*>("constatCard").size(), 41);
  EXPECT_EQ(followed([&] {
              for (const QString& id : added.mid(0, 30)) repo().removeConstat(id);
              for (const QString& id : added.mid(30)) repo().updateConstat(id, {{"materiau", "Chêne"}});
              for (int i = 0; i < 20; ++i) repo().addConstat(QString("Poutre %1").arg(i), cuisine, "batiment");
            }),
            "termites_constats:11");
  EXPECT_EQ(screen->findChildren<QWidget*>("constatCard").size(), 11);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(findingCard(screen, plinthes), card);
}

// A tap in the card being typed in (its buttons take no keyboard focus) ends the
// typing there and shows at once: the category and signs of an infestation appear, two
// signs tapped one after the other are both kept, and the typed text stays stored.
TEST_F(TermitesScreensTest, ATapInTheCardBeingTypedInShowsAtOnce) {
  smallNorme();
  const QString salon = addRoom("Salon");
  const QString id = repo().addConstat("Plinthes", salon, "batiment");
  const QString other = repo().addConstat("Portes", salon, "batiment");
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  auto cardOf = [&](const QString& key) { return findingCard(screen, key); };
  QWidget* otherCard = cardOf(other);
  auto* materiau = cardOf(id)->findChild<QLineEdit*>("materiau_" + id);
  materiau->setFocus();
  typeText(materiau, "Pin");
  cardOf(id)->findChild<SegmentedSelector*>("resultat")->segment("indice")->click();
  settle();
  EXPECT_EQ(stored(id, "resultat"), QString("indice"));
  auto* combo = cardOf(id)->findChild<QComboBox*>("categorie_termite");
  ASSERT_NE(combo, nullptr) << "the card shows the infestation at once";
  EXPECT_EQ(cardOf(id)->findChild<QLineEdit*>("materiau_" + id)->text(), QString("Pin"));
  EXPECT_EQ(cardOf(other), otherCard);

  Q_EMIT combo->activated(combo->findData("souterrain"));
  settle();
  auto* localisation = cardOf(id)->findChild<QLineEdit*>("localisation_" + id);
  localisation->setFocus();
  typeText(localisation, "Nord");
  cardOf(id)->findChild<FilterChips*>("indices")->chipFor("Essaimage")->click();
  settle();
  cardOf(id)->findChild<FilterChips*>("indices")->chipFor("Cordonnets")->click();
  settle();
  EXPECT_EQ(stored(id, "indices_json"), QString(R"(["Essaimage","Cordonnets"])"));
  EXPECT_EQ(cardOf(id)->findChild<FilterChips*>("indices")->selected(), QStringList({"Cordonnets", "Essaimage"}));
  EXPECT_EQ(stored(id, "localisation"), QString("Nord"));
  EXPECT_EQ(stored(id, "materiau"), QString("Pin"));

  // Typing afterwards in another card makes nothing again.
  auto* comment = otherCard->findChild<QLineEdit*>("commentaire_" + other);
  comment->setFocus();
  typeText(comment, "Sain");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(cardOf(other), otherCard);
  EXPECT_EQ(QApplication::focusWidget(), comment);
  EXPECT_EQ(stored(other, "commentaire"), QString("Sain"));
}

// The home follows the dossier in place. Its own answers show in their own widgets
// without a build; a write from another page builds in place: only the card of the
// room whose findings changed is made again, a new room or part not visited is one
// card more, a deleted one one less, the text being typed in keeps its widget, focus
// and text, and the other texts show what is stored. Hidden, it waits, then builds once.
// A finding written elsewhere while the home is shown: its room's card shows the new
// badge; the other rooms' cards, whose count and badge stay, are not painted again.
TEST_F(TermitesScreensTest, AFindingWrittenPaintsOnTheHomeOnlyItsRoomsCard) {
  QHash<QString, QString> findings;
  for (const QString& nom : {"Salon", "Cuisine", "Bureau", "Cellier"})
    findings.insert(nom, repo().addConstat("Plinthes", addRoom(nom), "batiment"));
  repo().updateConstat(findings.value("Cuisine"), {{"resultat", "absence"}});
  repo().updateConstat(findings.value("Bureau"), {{"resultat", "indice"}});
  window.resize(1000, 1600);  // every room's card in the window
  auto* screen = show(new TermitesHomeScreen(scope, "m1"));
  settle();
  QHash<QString, std::shared_ptr<PaintCount>> paints;
  for (const QString& nom : findings.keys()) {
    ASSERT_NE(placeCard(screen, nom), nullptr);
    ASSERT_FALSE(placeCard(screen, nom)->visibleRegion().isEmpty()) << qPrintable(nom);
    paints.insert(nom, std::make_shared<PaintCount>(placeCard(screen, nom)));
  }
  for (const char* resultat : {"indice", "absence"}) {
    SCOPED_TRACE(resultat);
    repo().updateConstat(findings.value("Salon"), {{"resultat", resultat}});
    QApplication::processEvents();  // the dossier tells its pages of the write
    settle();
    EXPECT_EQ(badgeOf(placeCard(screen, "Salon")),
              QString(resultat) == "indice" ? QString("1 indice(s)") : QString("Absence d'indice"));
    EXPECT_GE(paints.value("Salon")->take(), 1);
    for (const QString& nom : {"Cuisine", "Bureau", "Cellier"}) EXPECT_EQ(paints.value(nom)->take(), 0) << qPrintable(nom);
  }
}

TEST_F(TermitesScreensTest, TheHomeFollowsTheDossierInPlace) {
  smallNorme();
  Clock::setFixed(QDateTime(QDate(2026, 4, 2), QTime(9, 0)));
  const QString salon = addRoom("Salon");
  const QString cuisine = addRoom("Cuisine");
  addRoom("Bureau", "R+1");
  const QString plinthes = repo().addConstat("Plinthes", salon, "batiment");
  repo().addConstat("Fenêtres", cuisine, "batiment");
  repo().addNonVisitee("Cave", "Noyée");
  auto* screen = show(new TermitesHomeScreen(scope, "m1"));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  QWidget* content = screen->body();
  QHash<QString, QWidget*> cards;
  for (const QString& title : {"Salon", "Cuisine", "Bureau", "Abords du bâtiment", "Divers (ameublement, stockage…)"})
    cards.insert(title, placeCard(screen, title));
  auto* cave = screen->findChild<QWidget*>("nonVisiteeCard");
  ASSERT_NE(cave, nullptr);
  auto* banner = screen->findChild<InfoBanner*>("infestationBanner");
  auto* traitements = screen->findChild<QLineEdit*>("traitements_anterieurs");
  auto* abords = screen->findChild<QPlainTextEdit*>("indices_abords");
  traitements->setFocus();
  typeText(traitements, "Aucun");
  settle();
  EXPECT_EQ(repo().diag().value("traitements_anterieurs").toString(), QString("Aucun"));
  const int builds = screen->buildCount();
  auto keepsTyping = [&] {
    EXPECT_EQ(screen->findChild<QLineEdit*>("traitements_anterieurs"), traitements);
    EXPECT_EQ(QApplication::focusWidget(), traitements);
    EXPECT_EQ(traitements->text(), QString("Aucun"));
  };
  auto unchangedBut = [&](const QStringList& changed) {
    for (auto it = cards.begin(); it != cards.end(); ++it)
      if (!changed.contains(it.key())) EXPECT_EQ(placeCard(screen, it.key()), it.value()) << qPrintable(it.key());
  };

  // Own answers: shown where they were given, nothing built.
  screen->findChild<SwitchTile*>("presence_termites_declaree")->toggle()->click();
  screen->findChild<QPushButton*>("aujourdhui")->click();
  auto* arrete = screen->findChild<QComboBox*>("arrete_prefectoral");
  Q_EMIT arrete->activated(arrete->findData("oui"));
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(repo().diag().value("presence_termites_declaree").toInt(), 1);
  EXPECT_EQ(repo().diag().value("date_visite").toString(), QString("2026-04-02"));
  EXPECT_EQ(screen->findChild<QPushButton*>("dateVisite")->text(), QString("02/04/2026"));
  auto* reference = screen->findChild<QLineEdit*>("arrete_reference");
  ASSERT_NE(reference, nullptr);
  EXPECT_TRUE(reference->isVisibleTo(screen));
  Q_EMIT arrete->activated(arrete->findData("non"));
  settle();
  EXPECT_EQ(shownIn<QLineEdit>(screen, "arrete_reference"), nullptr);
  EXPECT_EQ(screen->buildCount(), builds);
  unchangedBut({});
  keepsTyping();

  // Another page's writes: in place, the text typed in kept, the other texts follow.
  repo().updateConstat(plinthes, {{"resultat", "indice"}});
  repo().updateDiag({{"indices_abords", "Souche"}, {"traitements_anterieurs", "Écrasé"}, {"arrete_prefectoral", "oui"},
                     {"arrete_reference", "AP 2015-360"}, {"presence_termites_declaree", 0}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "shown in place";
  EXPECT_EQ(screen->inPlaceCount(), 1);
  EXPECT_EQ(screen->body(), content);
  EXPECT_EQ(badgeOf(placeCard(screen, "Salon")), QString("1 indice(s)"));
  // Every card stays: the room's badge and count are set in its own card.
  unchangedBut({});
  EXPECT_EQ(screen->findChild<InfoBanner*>("infestationBanner")->kind(), BannerKind::warning);
  EXPECT_EQ(screen->findChildren<InfoBanner*>("infestationBanner").size(), 1);
  EXPECT_EQ(screen->findChild<QPlainTextEdit*>("indices_abords"), abords);
  EXPECT_EQ(abords->toPlainText(), QString("Souche"));
  EXPECT_EQ(arrete->currentData().toString(), QString("oui"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("arrete_reference")->text(), QString("AP 2015-360"));
  EXPECT_FALSE(screen->findChild<SwitchTile*>("presence_termites_declaree")->isChecked());
  EXPECT_EQ(repo().diag().value("indices_abords").toString(), QString("Souche")) << "shown, not written back";
  EXPECT_EQ(repo().diag().value("presence_termites_declaree").toInt(), 0);
  keepsTyping();
  cards.insert("Salon", placeCard(screen, "Salon"));

  // A finding more in a room, a room more, a part more and one less.
  repo().addConstat("Portes", cuisine, "batiment");
  addRoom("Chambre", "R+1");
  repo().addNonVisitee("Combles", "Trappe");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(countOf(placeCard(screen, "Cuisine")),
            QString("0 élément(s) examiné(s) · 2 à examiner"));
  ASSERT_NE(placeCard(screen, "Chambre"), nullptr);
  EXPECT_EQ(screen->findChildren<QWidget*>("constatsCard").size(), 6);
  unchangedBut({"Cuisine"});
  ASSERT_EQ(screen->findChildren<QWidget*>("nonVisiteeCard").size(), 2);
  EXPECT_EQ(screen->findChildren<QWidget*>("nonVisiteeCard")[0], cave);
  keepsTyping();
  // The confirmation takes the keyboard: the field stays as it is.
  cave->findChild<QToolButton*>("supprimerNonVisitee")->click();
  ASSERT_TRUE(answer("Supprimer"));
  ASSERT_EQ(screen->findChildren<QWidget*>("nonVisiteeCard").size(), 1);
  EXPECT_TRUE(labelTexts(screen).contains("Justification : Trappe"));
  EXPECT_FALSE(labelTexts(screen).contains("Justification : Noyée"));
  EXPECT_EQ(screen->body(), content);
  EXPECT_EQ(screen->findChild<QLineEdit*>("traitements_anterieurs"), traitements);
  EXPECT_EQ(traitements->text(), QString("Aucun"));
  traitements->setFocus();
  typeText(traitements, " !");
  EXPECT_EQ(repo().diag().value("traitements_anterieurs").toString(), QString("Aucun !"));

  // Hidden, the page does not follow; shown again, it follows once with every change.
  writeWhileHidden(screen, {[&] { repo().updateConstat(plinthes, {{"resultat", "absence"}}); },
                            [&] { repo().addConstat("Haie", std::nullopt, "abords"); }});
  EXPECT_EQ(badgeOf(placeCard(screen, "Salon")), QString("Absence d'indice"));
  EXPECT_EQ(countOf(placeCard(screen, "Abords du bâtiment")),
            QString("0 élément(s) examiné(s) · 1 à examiner"));
  // Findings still to examine: absence is not told.
  EXPECT_EQ(screen->findChild<InfoBanner*>("infestationBanner")->kind(), BannerKind::info);
  EXPECT_EQ(placeCard(screen, "Bureau"), cards.value("Bureau"));
  Clock::setNow({});
}

// An answer the dossier refused stays shown as given, through a build of the page, and is
// stored once the dossier takes it; going back meanwhile stays on the page.
TEST_F(TermitesScreensTest, AnAnswerNotStoredStaysShownAndIsStoredOnceTheDossierTakesIt) {
  auto* screen = show(new TermitesHomeScreen(scope, "m1"));
  QPointer<TermitesHomeScreen> alive(screen);
  repo().diag();
  dossierDb().execute("CREATE TRIGGER plein BEFORE UPDATE ON diag_termites BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  auto* arrete = screen->findChild<QComboBox*>("arrete_prefectoral");
  arrete->setCurrentIndex(arrete->findData("oui"));
  Q_EMIT arrete->activated(arrete->currentIndex());
  settle();
  EXPECT_EQ(snack(), QString("Enregistrement impossible : disque plein"));
  auto* presence = screen->findChild<SwitchTile*>("presence_termites_declaree");
  presence->toggle()->click();
  settle();
  EXPECT_EQ(repo().diag().value("presence_termites_declaree").toInt(), 0);
  screen->rebuild();
  settle();
  EXPECT_EQ(screen->findChild<QComboBox*>("arrete_prefectoral")->currentData().toString(), QString("oui"));
  EXPECT_NE(shownIn<QLineEdit>(screen, "arrete_reference"), nullptr);
  EXPECT_TRUE(screen->findChild<SwitchTile*>("presence_termites_declaree")->isChecked());
  screen->goBack();
  settle();
  ASSERT_TRUE(alive);
  EXPECT_TRUE(screen->edits()->isDirty());
  dossierDb().execute("DROP TRIGGER plein");
  EXPECT_TRUE(screen->edits()->flush());
  EXPECT_EQ(repo().diag().value("arrete_prefectoral").toString(), QString("oui"));
  EXPECT_EQ(repo().diag().value("presence_termites_declaree").toInt(), 1);
}

TEST_F(TermitesScreensTest, ZoneFindingsFromTheRouteWithPhotos) {
  smallNorme();
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/termites/zone/abords");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<TermitesConstatsScreen*>(router.currentPage()) != nullptr; }));
  auto* screen = qobject_cast<TermitesConstatsScreen*>(router.currentPage());
  EXPECT_EQ(screen->title(), QString("Abords du bâtiment (10 m)"));
  screen->findChild<QPushButton*>("elementExamine")->click();
  auto* sheet = routed->findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  QStringList rows;
  for (auto* row : sheet->findChildren<QPushButton*>("sheetRow")) rows << row->text();
  EXPECT_EQ(rows, QStringList({"Arbres et souches"}));
  sheet->findChildren<QPushButton*>("sheetRow")[0]->click();
  settle();
  ASSERT_EQ(repo().constats().size(), 1);
  const QVariantMap c = repo().constats()[0];
  EXPECT_EQ(c.value("zone").toString(), QString("abords"));
  EXPECT_TRUE(c.value("piece_id").isNull());

  ASSERT_TRUE(pickFromLibrary(screen->findChild<QToolButton*>("ajouterPhoto"), "souche.jpg"));
  const QStringList photos = TermitesRepository::parseIndices(repo().constats()[0].value("photos").toString());
  ASSERT_EQ(photos.size(), 1);
  EXPECT_TRUE(photos[0].startsWith("dossiers/2026/REF-m1/photos/termites_")) << photos[0].toStdString();
  EXPECT_EQ(screen->findChild<QLabel*>("photosLabel")->text(), QString("Photos (1)"));
}

// Back from a room, the home shows once what the room wrote, in place: it reads the
// counts of findings again, not the building tree nor the rest of the survey, and shows
// what a home made anew shows; nothing at all when nothing was written there. A room
// renamed in the building tree builds.
TEST_F(TermitesScreensTest, BackFromARoomTheHomeShowsInPlaceOnlyWhatTheRoomWrote) {
  const QString salon = addRoom("Salon");
  addRoom("Cuisine", "Étage");
  const QString id = repo().addConstat("Plinthes", salon, "batiment");
  repo().addConstat("Arbres", std::nullopt, "abords");
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/termites");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<TermitesHomeScreen*>(router.currentPage()) != nullptr; }));
  auto* home = qobject_cast<TermitesHomeScreen*>(router.currentPage());
  auto openSalon = [&] {
    Q_EMIT static_cast<ClickableCard*>(placeCard(home, "Salon"))->clicked();
    settle();
    return qobject_cast<TermitesConstatsScreen*>(router.currentPage());
  };
  // A home made anew on the dossier, at the same size, in the frame given.
  auto anew = [&](QWidget& frame) {
    frame.resize(home->size());
    new QVBoxLayout(&frame);
    frame.layout()->setContentsMargins(0, 0, 0, 0);
    auto* page = new TermitesHomeScreen(scope, "m1");
    frame.layout()->addWidget(page);
    frame.show();
    settle();
    return page;
  };

  QWidget* salonCard = placeCard(home, "Salon");
  ASSERT_NE(salonCard, nullptr);
  TermitesConstatsScreen* room = openSalon();
  ASSERT_NE(room, nullptr);
  findingCard(room, id)->findChild<SegmentedSelector*>("resultat")->segment("indice")->click();
  settle();
  const int builds = home->buildCount();
  int updates = home->updateCount();
  {
    StatementCount reads(dossierDb());
    router.pop();
    settle();
    for (const char* table : {"batiments", "niveaux", "pieces", "diag_termites", "termites_parties_non_visitees"})
      EXPECT_EQ(reads.naming(table), 0) << table << "\n" << reads.texts().join("\n").toStdString();
    EXPECT_EQ(reads.naming("termites_constats"), 1) << reads.texts().join("\n").toStdString();
    // The finding written only, not those of the other places.
    EXPECT_EQ(reads.rowsNaming("termites_constats"), 1) << reads.texts().join("\n").toStdString();
  }
  EXPECT_EQ(home->buildCount(), builds);
  EXPECT_EQ(home->updateCount(), updates + 1);
  EXPECT_EQ(badgeOf(placeCard(home, "Salon")), QString("1 indice(s)"));
  // The room's card stays, its count and badge set in place, the badge before the chevron.
  EXPECT_EQ(placeCard(home, "Salon"), salonCard);
  auto* salonPlace = qobject_cast<TermitesPlaceCard*>(salonCard);
  ASSERT_NE(salonPlace, nullptr);
  EXPECT_GT(salonPlace->badgeRect().left(), salonPlace->countRect().right());
  EXPECT_LT(salonPlace->badgeRect().right(), salonPlace->chevronRect().left());
  {
    TermitesHomeScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(home, fresh);
  }
  {
    // The card set in place looks as the card of a home made anew.
    QWidget frame;
    QWidget* made = placeCard(anew(frame), "Salon");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->size(), salonCard->size());
    EXPECT_EQ(made->grab().toImage(), salonCard->grab().toImage());
  }

  ASSERT_NE(openSalon(), nullptr);
  updates = home->updateCount();
  router.pop();
  settle();
  EXPECT_EQ(home->updateCount(), updates) << "nothing written in the room";

  scope.read(descriptifRepoProvider, QString("m1"))->renamePieces("Salon", "Séjour");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(home->buildCount(), builds + 1);
  EXPECT_NE(placeCard(home, "Séjour"), nullptr);
  {
    TermitesHomeScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(home, fresh);
  }
}

TEST_F(TermitesScreensTest, AFailedWriteIsShownAndNothingBreaks) {
  const QString id = repo().addConstat("Cave", std::nullopt, "divers");
  dossierDb().execute(
      "CREATE TRIGGER plein BEFORE UPDATE ON termites_constats BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", std::nullopt, "divers"));
  EXPECT_EQ(screen->title(), QString("Divers"));
  onlyCard(screen)->findChild<SegmentedSelector*>("resultat")->segment("indice")->click();
  settle();
  EXPECT_EQ(snack(), QString("Enregistrement impossible : disque plein"));
  EXPECT_EQ(stored(id, "resultat"), QString("a_examiner"));
  // The answer refused stays shown, through a build of the page, and waits to be stored.
  screen->rebuild();
  settle();
  ASSERT_NE(onlyCard(screen), nullptr);
  auto* selector = onlyCard(screen)->findChild<SegmentedSelector*>("resultat");
  EXPECT_EQ(selector->value(), QString("indice"));
  EXPECT_TRUE(selector->segment("indice")->isChecked());
  EXPECT_NE(shownIn<QComboBox>(onlyCard(screen), "categorie_termite"), nullptr);
  // Still refused, going back stays on the page; taken, the answer is stored on the way out.
  QPointer<TermitesConstatsScreen> alive(screen);
  screen->goBack();
  settle();
  ASSERT_TRUE(alive);
  EXPECT_TRUE(screen->edits()->isDirty());
  dossierDb().execute("DROP TRIGGER plein");
  EXPECT_TRUE(screen->edits()->flush());
  EXPECT_EQ(stored(id, "resultat"), QString("indice"));

  auto* ghost = show(new TermitesHomeScreen(scope, "ghost"));
  EXPECT_EQ(ghost->title(), QString());
  EXPECT_TRUE(labelTexts(ghost).contains("Erreur : Mission introuvable"));
}

}  // namespace

namespace {

// The full list of elements of a room (seventeen in the reference), and the photo
// choice, fit in their sheets whatever the window's width.
TEST_F(TermitesScreensTest, EveryElementOfTheSheetsIsReachable) {
  const QString salon = addRoom("Salon");
  auto* screen = show(new TermitesConstatsScreen(scope, "m1", salon, "batiment"));
  screen->findChild<QPushButton*>("elementExamine")->click();
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_GE(sheet->findChildren<QPushButton*>("sheetRow").size(), 10);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  sheet->findChildren<QPushButton*>("sheetRow")[0]->click();
  settle();
  ASSERT_EQ(repo().constats().size(), 1);

  screen->findChild<QToolButton*>("ajouterPhoto")->click();
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
}

}  // namespace
