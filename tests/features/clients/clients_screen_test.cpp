#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "services/providers.h"
#include "shared/theme.h"
#include "shared/navigation/router.h"
#include "features/biens/biens_repository.h"
#include "features/clients/client_edit_screen.h"
#include "features/clients/clients_repository.h"
#include "features/clients/clients_screen.h"
#include "shared/bottom_sheet.h"
#include "shared/empty_state.h"
#include "shared/list_tile_delegate.h"
#include "shared/list_tile_model.h"
#include "shared/snack_bar.h"
#include "platform/background_pool.h"
#include "support/held_pool.h"
#include "support/light_theme_scope.h"
#include "support/main_db_fixture.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/work_counts.h"

namespace {

class ClientsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path())); }
  Client add(const QString& type, const QString& nom, const QString& ville = {}) {
    ClientsCompanion c;
    c.typeClient = type;
    c.nom = nom;
    c.ville = ville;
    return scope.read(clientsRepositoryProvider)->create(c);
  }
  void addBien(const QString& clientId) {
    BiensCompanion b;
    b.clientId = clientId;
    b.adresseRue = QString("rue Haute");
    scope.read(biensRepositoryProvider)->create(b);
  }
  std::unique_ptr<ClientsScreen> open() {
    auto s = std::make_unique<ClientsScreen>(scope);
    s->resize(800, 600);
    s->show();
    return s;
  }
  static QStringList titles(const ClientsScreen& s) {
    QStringList out;
    for (int i = 0; i < s.model()->rowCount(); ++i) out << s.model()->tile(i).title;
    return out;
  }

  // The whole application's router, shown, on a new-client form.
  struct OnNewForm {
    explicit OnNewForm(ProviderScope& scope) : router(scope), window(router.widget()) {
      window->show();
      router.go("/clients/nouveau");
      form = qobject_cast<ClientEditScreen*>(router.currentPage());
    }
    Router router;
    std::unique_ptr<QWidget> window;
    ClientEditScreen* form = nullptr;
  };

  MainDbFixture main;
  ProviderScope scope;
};

// Hidden under a client's sheet, the list neither searches again nor lays itself out
// for each write; shown again, it does both once and shows every write.
TEST_F(ClientsScreenTest, AHiddenListFollowsOnceWhenShownAgain) {
  const Client dupont = add("Particulier", "Dupont");
  auto s = open();
  ASSERT_EQ(titles(*s), QStringList{"Dupont"});
  QSignalSpy resets(s->model(), &QAbstractItemModel::modelReset);
  s->hide();
  for (const char* nom : {"Durand", "Martin"}) add("Particulier", nom);
  ClientsCompanion renamed;
  renamed.nom = QString("Dupond");
  scope.read(clientsRepositoryProvider)->update(dupont.id, renamed);
  QTest::qWait(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(titles(*s), QStringList{"Dupont"});

  s->show();
  EXPECT_EQ(resets.size(), 1);
  EXPECT_EQ(titles(*s), (QStringList{"Dupond", "Martin", "Durand"}));
  add("Particulier", "Petit");
  EXPECT_TRUE(waitFor([&] { return titles(*s).size() == 4; }));
  EXPECT_EQ(titles(*s).first(), "Petit");
}

// A write that leaves the list in its order (a synchronised row, a property added) shows
// the row written anew: the list is neither reset nor laid out nor painted whole again.
TEST_F(ClientsScreenTest, AOneRowWriteShowsOnlyItsRowAnew) {
  QStringList ids;
  for (int i = 0; i < 120; ++i) ids << add("Particulier", QString("Client %1").arg(i, 3, 10, QChar('0')), "Lyon").id;
  auto s = open();
  struct CountingDelegate : ListTileDelegate {
    using ListTileDelegate::ListTileDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      ++painted;
      ListTileDelegate::paint(painter, option, index);
    }
    mutable int painted = 0;
  };
  auto* counting = new CountingDelegate(s->list());
  s->list()->setItemDelegate(counting);
  ASSERT_TRUE(waitFor([&] { return s->model()->rowCount() == 120; }));
  // The rows painted so far, once the window has painted what changed.
  const auto paintedNow = [&] {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    return counting->painted;
  };
  paintedNow();
  const int paintedBefore = counting->painted;
  const auto rowOf = [&](const QString& id) {
    for (int row = 0; row < int(s->shown().size()); ++row)
      if (s->shown()[size_t(row)]->id == id) return row;
    return -1;
  };
  QSignalSpy resets(s->model(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(s->model(), &QAbstractItemModel::dataChanged);

  scope.read(driftDbProvider)->db().execute("UPDATE clients SET ville = 'Paris' WHERE id = ?", {ids[40]});
  ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), rowOf(ids[40]));
  EXPECT_TRUE(s->model()->tile(rowOf(ids[40])).subtitle.contains("Paris"));

  addBien(ids[7]);
  ASSERT_TRUE(waitFor([&] { return changed.size() == 2; }));
  EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), rowOf(ids[7]));
  EXPECT_TRUE(s->model()->tile(rowOf(ids[7])).subtitle.endsWith("1 bien"));
  // Both rows are below the rows in sight: nothing is painted again.
  EXPECT_EQ(paintedNow(), paintedBefore);
  EXPECT_EQ(resets.size(), 0);
  scope.read(driftDbProvider)->db().execute("UPDATE clients SET ville = 'Nantes' WHERE id = ?", {ids[118]});
  ASSERT_TRUE(waitFor([&] { return changed.size() == 3; }));
  EXPECT_EQ(changed[2][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(paintedNow(), paintedBefore + 1);

  // A client edited comes to the top: the list follows.
  ClientsCompanion renamed;
  renamed.nom = QString("Zola");
  scope.read(clientsRepositoryProvider)->update(ids[3], renamed);
  ASSERT_TRUE(waitFor([&] { return titles(*s).first() == "Zola"; }));
  EXPECT_EQ(titles(*s).size(), 120);
}

// Over thousands of clients the list reads what its cards and chips show, never every
// client whole; a write shows the field written.
TEST_F(ClientsScreenTest, TheListReadsOnlyWhatItsCardsShow) {
  ClientsCompanion c;
  c.typeClient = QString("Professionnel");
  c.raisonSociale = QString("Agence du Port");
  c.ville = QString("Brest");
  c.notes = QString("Clés chez le gardien");
  const Client client = scope.read(clientsRepositoryProvider)->create(c);
  auto s = open();
  EXPECT_FALSE(scope.has(clientsByIdProvider.name));
  ASSERT_EQ(s->shown().size(), 1u);
  EXPECT_EQ(s->shown()[0]->notes, QString());
  const ListTile tile = s->model()->tile(0);
  EXPECT_EQ(tile.title, "Agence du Port");
  EXPECT_EQ(tile.subtitle, "Professionnel · Brest · 0 bien");
  EXPECT_EQ(tile.badge, "Actif");
  s->chip("Professionnel")->click();
  EXPECT_EQ(titles(*s), QStringList{"Agence du Port"});
  scope.read(driftDbProvider)->db().execute("UPDATE clients SET ville = 'Quimper' WHERE id = ?", {client.id});
  EXPECT_TRUE(waitFor([&] { return s->model()->tile(0).subtitle == "Professionnel · Quimper · 0 bien"; }));
}

// A first visit over more clients than its first rows shows those at once and reads
// every client aside; a type chosen meanwhile never says there is no client, and a
// write meanwhile, through the screen's connection or another one, is in the list then.
TEST_F(ClientsScreenTest, AFirstVisitShowsTheFirstRowsThenReadsEveryClientAside) {
  const Client durand = add("Particulier", "Durand");
  add("Notaire", "Maître Petit");
  add("Particulier", "Martin");
  for (const bool ownConnection : {true, false}) {
    SCOPED_TRACE(ownConnection ? "own connection" : "another connection");
    scope.read(clientsTypeFilterProvider)->setValue("Tous");
    ProviderScope fresh;
    fresh.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    const int before = ClientsScreen::firstRows();
    ClientsScreen::setFirstRows(1);
    auto s = std::make_unique<ClientsScreen>(fresh);
    ClientsScreen::setFirstRows(before);
    s->resize(800, 600);
    s->show();
    EXPECT_TRUE(s->isReadingAll());
    EXPECT_EQ(titles(*s), QStringList{"Martin"});
    s->chip("Notaire")->click();
    EXPECT_EQ(s->emptyState(), nullptr);
    s->chip("Tous")->click();
    (ownConnection ? fresh.read(driftDbProvider)->db() : scope.read(driftDbProvider)->db())
        .execute("UPDATE clients SET nom = ? WHERE id = ?", {ownConnection ? "Durandal" : "Duroc", durand.id});
    ASSERT_TRUE(waitFor([&] { return !s->isReadingAll(); }, 60000));
    EXPECT_EQ(titles(*s), (QStringList{"Martin", "Maître Petit", ownConnection ? "Durandal" : "Duroc"}));
    // Every client read aside follows the writes.
    fresh.read(driftDbProvider)->db().execute("UPDATE clients SET ville = 'Vannes' WHERE id = ?", {durand.id});
    EXPECT_TRUE(waitFor([&] { return s->model()->tile(2).subtitle.contains("Vannes"); }));
  }
}

// A first visit counts the properties of its first rows' clients alone and every other
// count aside, then follows the writes from there; a property written meanwhile is counted.
TEST_F(ClientsScreenTest, AFirstVisitCountsTheFirstRowsPropertiesAndTheOthersAside) {
  const Client durand = add("Particulier", "Durand");
  const Client martin = add("Particulier", "Martin");
  addBien(durand.id);
  addBien(martin.id);
  addBien(martin.id);
  const auto subtitles = [](const ClientsScreen& s) {
    QStringList out;
    for (int i = 0; i < s.model()->rowCount(); ++i) out << s.model()->tile(i).subtitle;
    return out;
  };
  const auto counted = [](int n) { return QString("Particulier · %1 bien%2").arg(n).arg(n > 1 ? "s" : ""); };
  int durandBiens = 1;
  for (const bool writtenMeanwhile : {false, true}) {
    SCOPED_TRACE(writtenMeanwhile ? "a property written meanwhile" : "nothing written meanwhile");
    ProviderScope fresh;
    fresh.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    const int before = ClientsScreen::firstRows();
    ClientsScreen::setFirstRows(1);
    std::unique_ptr<ClientsScreen> s;
    {
      HeldPool held(backgroundPool());
      s = std::make_unique<ClientsScreen>(fresh);
      ClientsScreen::setFirstRows(before);
      EXPECT_TRUE(s->isReadingAll());
      EXPECT_FALSE(fresh.has(biensCountByClientProvider.name)) << "every property read here";
      EXPECT_EQ(subtitles(*s), QStringList{counted(2)});
      if (writtenMeanwhile) {
        addBien(durand.id);
        ++durandBiens;
      }
    }
    s->resize(800, 600);
    s->show();
    ASSERT_TRUE(waitFor([&] { return !s->isReadingAll(); }, 60000));
    EXPECT_EQ(subtitles(*s), (QStringList{counted(2), counted(durandBiens)}));
    BiensCompanion b;
    b.clientId = durand.id;
    b.adresseRue = QString("rue Basse");
    fresh.read(biensRepositoryProvider)->create(b);
    ++durandBiens;
    EXPECT_TRUE(waitFor([&] { return subtitles(*s).value(1) == counted(durandBiens); }))
        << subtitles(*s).join(" | ").toStdString();
  }
}

// A write made elsewhere (a restore, an import) names no row: the clients, the ids the
// search keeps and the property counts are read again on a worker, nothing of them
// through the window's connection, and the list shows what was written, whether it was
// shown or hidden meanwhile.
TEST_F(ClientsScreenTest, AWriteMadeElsewhereIsReadAgainOffTheWindowThread) {
  const Client durand = add("Particulier", "Durand", "Lyon");
  add("Particulier", "Petit");
  auto s = open();
  ASSERT_TRUE(waitFor([&] { return !s->isReadingAll(); }));
  SqliteDb& window = scope.read(driftDbProvider)->db();
  int biens = 0;
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden meanwhile" : "shown");
    const QString name = hidden ? "Martin" : "Bernard";
    RowsRead reads(window, {"clients", "biens"});
    if (hidden) s->hide();
    {
      SqliteDb other(window.path());
      other.execute("UPDATE clients SET nom = ? WHERE id = ?", {name, durand.id});
      other.execute("INSERT INTO biens (id, updated_at, client_id) VALUES (?, '2026-01-01T08:00:00', ?)",
                    {QString("b%1").arg(++biens), durand.id});
    }
    window.noteWrittenElsewhere();
    QCoreApplication::processEvents();
    if (hidden) s->show();
    const QString subtitle = QString("Particulier · Lyon · %1").arg(biens == 1 ? "1 bien" : "2 biens");
    ASSERT_TRUE(waitFor([&] {
      const QStringList shown = titles(*s);
      const int row = int(shown.indexOf(name));
      return row >= 0 && s->model()->tile(row).subtitle == subtitle && !shown.contains("Durand");
    }));
    EXPECT_EQ(reads.take().toStdString(), "");
  }
}

TEST_F(ClientsScreenTest, CardsChipsAndEmptyStates) {
  auto empty = open();
  ASSERT_NE(empty->emptyState(), nullptr);
  EXPECT_EQ(static_cast<EmptyState*>(empty->emptyState())->title(), "Aucun client");
  EXPECT_EQ(static_cast<EmptyState*>(empty->emptyState())->message(), "Appuyez sur + pour créer votre premier client.");
  empty.reset();

  const Client syndic = add("Syndic", "Régie", "Lyon");
  addBien(syndic.id);
  add("Agence immobilière", "Foch");
  add("Agence", "Ancienne");
  QCoreApplication::processEvents();  // the live lists catch up
  auto screen = open();
  EXPECT_EQ(screen->model()->rowCount(), 3);
  const ListTile tile = screen->model()->tile(2);
  EXPECT_EQ(tile.title, "Régie");
  EXPECT_EQ(tile.subtitle, "Syndic · Lyon · 1 bien");
  EXPECT_EQ(tile.badge, "Actif");
  EXPECT_EQ(tile.icon, "groups");
  EXPECT_TRUE(tile.chevron);
  EXPECT_TRUE(screen->chip("Tous")->isChecked());

  screen->chip("Agence immobilière")->click();
  EXPECT_EQ(titles(*screen), QStringList{"Foch"});
  EXPECT_TRUE(screen->chip("Agence immobilière")->isChecked());
  EXPECT_FALSE(screen->chip("Tous")->isChecked());
  screen->chip("Notaire")->click();
  ASSERT_NE(screen->emptyState(), nullptr);
  EXPECT_EQ(static_cast<EmptyState*>(screen->emptyState())->title(), "Aucun client");
  screen->chip("Tous")->click();
  typeText(screen->searchField(), "zz");
  ASSERT_NE(screen->emptyState(), nullptr);
  EXPECT_EQ(static_cast<EmptyState*>(screen->emptyState())->title(), "Aucun résultat");
}

TEST_F(ClientsScreenTest, StatusColoursFollowASwitchToDark) {
  LightThemeScope lightTheme;
  add("Particulier", "Durand");
  QCoreApplication::processEvents();
  auto screen = open();
  const QColor light = appTheme().semantic.success;
  EXPECT_EQ(screen->model()->tile(0).badgeColor, light);
  AppThemeController::instance().apply(Brightness::Dark);
  ASSERT_NE(appTheme().semantic.success, light);
  EXPECT_EQ(screen->model()->tile(0).badgeColor, appTheme().semantic.success);
  EXPECT_TRUE(screen->newButton()->property("pillLook").toString().contains(appTheme().scheme.primary.name()));
}

// Every status the form offers has its badge colour, accented ones included.
TEST_F(ClientsScreenTest, EachStatusHasItsBadgeColour) {
  LightThemeScope lightTheme;
  const struct {
    const char* statut;
    QColor (*colour)();
  } cases[] = {
      {"Actif", [] { return appTheme().semantic.success; }},
      {"Archivé", [] { return appTheme().semantic.danger; }},
      {"Inactif", [] { return appTheme().scheme.outline; }},
  };
  auto* repository = scope.read(clientsRepositoryProvider).get();
  for (const auto& c : cases) {
    ClientsCompanion companion;
    companion.nom = QString::fromUtf8(c.statut);
    companion.statut = QString::fromUtf8(c.statut);
    repository->create(companion);
  }
  QCoreApplication::processEvents();
  auto screen = open();
  ASSERT_EQ(screen->model()->rowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    const ListTile tile = screen->model()->tile(row);
    SCOPED_TRACE(tile.badge.toStdString());
    const auto* match = std::find_if(std::begin(cases), std::end(cases),
                                     [&](const auto& c) { return tile.badge == QString::fromUtf8(c.statut); });
    ASSERT_NE(match, std::end(cases));
    EXPECT_EQ(tile.badgeColor, match->colour());
  }
  ASSERT_NE(appTheme().semantic.danger, appTheme().scheme.outline);
}

TEST_F(ClientsScreenTest, SearchAndFilterSurviveLeavingTheScreen) {
  add("Particulier", "Durand", "Lyon");
  add("Notaire", "Martin", "Lyon");
  add("Particulier", "Petit", "Brest");
  {
    auto screen = open();
    typeText(screen->searchField(), "lyon");
    screen->chip("Particulier")->click();
    EXPECT_EQ(titles(*screen), QStringList{"Durand"});
  }
  auto again = open();
  EXPECT_EQ(again->searchField()->text(), "lyon");
  EXPECT_TRUE(again->chip("Particulier")->isChecked());
  EXPECT_EQ(titles(*again), QStringList{"Durand"});
}

TEST_F(ClientsScreenTest, ListFollowsTheTableAndOpensAClient) {
  auto screen = open();
  const Client c = add("Particulier", "Nouveau");
  QCoreApplication::processEvents();
  ASSERT_EQ(screen->model()->rowCount(), 1);
  QSignalSpy navigate(screen.get(), &ClientsScreen::navigate);
  QListView* list = screen->list();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(screen->model()->index(0)).center());
  ASSERT_EQ(navigate.count(), 1);
  EXPECT_EQ(navigate.at(0).at(0).toString(), "/clients/" + c.id);
  screen->newButton()->click();
  EXPECT_EQ(navigate.at(1).at(0).toString(), "/clients/nouveau");
}

TEST_F(ClientsScreenTest, SyncSheetOnlySaysItIsComing) {
  auto screen = open();
  screen->syncButton()->click();
  auto* sheet = screen->window()->findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(screen->window()), "");
  QPushButton* exporter = nullptr;
  QPushButton* close = nullptr;
  for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
    if (b->text() == "Exporter vers Drive") exporter = b;
    if (b->text() == "Fermer") close = b;
  }
  ASSERT_TRUE(exporter && close);
  exporter->click();
  SnackBar* snack = SnackBar::current(screen.get());
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->message(), "Connexion Google Drive en cours de portage — arrive avec le Tableau de bord.");
  EXPECT_EQ(snack->durationMs(), 4000);
  QSignalSpy finished(sheet, &BottomSheet::finished);
  close->click();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(scope.read(clientsRepositoryProvider)->getAll().empty());
}

// The whole way through the router: the list, the new-client form typed into,
// closed, and the new client in the list.
TEST_F(ClientsScreenTest, CreateAClientByTypingAndSeeItInTheList) {
  Router router(scope);
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(1000, 700);
  window->show();
  router.go("/clients");
  auto* list = qobject_cast<ClientsScreen*>(router.currentPage());
  ASSERT_NE(list, nullptr);
  list->newButton()->click();
  EXPECT_EVENTUALLY_TRUE(qobject_cast<ClientEditScreen*>(router.currentPage()) != nullptr);
  auto* form = qobject_cast<ClientEditScreen*>(router.currentPage());
  EXPECT_EQ(router.location(), "/clients/nouveau");
  typeText(form->field(ClientFormModel::Field::Nom), "Lefèvre");
  typeText(form->field(ClientFormModel::Field::Prenom), "Zoé");
  form->saveButton()->click();
  EXPECT_EVENTUALLY_EQ(router.location(), QString("/clients"));
  auto* back = qobject_cast<ClientsScreen*>(router.currentPage());
  ASSERT_NE(back, nullptr);
  EXPECT_EVENTUALLY_EQ(titles(*back), QStringList{"Lefèvre Zoé"});
  EXPECT_EQ(back->model()->tile(0).subtitle, "Particulier · 0 bien");
}

// A stored client's edit waiting for its delay is written whichever way the form is
// left; a form left untouched writes nothing.
TEST_F(ClientsScreenTest, LeavingAStoredClientByAnyWaySavesWhatIsPending) {
  auto names = [&] {
    QStringList out;
    for (const Client& c : scope.read(clientsRepositoryProvider)->getAll()) out << c.nom;
    out.sort();
    return out.join(", ").toStdString();
  };
  struct Way {
    const char* name;
    std::function<void(Router&, QWidget& window, ClientEditScreen& form)> leave;
  } ways[] = {
      {"Arrière", [](Router&, QWidget&, ClientEditScreen& f) { f.backButton()->click(); }},
      {"Missions", [](Router& r, QWidget&, ClientEditScreen&) { r.go("/missions"); }},
      {"Tableau", [](Router& r, QWidget&, ClientEditScreen&) { r.go("/dashboard"); }},
      {"Fenêtre", [](Router&, QWidget& w, ClientEditScreen&) { w.close(); }},
  };
  QStringList expected;
  for (const Way& way : ways) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(way.name) + (typed ? " (typed)" : " (untouched)"));
      const QString before = QStringLiteral("Avant ") + way.name + (typed ? " 1" : " 0");
      const Client stored = add("Particulier", before);
      Router router(scope);
      std::unique_ptr<QWidget> window(router.widget());
      window->show();
      router.go("/clients/" + stored.id + "/modifier");
      auto* form = qobject_cast<ClientEditScreen*>(router.currentPage());
      ASSERT_NE(form, nullptr);
      if (typed) {
        form->field(ClientFormModel::Field::Nom)->clear();
        typeText(form->field(ClientFormModel::Field::Nom), way.name);
      }
      way.leave(router, *window, *form);
      QCoreApplication::processEvents();
      expected << (typed ? QString(way.name) : before);
      expected.sort();
      EXPECT_EQ(names(), expected.join(", ").toStdString());
    }
  }
}

// A new client whose creation the database refuses: its button says why and keeps the
// form as typed; once the database takes it, the same button makes it and closes.
TEST_F(ClientsScreenTest, AFailedSaveKeepsTheFormOpen) {
  OnNewForm app(scope);
  Router& router = app.router;
  ClientEditScreen* form = app.form;
  ASSERT_NE(form, nullptr);
  scope.read(driftDbProvider)
      ->db()
      .execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON clients BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  typeText(form->field(ClientFormModel::Field::Nom), "Roux");
  form->saveButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(router.location(), "/clients/nouveau");
  EXPECT_EQ(router.currentPage(), form);
  ASSERT_NE(SnackBar::current(form), nullptr);
  EXPECT_EQ(SnackBar::current(form)->message(), "Enregistrement impossible : disque plein");
  EXPECT_EQ(form->field(ClientFormModel::Field::Nom)->text(), "Roux");
  scope.read(driftDbProvider)->db().execute("DROP TRIGGER refuse");
  form->saveButton()->click();
  EXPECT_EVENTUALLY_EQ(router.location(), QString("/clients"));
  ASSERT_EQ(scope.read(clientsRepositoryProvider)->getAll().size(), 1u);
  EXPECT_EQ(scope.read(clientsRepositoryProvider)->getAll()[0].nom, "Roux");
}

}  // namespace
