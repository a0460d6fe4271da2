/*
 * Runs the client page against a real database file and checks what it shows, what its clicks open
 * and what its deletions and imports write. The path is the same throughout: rows are stored
 * through the repositories or by raw SQL, the screen is built on the same provider scope, and the
 * result is read back both from the widgets and from the database. Since both sides share one
 * DriftDb, a write made by a test after the page is open can reach it as a live change. Platform
 * services are replaced by recording or fake ones, so a test can see the address that would be
 * opened and choose the file that would be picked.
 */
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "features/biens/biens_repository.h"
#include "features/clients/client_detail_screen.h"
#include "features/clients/clients_repository.h"
#include "features/clients/import_message_dialog.h"
#include "features/clients/import_sheet.h"
#include "platform/file_picker.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/clickable_card.h"
#include "shared/snack_bar.h"
#include "shared/stat_card.h"
#include "shared/status_badge.h"
#include "support/main_db_fixture.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

// Holds one database, one provider scope and one recording launcher per test. The screens are
// locals of the tests, so they go before the scope they were built on.
class ClientDetailScreenTest : public ::testing::Test {
 protected:
  // The override has to be in place before the first read of a repository or of the database,
  // otherwise that read would not be on this test's file.
  void SetUp() override {
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    Platform::setUrlLauncher(launcher);
  }
  Client addClient(ClientsCompanion c) { return scope.read(clientsRepositoryProvider)->create(c); }
  // Stores one property and returns its id; an omitted niveau leaves the floor empty, which
  // matters to tests that search by floor.
  QString addBien(const QString& clientId, const QString& rue, const QString& niveau = {}) {
    BiensCompanion b;
    b.clientId = clientId;
    b.adresseRue = rue;
    b.niveau = niveau;
    return scope.read(biensRepositoryProvider)->create(b).id;
  }
  // Gives the properties distinct streets, "rue 0" up to "rue count-1", so that no two lines of
  // one client are alike.
  Client clientWithBiens(const QString& nom, int count) {
    ClientsCompanion c;
    c.nom = nom;
    const Client client = addClient(c);
    for (int i = 0; i < count; ++i) addBien(client.id, QString("rue %1").arg(i));
    return client;
  }
  // The page is shown as well as built, because a hidden page puts off following the database.
  // Rows stored before this call are there at once; later ones arrive as changes.
  std::unique_ptr<ClientDetailScreen> open(const QString& id) {
    auto s = std::make_unique<ClientDetailScreen>(scope, id);
    s->resize(900, 800);
    s->show();
    return s;
  }
  // Looks the lines up afresh at each call. Call it again after a change rather than keeping the
  // pointers, since a deleted line's widget may be gone.
  static QList<ClickableCard*> rows(const ClientDetailScreen& s) {
    return s.biensList()->findChildren<ClickableCard*>("bienRow");
  }
  // Gives an empty string both when there is no such label and when its text is empty, so a test
  // can compare with "" to say that nothing is announced.
  static QString hiddenLine(const ClientDetailScreen& s) {
    auto* l = s.biensList()->findChild<QLabel*>("hiddenBiens");
    return l ? l->text() : QString();
  }
  // Flattens each counter to "label=value", for example "Biens=12", so that one list comparison
  // covers the labels, the values and their order.
  static QStringList stats(const ClientDetailScreen& s) {
    QStringList out;
    for (StatCard* c : s.findChildren<StatCard*>()) out << c->label() + "=" + c->value();
    return out;
  }
  // Accepts the open confirmation and lets queued work run. The ASSERT leaves only this helper
  // when the dialog is missing: the calling test goes on and fails at its own checks.
  void confirm(QWidget* screen) {
    auto* dialog = screen->findChild<QDialog*>("confirmDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("confirmButton")->click();
    QCoreApplication::processEvents();
  }

  // Declared first and so destroyed last: the database file outlives the scope that has it open.
  MainDbFixture main;
  ProviderScope scope;
  // Shared with Platform, which gets it in SetUp; the test keeps its own pointer to read the
  // opened addresses and to change the answer.
  std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
};

TEST_F(ClientDetailScreenTest, ContactsOpenCallMailAndMap) {
  ClientsCompanion c;
  c.typeClient = QString("Professionnel");
  c.raisonSociale = QString("Cabinet Étoile");
  c.siret = QString("12345678900021");
  // The main number is deliberately the second one, so showing the first phone of the list would
  // fail: "04 78" is expected, not "06 12".
  c.telephones = QString(R"([{"type":"mobile","valeur":"06 12","principal":false},{"type":"fixe","valeur":"04 78","principal":true}])");
  c.emails = QString(R"([{"type":"autre","valeur":"a+b@exemple.fr","principal":false}])");
  c.adresseFacturationNumero = QString("12");
  c.adresseFacturationRue = QString("rue de l'Église");
  c.codePostal = QString("69003");
  c.ville = QString("Lyon");
  c.notes = QString("Code 12B");
  const Client client = addClient(c);
  auto screen = open(client.id);
  EXPECT_EQ(screen->title(), "Cabinet Étoile");
  QStringList texts;
  for (QLabel* l : screen->contactsCard()->findChildren<QLabel*>())
    if (!l->text().isEmpty()) texts << l->text();
  // One phone, one address, the postal address on one line, then the notes. The exact list also
  // proves that the other phone, "06 12", is left out.
  EXPECT_EQ(texts, (QStringList{"04 78", "a+b@exemple.fr", "12 rue de l'Église, 69003 Lyon", "Code 12B"}));
  const auto links = screen->contactsCard()->findChildren<ClickableCard*>("contactLink");
  // Three links for four texts: the notes are plain text. The size is asserted because the indexes
  // below depend on it.
  ASSERT_EQ(links.size(), 3);
  for (ClickableCard* link : links) QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_EQ(launcher->opened.size(), 3);
  // The fully encoded form is compared so that the space shows as %20; a prettier form of the URL
  // could hide a missing encoding.
  EXPECT_EQ(launcher->opened[0].toString(QUrl::FullyEncoded), "tel:04%2078");
  EXPECT_EQ(launcher->opened[1].toString(QUrl::FullyEncoded), "mailto:a+b@exemple.fr");
  // The map address is checked in two parts, the page and the decoded q value, so the test does
  // not depend on how accents and the apostrophe are escaped.
  const QUrl map = launcher->opened[2];
  EXPECT_EQ(map.scheme() + "://" + map.host() + map.path(), "https://www.google.com/maps");
  EXPECT_EQ(QUrlQuery(map).queryItemValue("q", QUrl::FullyDecoded), "12 rue de l'Église, 69003 Lyon");
  EXPECT_EQ(SnackBar::current(screen.get()), nullptr);
  // From here the launcher reports that nothing took the link, and the same click that was silent
  // before must now tell the user.
  launcher->handled = false;
  QTest::mouseClick(links[0], Qt::LeftButton);
  ASSERT_NE(SnackBar::current(screen.get()), nullptr);
  EXPECT_EQ(SnackBar::current(screen.get())->message(),
            "Impossible d'ouvrir le lien : aucune application ne le prend en charge.");
  QStringList labels;
  for (QLabel* l : screen->findChild<QWidget*>("identityCard")->findChildren<QLabel*>()) labels << l->text();
  // On a string list, contains matches a whole entry, so the caption and the number must stand
  // together in one label.
  EXPECT_TRUE(labels.contains("SIRET : 12345678900021"));
  EXPECT_TRUE(labels.contains("C"));
}

// A client with nothing but a name: no contact link, no search field and no buildings button are
// made, and the list says so in words instead of staying blank.
TEST_F(ClientDetailScreenTest, EmptyContactCardAndNoProperty) {
  ClientsCompanion c;
  c.nom = QString("Sans");
  const Client client = addClient(c);
  auto screen = open(client.id);
  EXPECT_TRUE(screen->contactsCard()->findChildren<ClickableCard*>().isEmpty());
  EXPECT_EQ(screen->biensSearch(), nullptr);
  EXPECT_EQ(screen->findChild<QPushButton*>("batimentsView"), nullptr);
  QStringList texts;
  for (QLabel* l : screen->biensList()->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Aucun bien enregistré"));
  EXPECT_EQ(stats(*screen), (QStringList{"Biens=0", "Missions=0"}));
}

TEST_F(ClientDetailScreenTest, PropertyListIsCappedAndSearched) {
  ClientsCompanion c;
  c.nom = QString("Bailleur");
  const Client client = addClient(c);
  // Twelve properties, two more than the list shows without a search; the fourth alone has the
  // floor "RDC", so that a search can single it out.
  for (int i = 0; i < 12; ++i) addBien(client.id, QString("rue %1").arg(i), i == 3 ? "RDC" : "2");
  // Missions are inserted by SQL because the page only counts them here; 'x' is enough for
  // updated_at.
  scope.read(driftDbProvider)->db().execute(
      "INSERT INTO missions (id, client_id, reference, updated_at) VALUES ('m1', ?, 'R', 'x')", {client.id});
  auto screen = open(client.id);
  EXPECT_EQ(stats(*screen), (QStringList{"Biens=12", "Missions=1"}));
  EXPECT_EQ(rows(*screen).size(), 10);
  EXPECT_EQ(hiddenLine(*screen), "2 bien(s) supplémentaire(s) — utilisez la recherche pour les trouver.");
  // Lower case against the stored "RDC": the search ignores case. With one match nothing is held
  // back, so the line about hidden properties must go too.
  typeText(screen->biensSearch(), "rdc");
  EXPECT_EQ(rows(*screen).size(), 1);
  EXPECT_EQ(hiddenLine(*screen), "");
  EXPECT_EQ(stats(*screen), (QStringList{"Biens=12", "Missions=1"}));  // counts ignore the search

  // The page does not change screen itself: it emits navigate with a route, which the spy records.
  QSignalSpy navigate(screen.get(), &ClientDetailScreen::navigate);
  QTest::mouseClick(rows(*screen)[0], Qt::LeftButton);
  ASSERT_EQ(navigate.count(), 1);
  // The expected route is built from the id that the line itself carries, so the test does not
  // rely on which property the search left.
  EXPECT_EQ(navigate.at(0).at(0).toString(), "/biens/" + rows(*screen)[0]->property("bienId").toString() + "/modifier");
}

// Deletion marks rows through deleted_at rather than removing them, so the counts below look at
// that column. The client and its three properties get the mark, while its mission stays live.
TEST_F(ClientDetailScreenTest, DeletingTheClientDeletesItsPropertiesOnly) {
  const Client client = clientWithBiens("Partant", 3);
  auto& db = scope.read(driftDbProvider)->db();
  db.execute("INSERT INTO missions (id, client_id, reference, updated_at) VALUES ('m1', ?, 'R', 'x')", {client.id});
  auto screen = open(client.id);
  QSignalSpy navigate(screen.get(), &ClientDetailScreen::navigate);

  screen->deleteAction()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Supprimer ce client ?");
  // The variant property is what sets the button apart as destructive, so it is checked rather
  // than a colour.
  EXPECT_EQ(dialog->findChild<QPushButton*>("confirmButton")->property("variant").toString(), "danger");
  confirm(screen.get());
  EXPECT_EQ(db.scalar("SELECT count(*) FROM biens WHERE deleted_at IS NOT NULL").toInt(), 3);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM clients WHERE deleted_at IS NOT NULL").toInt(), 1);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM missions WHERE deleted_at IS NULL").toInt(), 1);
  // Leaving the page may come after the confirmation has been handled, hence the wait; the
  // database checks above need none.
  EXPECT_EVENTUALLY_EQ(navigate.count(), 1);
  EXPECT_EQ(navigate.at(0).at(0).toString(), "/clients");
}

// A write refused halfway through the deletion leaves the client and every
// property as they were, says why, and stays on the page.
TEST_F(ClientDetailScreenTest, AFailedDeletionLeavesTheClientAndItsProperties) {
  const Client client = clientWithBiens("Tenace", 3);
  auto& db = scope.read(driftDbProvider)->db();
  // The second property's write fails, after the first one was marked.
  db.execute("CREATE TEMP TABLE marked (n INTEGER)");
  // Each refused or accepted update first adds a row to marked. The first property brings the
  // count to 1 and passes, the second brings it to 2 and aborts. A temporary trigger exists on its
  // own connection alone, so it must be created on the DriftDb that the page uses.
  db.execute(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF deleted_at ON biens BEGIN "
      "INSERT INTO marked VALUES (1); "
      "SELECT CASE WHEN (SELECT count(*) FROM marked) > 1 THEN RAISE(ABORT, 'disque plein') END; END");
  auto screen = open(client.id);
  QSignalSpy navigate(screen.get(), &ClientDetailScreen::navigate);
  screen->deleteAction()->click();
  confirm(screen.get());
  // ABORT by itself undoes just the statement that raised it. Three live properties therefore also
  // show that no mark from an earlier statement was kept.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM biens WHERE deleted_at IS NULL").toInt(), 3);
  EXPECT_FALSE(scope.read(clientsRepositoryProvider)->byId(client.id)->deletedAt.has_value());
  SnackBar* snack = SnackBar::current(screen.get());
  ASSERT_NE(snack, nullptr);
  EXPECT_TRUE(snack->message().startsWith("Suppression impossible : ")) << snack->message().toStdString();
  EXPECT_TRUE(snack->message().contains("disque plein"));
  // A navigation that was queued would arrive here, so the zero below means that none was on its
  // way.
  QCoreApplication::processEvents();
  EXPECT_EQ(navigate.count(), 0);
  EXPECT_EQ(rows(*screen).size(), 3);
}

TEST_F(ClientDetailScreenTest, DeletingOnePropertyAsksFirst) {
  ClientsCompanion c;
  c.nom = QString("Garde");
  const Client client = addClient(c);
  addBien(client.id, "rue A");
  addBien(client.id, "rue B");
  auto screen = open(client.id);
  // The first tool button inside a line is its delete button. It must be looked up within the
  // line, as the other line has one too.
  auto* del = rows(*screen)[0]->findChild<QToolButton*>();
  del->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Supprimer ce bien ?");
  // Refusing must leave both properties stored, which the count after the events have run
  // confirms.
  dialog->reject();  // "Annuler"
  QCoreApplication::processEvents();
  EXPECT_EQ(scope.read(biensRepositoryProvider)->getAll(client.id).size(), 2u);
  // The line and its button are looked up again instead of reusing del, which may no longer exist
  // if the list was made again.
  rows(*screen)[0]->findChild<QToolButton*>()->click();
  confirm(screen.get());
  QCoreApplication::processEvents();  // the list refreshes by itself
  EXPECT_EQ(rows(*screen).size(), 1);
  EXPECT_EQ(scope.read(biensRepositoryProvider)->getAll(client.id).size(), 1u);
  // Deleting a property must not spread upwards to the client that owns it.
  EXPECT_FALSE(scope.read(clientsRepositoryProvider)->byId(client.id)->deletedAt.has_value());
}

// "Excel" opens the estate import for this client; what it writes shows up in
// the list and the counters without reopening the page.
TEST_F(ClientDetailScreenTest, EstateImportFillsTheListByItself) {
  ClientsCompanion c;
  c.nom = QString("Office HLM");
  const Client client = addClient(c);
  const QString path = main.docs.outside() + "/patrimoine.json";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"type":"tarvelinko_patrimoine","biens":[
    {"adresse_rue":"rue des Lilas","ville":"Lyon","numero_lot":"A1"},
    {"adresse_rue":"rue Haute","ville":"Lyon","numero_lot":"A2"}]})");
  // Closing flushes the buffered text to disk; the import opens the file by its path and would
  // otherwise find it incomplete.
  file.close();
  // The fake picker answers with this path at once, standing in for the system dialog. It is set
  // before the click that asks for a file.
  auto picker = std::make_shared<FakeFilePicker>();
  picker->path = path;
  Platform::setFilePicker(picker);
  auto screen = open(client.id);
  EXPECT_EQ(stats(*screen), (QStringList{"Biens=0", "Missions=0"}));

  QTest::mouseClick(screen->findChild<QPushButton*>("importBiens"), Qt::LeftButton);
  // Searched from the window rather than from the page, as the sheet and the dialog after it need
  // not be children of the page.
  auto* sheet = screen->window()->findChild<ImportSheet*>("importBiensSheet");
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
  auto* confirmDialog = screen->window()->findChild<ImportMessageDialog*>("importConfirmDialog");
  ASSERT_NE(confirmDialog, nullptr);
  QTest::mouseClick(confirmDialog->acceptButton(), Qt::LeftButton);
  // The import's rows reach the list by the change notification, so the list is waited for; the
  // counters and the repository are then read directly.
  EXPECT_EVENTUALLY_EQ(rows(*screen).size(), 2);
  EXPECT_EQ(stats(*screen), (QStringList{"Biens=2", "Missions=0"}));
  EXPECT_EQ(scope.read(biensRepositoryProvider)->getAll(client.id).size(), 2u);
}

// The sheet follows its own rows in place: writes of other clients, their properties
// or their missions change nothing; its own property or mission sets the counts and
// lines, the identity card and the search field staying; hidden, it waits.
TEST_F(ClientDetailScreenTest, FollowsItsOwnRowsInPlace) {
  const Client client = clientWithBiens("Durand", 2);
  const Client other = clientWithBiens("Autre", 1);
  auto screen = open(client.id);
  // The rebuild count and the two widget pointers are the baseline: a page that made itself anew
  // would show the right texts yet fail against them.
  const int rebuilds = screen->rebuilds();
  QWidget* identity = screen->findChild<QWidget*>("identityCard");
  QLineEdit* search = screen->biensSearch();
  auto& db = scope.read(driftDbProvider)->db();
  db.execute("UPDATE clients SET nom = 'Autre2' WHERE id = ?", {other.id});
  addBien(other.id, "rue ailleurs");
  db.execute("INSERT INTO missions (id, client_id, reference, statut, updated_at) VALUES ('mo', ?, 'R', 'Brouillon', 'x')",
             {other.id});
  // Gives notifications time to arrive, so that an unwanted refresh would have happened before the
  // checks.
  QTest::qWait(5);
  EXPECT_EQ(screen->rebuilds(), rebuilds);
  EXPECT_EQ(stats(*screen), (QStringList{"Biens=2", "Missions=0"}));

  addBien(client.id, "rue nouvelle");
  db.execute("INSERT INTO missions (id, client_id, reference, statut, updated_at) VALUES ('m1', ?, 'R', 'Brouillon', 'x')",
             {client.id});
  EXPECT_EVENTUALLY_EQ(stats(*screen), (QStringList{"Biens=3", "Missions=1"}));
  EXPECT_EQ(rows(*screen).size(), 3);
  EXPECT_EQ(screen->rebuilds(), rebuilds);
  EXPECT_EQ(screen->findChild<QWidget*>("identityCard"), identity);
  EXPECT_EQ(screen->biensSearch(), search);

  // While hidden the page keeps its three lines although a fourth property is stored. Showing it
  // must catch up at once, so the check after show() does not wait.
  screen->hide();
  addBien(client.id, "rue cachée");
  QTest::qWait(5);
  EXPECT_EQ(rows(*screen).size(), 3);
  screen->show();
  EXPECT_EQ(rows(*screen).size(), 4);
  EXPECT_EQ(screen->rebuilds(), rebuilds);

  // Its own row: the texts it gives are set where they stand.
  QWidget* bienRow = rows(*screen).value(0);
  // Written by SQL, past the repository, so the page has to notice the change in the database
  // itself.
  db.execute("UPDATE clients SET nom = 'Lefort', statut = 'Inactif' WHERE id = ?", {client.id});
  // The comparison ignores case, so the test does not fix how the page capitalises a name.
  EXPECT_EVENTUALLY_TRUE(screen->findChild<QLabel*>("clientName")->text().contains("Lefort", Qt::CaseInsensitive));
  EXPECT_TRUE(screen->title().contains("Lefort", Qt::CaseInsensitive));
  EXPECT_EQ(screen->findChild<StatusBadge*>("clientStatut")->label(), "Inactif");
  EXPECT_EQ(screen->rebuilds(), rebuilds);
  EXPECT_EQ(screen->findChild<QWidget*>("identityCard"), identity);
  EXPECT_EQ(screen->biensSearch(), search);
  EXPECT_EQ(rows(*screen).value(0), bienRow) << "the property lines stay";
}

TEST_F(ClientDetailScreenTest, UnknownClient) {
  // No row has this id. The page must still open: the body is then the message label itself, the
  // title is empty and the delete action is hidden.
  auto screen = open("absent");
  EXPECT_EQ(screen->title(), "");
  auto* label = qobject_cast<QLabel*>(screen->body());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Client introuvable");
  EXPECT_FALSE(screen->deleteAction()->isVisible());
}

}  // namespace
