#include <QDialog>
#include <QLabel>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

#include "shared/navigation/router.h"
#include "../rapports/fake_converters.h"
#include "features/dpeic/dpeic_inventaire_screen.h"
#include "features/dpeic/dpeic_pdf_report.h"
#include "features/dpeic/dpeic_plan_logements.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_validation_screen.h"
#include "features/termites/termites_providers.h"
#include "platform/file_sharer.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/edit_session.h"
#include "shared/snack_bar.h"
#include "shared/zip_reader.h"
#include "shared/info_banner.h"
#include "shared/section_header.h"
#include "support/dossier_screen_fixture.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"

namespace {

using CouvertureLigne = DpeicValidationScreen::Ligne;

// How often the dossier told its pages of writes.
struct TickMoves {
  explicit TickMoves(SqliteDb* dossier) {
    QObject::connect(dossier, &SqliteDb::changed, &context, [this](const TableChanges&) { ++moves; });
  }
  QObject context;
  int moves = 0;
};

TEST(DpeicValidationLignesTest, CoverageRowsInOrder) {
  DpeicCouverture c;
  c.typologies = {{"T2", "T3"}, {"T2"}};
  c.planchersBas = {{"terre-plein", "cave-voutee"}, {}};
  c.planchersHauts = {{"combles-perdus"}, {"combles-perdus"}};
  c.quotaQuantitatif = 4;
  c.nbSelectionnes = 3;
  c.rdcCouvert = true;
  EXPECT_EQ(DpeicValidationScreen::lignes(c),
            (QList<CouvertureLigne>{{"Typologies (1/2)", "Manque : T3", false, false},
                          {"Planchers bas (0/2)", "Manque : Terre-plein, cave-voutee", false, false},
                          {"Planchers hauts / toitures (1/1)", "", true, false},
                          {"Quantitatif (3/4)", "Stratégie : 1 RDC + 1 inter + 1 dernier", false, false},
                          {"RDC visité (recommandé)", "", true, true},
                          {"Dernier étage visité (recommandé)", "", false, true}}));
  c.interRequis = true;
  c.interCouvert = true;
  EXPECT_EQ(DpeicValidationScreen::lignes(c)[3], (CouvertureLigne{"Étage intermédiaire", "", true, false}));
}

class DpeicValidationScreenTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  DpeicRepository& repo() { return *scope.read(dpeicRepoProvider, QString("m1")); }
  QString logement(int i, const QString& typologie, const QString& etage) {
    return repo().insert(DpeicRepository::kLogements, {{"numero_lot", QString::number(i)}, {"etage", etage},
                                                       {"typologie", typologie}, {"surface", 40 + i}, {"ordre", i}});
  }
  static QStringList rowTitles(QWidget* screen) {
    QStringList out;
    for (auto* row : screen->findChildren<QWidget*>("couvertureRow"))
      out << row->findChild<QLabel*>("titre")->text() + (row->property("satisfaite").toBool() ? " ok" : " non");
    return out;
  }
  static DpeicPlanLogements* list(QWidget* screen) { return screen->findChild<DpeicPlanLogements*>("logementsList"); }
  // The dwelling's line as the list shows it.
  static DpeicPlanLigne ligne(QWidget* screen, const QString& id) {
    for (const DpeicPlanLigne& l : list(screen)->lignes()->lines())
      if (l.id == id) return l;
    return {};
  }
  static QList<DpeicPlanLigne> lignes(QWidget* screen) { return list(screen)->lignes()->lines(); }
  // A tap on the dwelling's box, where the list draws it.
  static void tap(QWidget* screen, const QString& id) {
    DpeicPlanLogements* l = list(screen);
    const QRect box = l->boxRect(id);
    ASSERT_FALSE(box.isEmpty()) << id.toStdString();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  }
  int aVisiter(const QString& id) { return repo().byId(DpeicRepository::kLogements, id)->value("a_visiter").toInt(); }
};

// What the list's model told its view: the lines changed, and the lines added, removed or
// moved (never reset).
struct LineMoves {
  explicit LineMoves(QAbstractItemModel* model) {
    QObject::connect(model, &QAbstractItemModel::dataChanged, &context, [this](const QModelIndex& a, const QModelIndex& b) {
      for (int row = a.row(); row <= b.row(); ++row) changed << row;
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &context, [this](const QModelIndex&, int a, int b) { added += b - a + 1; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context, [this](const QModelIndex&, int a, int b) { removed += b - a + 1; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &context, [this] { ++moved; });
    QObject::connect(model, &QAbstractItemModel::modelReset, &context, [this] { ++resets; });
  }
  QString take() {
    QStringList out;
    for (const int row : std::exchange(changed, {})) out << QString::number(row);
    const QString text = QString("changed [%1] added %2 removed %3 moved %4 reset %5")
                             .arg(out.join(','))
                             .arg(std::exchange(added, 0))
                             .arg(std::exchange(removed, 0))
                             .arg(std::exchange(moved, 0))
                             .arg(std::exchange(resets, 0));
    return text;
  }
  QObject context;
  QList<int> changed;
  int added = 0, removed = 0, moved = 0, resets = 0;
};

TEST_F(DpeicValidationScreenTest, NothingSelectedInTwentyFiveDwellings) {
  QStringList ids;
  for (int i = 0; i < 25; ++i) ids << logement(i, i % 2 ? "T2" : "T3", QString::number(i / 5));
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  EXPECT_EQ(screen->title(), "Plan de visite (BETA)");
  EXPECT_EQ(screen->findChild<InfoBanner*>("conformiteBanner")->text(), "Quotas obligatoires non couverts");
  const QStringList rows = rowTitles(screen);
  EXPECT_TRUE(rows.contains("Quantitatif (0/0) ok"));
  EXPECT_TRUE(rows.contains("Typologies (0/2) non"));
  EXPECT_EQ(screen->findChild<SectionHeader*>("logementsHeader")->title(), "Logements (25)");
  EXPECT_FALSE(screen->findChild<QPushButton*>("demarrerButton")->isEnabled());

  // The list is as tall as its lines: it never scrolls itself (the page does), and its
  // last line ends at its bottom.
  DpeicPlanLogements* logements = list(screen);
  EXPECT_EQ(logements->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(logements->visualRect(logements->lignes()->index(24, 0)).bottom(), logements->height() - 1);

  // A tap beside the box, on the dwelling's texts, ticks nothing.
  const QRect box = logements->boxRect(ids[3]);
  // The pointer over a box gives it its hover look; over the texts, none.
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const QPoint inBody = logements->viewport()->mapTo(scroll->widget(), box.center());
  scroll->ensureVisible(inBody.x(), inBody.y(), 0, 60);
  settle();
  const QImage still = logements->viewport()->grab().toImage();
  QTest::mouseMove(logements->viewport(), box.center());
  settle();
  const QImage hovered = logements->viewport()->grab().toImage();
  EXPECT_NE(hovered.copy(box), still.copy(box));
  QTest::mouseMove(logements->viewport(), box.center() + QPoint(box.width() + 40, 0));
  settle();
  EXPECT_EQ(logements->viewport()->grab().toImage(), still);
  QTest::mouseClick(logements->viewport(), Qt::LeftButton, Qt::NoModifier, box.center() + QPoint(box.width() + 40, 0));
  settle();
  EXPECT_EQ(aVisiter(ids[3]), 0);

  tap(screen, ids[3]);
  settle();
  EXPECT_EQ(aVisiter(ids[3]), 1);
  EXPECT_TRUE(ligne(screen, ids[3]).coche);
  EXPECT_TRUE(screen->findChild<QPushButton*>("demarrerButton")->isEnabled());
  EXPECT_EQ(screen->findChild<QFrame*>("aVisiterCounter")->findChild<QLabel*>("valeur")->text(), "1");
  EXPECT_TRUE(rowTitles(screen).contains("Typologies (1/2) non"));
  tap(screen, ids[3]);
  settle();
  EXPECT_EQ(aVisiter(ids[3]), 0);
  EXPECT_FALSE(ligne(screen, ids[3]).coche);

  // From the keyboard: Space ticks the line the list is on.
  logements->setFocus();
  logements->setCurrentIndex(logements->lignes()->index(logements->lignes()->rowOf(ids[5]), 0));
  QTest::keyClick(logements, Qt::Key_Space);
  settle();
  EXPECT_EQ(aVisiter(ids[5]), 1);
  EXPECT_TRUE(ligne(screen, ids[5]).coche);

  // A refused write says so; the box stays ticked, through a build of the page, and is
  // stored once the dossier takes it, at the next tick; going back meanwhile stays.
  QPointer<DpeicValidationScreen> alive(screen);
  dossierDb().execute("CREATE TEMP TRIGGER plein BEFORE UPDATE ON main.logements_dpeic BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  tap(screen, ids[7]);
  settle();
  ASSERT_NE(SnackBar::current(screen), nullptr);
  EXPECT_EQ(SnackBar::current(screen)->message(), "Enregistrement impossible : disque plein");
  EXPECT_EQ(aVisiter(ids[7]), 0);
  EXPECT_TRUE(ligne(screen, ids[7]).coche);
  screen->rebuild();
  settle();
  EXPECT_TRUE(ligne(screen, ids[7]).coche);
  screen->goBack();
  settle();
  ASSERT_TRUE(alive) << "still refused: the page stays";
  dossierDb().execute("DROP TRIGGER temp.plein");
  tap(screen, ids[5]);
  settle();
  EXPECT_FALSE(screen->edits()->isDirty());
  EXPECT_EQ(aVisiter(ids[7]), 1);
  EXPECT_EQ(aVisiter(ids[5]), 0);
  EXPECT_TRUE(ligne(screen, ids[7]).coche);
  EXPECT_FALSE(ligne(screen, ids[5]).coche);
}

TEST_F(DpeicValidationScreenTest, SuggestedPlanAndResetKeepTheVisited) {
  QStringList ids;
  for (int i = 0; i < 6; ++i) ids << logement(i, i % 2 ? "T2" : "T3", QString::number(i / 2));
  repo().update(DpeicRepository::kLogements, ids[0], {{"visite", 1}});
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  EXPECT_EQ(ligne(screen, ids[0]), (DpeicPlanLigne{ids[0], "Lot 0 · T3  ✓ visité", "Étage 0 · 40 m² · rdc", true, true}));
  // A dwelling visited stays in the plan: a tap on its box changes nothing.
  tap(screen, ids[0]);
  settle();
  EXPECT_TRUE(ligne(screen, ids[0]).coche);
  EXPECT_EQ(repo().byId(DpeicRepository::kLogements, ids[0])->value("visite").toInt(), 1);
  EXPECT_EQ(aVisiter(ids[0]), 0);

  screen->findChild<QPushButton*>("suggererButton")->click();
  ASSERT_TRUE(answer("Suggérer"));
  int selected = 0;
  for (const SqlRow& l : repo().logements()) selected += l.value("a_visiter").toInt();
  EXPECT_GT(selected, 0);
  EXPECT_EQ(screen->findChild<InfoBanner*>("conformiteBanner")->text(),
            "Échantillon conforme aux exigences réglementaires");

  screen->findChild<QPushButton*>("reinitButton")->click();
  ASSERT_TRUE(answer("Réinitialiser"));
  for (const QString& id : ids.mid(1)) EXPECT_FALSE(ligne(screen, id).coche);
  EXPECT_TRUE(ligne(screen, ids[0]).coche);
  EXPECT_EQ(screen->findChild<QFrame*>("visitesCounter")->findChild<QLabel*>("valeur")->text(), "1");
  EXPECT_TRUE(screen->findChild<QPushButton*>("demarrerButton")->isEnabled());
}

TEST_F(DpeicValidationScreenTest, TheInventoryLeadsToThePlan) {
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/dpeic/inventaire");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<DpeicInventaireScreen*>(router.currentPage()) != nullptr; }));
  router.currentPage()->findChild<QPushButton*>("planButton")->click();
  EXPECT_EVENTUALLY_TRUE(qobject_cast<DpeicValidationScreen*>(router.currentPage()) != nullptr);
}

// The plan is made once and follows its data in place: a box ticked here sets the counters
// and rows where they stand, nothing is made again; another page's write is read alone, by
// its rows, without a build: it adds or removes one dwelling row and sets the others
// without writing them back, and the page then shows what a page built anew shows.
TEST_F(DpeicValidationScreenTest, FollowsItsDataInPlace) {
  const QString a = logement(1, "T2", "0");
  const QString b = logement(2, "T3", "1");
  const QString c = logement(3, "T3", "2");
  dossierDb().flushChanges();  // told before the page reads them
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  settle();
  auto counter = [&](const char* name) { return screen->findChild<QFrame*>(name)->findChild<QLabel*>("valeur")->text(); };
  auto couverture = [&](const QString& prefix) -> QWidget* {
    for (auto* row : screen->findChildren<QWidget*>("couvertureRow"))
      if (row->findChild<QLabel*>("titre")->text().startsWith(prefix)) return row;
    return nullptr;
  };
  dossierDb().execute("CREATE TEMP TABLE writes (n INTEGER)");
  dossierDb().execute("CREATE TEMP TRIGGER logement_write AFTER UPDATE ON logements_dpeic BEGIN INSERT INTO writes VALUES (1); END");
  auto writes = [&] { return dossierDb().scalar("SELECT COUNT(*) FROM writes").toInt(); };
  TickMoves tick(&dossierDb());
  DpeicPlanLogements* logements = list(screen);
  LineMoves lines(logements->lignes());
  QWidget* planchers = couverture("Planchers bas");
  QWidget* typologies = couverture("Typologies (0/2)");
  ASSERT_NE(typologies, nullptr);
  QPushButton* demarrer = screen->findChild<QPushButton*>("demarrerButton");
  const int builds = screen->buildCount();
  ASSERT_FALSE(demarrer->isEnabled());
  RowsRead reads(dossierDb(), {"immeubles_dpeic", "logements_dpeic"});

  tap(screen, a);
  settle();
  EXPECT_EQ(reads.take().toStdString(), "logements_dpeic:1") << "the dwelling ticked, read again alone";
  EXPECT_EQ(writes(), 1);
  EXPECT_EQ(tick.moves, 1) << "the other pages are told";
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(lines.take(), "changed [0] added 0 removed 0 moved 0 reset 0") << "its line alone";
  EXPECT_EQ(list(screen), logements);
  EXPECT_TRUE(ligne(screen, a).coche);
  EXPECT_EQ(counter("aVisiterCounter"), "1");
  EXPECT_TRUE(rowTitles(screen).contains("Typologies (1/2) non"));
  EXPECT_EQ(couverture("Planchers bas"), planchers) << "rows are set in place";
  EXPECT_EQ(couverture("Typologies (1/2)"), typologies);
  EXPECT_EQ(screen->findChild<QPushButton*>("demarrerButton"), demarrer);
  EXPECT_TRUE(demarrer->isEnabled());

  // Another page's writes: one row more, one less, the others set where they stand.
  repo().update(DpeicRepository::kLogements, b, {{"a_visiter", 1}, {"typologie", "T4"}});
  repo().update(DpeicRepository::kLogements, a, {{"visite", 1}});
  repo().remove(DpeicRepository::kLogements, c);
  const QString d = logement(4, "T2", "3");
  const int afterOthers = writes();
  reads.take();
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(reads.take().toStdString(), "logements_dpeic:3") << "the dwellings written; the one deleted is not read";
  EXPECT_EQ(writes(), afterOthers) << "a box set in place writes nothing back";
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->inPlaceCount(), 1);
  EXPECT_EQ(lines.take(), "changed [0,1] added 1 removed 1 moved 0 reset 0")
      << "the two lines written, one added, one gone";
  EXPECT_EQ(list(screen), logements);
  QStringList ids;
  for (const DpeicPlanLigne& l : lignes(screen)) ids << l.id;
  EXPECT_EQ(ids, (QStringList{a, b, d}));
  EXPECT_TRUE(ligne(screen, b).coche);
  EXPECT_TRUE(ligne(screen, a).visite);
  EXPECT_EQ(ligne(screen, b).titre, "Lot 2 · T4");
  EXPECT_EQ(ligne(screen, a).titre, "Lot 1 · T2  ✓ visité");
  EXPECT_EQ(counter("aVisiterCounter"), "1");
  EXPECT_EQ(counter("visitesCounter"), "1");
  EXPECT_EQ(counter("totalCounter"), "3");
  EXPECT_EQ(screen->findChild<SectionHeader*>("logementsHeader")->title(), "Logements (3)");
  EXPECT_EQ(tick.moves, 2);
  DpeicValidationScreen fresh(scope, "m1");
  expectShowsAsBuiltAnew(screen, fresh);
  EXPECT_EQ(lignes(screen), lignes(&fresh));
  EXPECT_EQ(logements->height(), list(&fresh)->height());
}

// A line whose texts wrap after a write makes the list taller, and the lines under it move
// down with it; a line that does not change height lays nothing out again.
TEST_F(DpeicValidationScreenTest, ALineThatWrapsMakesTheListTaller) {
  const QString a = logement(1, "T2", "0");
  const QString b = logement(2, "T3", "1");
  dossierDb().flushChanges();
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  window.resize(420, 800);
  settle();
  DpeicPlanLogements* logements = list(screen);
  const int height = logements->height();
  const QRect boxB = logements->boxRect(b);
  ASSERT_GT(height, 0);

  repo().update(DpeicRepository::kLogements, a,
                {{"numero_porte", "Porte gauche du palier du troisième étage côté cour intérieure"}});
  QApplication::processEvents();
  settle();
  EXPECT_GT(logements->height(), height);
  EXPECT_EQ(logements->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(logements->visualRect(logements->lignes()->index(1, 0)).bottom(), logements->height() - 1);
  EXPECT_GT(logements->boxRect(b).top(), boxB.top());
  EXPECT_EQ(logements->visualRect(logements->lignes()->index(1, 0)).top(),
            logements->visualRect(logements->lignes()->index(0, 0)).bottom() + 1);
  DpeicValidationScreen fresh(scope, "m1");
  expectShowsAsBuiltAnew(screen, fresh);
  EXPECT_EQ(logements->height(), list(&fresh)->height());
  EXPECT_EQ(logements->boxRect(b), list(&fresh)->boxRect(b));

  // Back to one line.
  repo().update(DpeicRepository::kLogements, a, {{"numero_porte", "A"}});
  QApplication::processEvents();
  settle();
  EXPECT_EQ(logements->height(), height);
  EXPECT_EQ(logements->boxRect(b), boxB);
}

class DpeicValidationZipTest : public DpeicValidationScreenTest {
 protected:
  void SetUp() override { Platform::setFileSharer(sharer); }
  void TearDown() override { Platform::setFileSharer(nullptr); }

  // Clicks an app bar export button; its progress dialog shows before the export runs
  // and stays until the export ends.
  void exportThrough(DpeicValidationScreen* screen, const char* buttonName, const QString& tooltip,
                     const char* dialogName, const QString& text) {
    auto* button = screen->findChild<QToolButton*>(buttonName);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), tooltip);
    const qsizetype before = sharer->requests.size();
    button->click();
    auto* progress = screen->findChild<QDialog*>(dialogName);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->findChild<QLabel*>("progressText")->text(), text);
    EXPECT_EQ(sharer->requests.size(), before) << "nothing is written before the dialog shows";
    QTest::keyClick(progress, Qt::Key_Escape);
    progress->close();
    EXPECT_TRUE(progress->isVisible()) << "neither Escape nor closing ends it";
    EXPECT_EVENTUALLY_TRUE(screen->findChild<QDialog*>(dialogName) == nullptr);
  }
  void exportZip(DpeicValidationScreen* screen) {
    exportThrough(screen, "exportZipButton", "Export ZIP (logiciel validé)", "zipEnCours", "Génération du ZIP…");
  }
  void exportPdf(DpeicValidationScreen* screen) {
    exportThrough(screen, "exportPdfButton", "Rapport PDF (ressaisie logiciel)", "rapportEnCours",
                  "Génération du rapport…");
  }
  QByteArray entry(const QString& name) {
    QFile f(sharer->requests.last().path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return ZipReader(f.readAll(), 1 << 20).read(name);
  }
  void certification(const QString& id, const QString& type, const QString& organisme) {
    mainDb().execute(
        "INSERT INTO certifications (id, updated_at, diagnostiqueur_id, type, organisme, numero_certificat) "
        "VALUES (?, '2026-01-01T00:00:00Z', 'd1', ?, ?, ?)",
        {id, type, organisme, "N-" + id});
  }

  std::shared_ptr<FakeFileSharer> sharer = std::make_shared<FakeFileSharer>();
};

TEST_F(DpeicValidationZipTest, PackageOfTheCurrentProfileWithItsDpeCertificationThenShared) {
  logement(1, "T2", "0");
  mainDb().execute(
      "INSERT INTO diagnostiqueur (id, updated_at, nom, prenom, telephone_mobile) "
      "VALUES ('d1', '2026-01-01T00:00:00Z', 'Durand', 'Lucie', '0601020304')");
  certification("c1", "Amiante", "Bureau Amiante");
  certification("c2", "DPE Mention", "Qualixpert");
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  exportZip(screen);
  ASSERT_EQ(sharer->requests.size(), 1);
  const ShareRequest& shared = sharer->requests[0];
  EXPECT_EQ(shared.path, DocumentsPaths::root() + "/exports/Export_Logiciel_Valide_1_" +
                             Clock::nowDateTime().date().toString("yyyy-MM-dd") + ".zip")
      << "named after the lot number of the reference REF-m1";
  EXPECT_EQ(shared.mimeType, "application/zip");
  EXPECT_EQ(shared.subject, "Export logiciel DPE-IC");
  const QByteArray operateur = entry("XML/Table_General_Operateurs_General.xml");
  EXPECT_TRUE(operateur.contains("<LiColonne_Gen_num_certif>Qualixpert</LiColonne_Gen_num_certif>"));
  EXPECT_TRUE(operateur.contains("<LiColonne_Gen_certif_date>N-c2</LiColonne_Gen_certif_date>"));
  EXPECT_TRUE(operateur.contains("<LiColonne_NumTelOperateur>0601020304</LiColonne_NumTelOperateur>"));
  EXPECT_TRUE(entry("XML/Table_General_Version_logiciel.xml").contains("<LiColonne_Version>1.1.15</LiColonne_Version>"));
  EXPECT_TRUE(entry("XML/Table_Z_DPE_2020_Zones_homogenes.xml").contains("<LiColonne_Lot>1_0001</LiColonne_Lot>"));
  EXPECT_EQ(SnackBar::current(screen), nullptr);
}

TEST_F(DpeicValidationZipTest, WithoutProfileStillMadeAndAFailureSaysWhy) {
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  exportZip(screen);
  ASSERT_EQ(sharer->requests.size(), 1);
  const QByteArray operateur = entry("XML/Table_General_Operateurs_General.xml");
  EXPECT_TRUE(operateur.contains("<LiColonne_Gen_Nom_operateur>DPE</LiColonne_Gen_Nom_operateur>"));
  EXPECT_EQ(operateur.count("<LiItem_table_General_Operateurs_General>"), 1) << "no operator: the one item";
  EXPECT_FALSE(operateur.contains("LiColonne_NumTelOperateur"));

  // A file where the exports folder goes: nothing can be written.
  ASSERT_TRUE(QFile::remove(sharer->requests[0].path));
  ASSERT_TRUE(QDir(DocumentsPaths::root()).rmdir("exports"));
  QFile blocker(DocumentsPaths::root() + "/exports");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  exportZip(screen);
  EXPECT_EQ(sharer->requests.size(), 1) << "nothing is shared";
  SnackBar* snack = SnackBar::current(screen);
  ASSERT_NE(snack, nullptr);
  EXPECT_TRUE(snack->message().startsWith("Export ZIP impossible : Création du dossier impossible"))
      << snack->message().toStdString();
}

TEST_F(DpeicValidationZipTest, TwoBuildingsOfOneYearGetTheirOwnLotNumbers) {
  mainDb().execute("UPDATE missions SET reference = 'MIS-2026-123' WHERE id = 'm1'");
  addMission("m2", {});
  mainDb().execute("UPDATE missions SET reference = 'MIS-2026-456' WHERE id = 'm2'");
  scope.read(dpeicRepoProvider, QString("m2"))->immeuble();
  logement(1, "T2", "0");
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  exportZip(screen);
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(QFileInfo(sharer->requests[0].path).fileName(),
            "Export_Logiciel_Valide_0001_" + Clock::nowDateTime().date().toString("yyyy-MM-dd") + ".zip")
      << "2026 goes with the other building";
  EXPECT_TRUE(entry("XML/Table_Z_DPE_2020_Zones_homogenes.xml").contains("<LiColonne_Lot>0001_0001</LiColonne_Lot>"));
  EXPECT_EQ(scope.read(dpeicRepoProvider, QString("m1"))->immeuble().value("numero_lot").toString(), "0001");
}

// Two buildings at one address each keep their own package: the second export asks
// nothing and leaves the first building's file as it was.
TEST_F(DpeicValidationZipTest, TwoBuildingsAtOneAddressExportToTheirOwnFiles) {
  addMission("m2", {});
  for (const char* id : {"m1", "m2"})
    scope.read(dpeicRepoProvider, QString(id))->updateImmeuble({{"adresse", "8 avenue Jean Jaurès, 69007 Lyon"}});
  logement(1, "T2", "0");
  auto* first = show(new DpeicValidationScreen(scope, "m1"));
  exportZip(first);
  ASSERT_EQ(sharer->requests.size(), 1);
  const QString firstPath = sharer->requests[0].path;
  const QByteArray firstBytes = [&] {
    QFile f(firstPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_TRUE(firstBytes.startsWith("PK"));

  auto* second = show(new DpeicValidationScreen(scope, "m2"));
  exportZip(second);
  EXPECT_EQ(second->findChild<QDialog*>("confirmDialog"), nullptr) << "no other building's file in the way";
  ASSERT_EQ(sharer->requests.size(), 2);
  EXPECT_NE(sharer->requests[1].path, firstPath);
  QFile kept(firstPath);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), firstBytes);
  EXPECT_EQ(QDir(DocumentsPaths::root() + "/exports").entryList(QDir::Files).size(), 2);
}

TEST_F(DpeicValidationZipTest, DwellingsSharingALotAreNamedBeforeAnyQuestion) {
  logement(1, "T2", "0");
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  exportZip(screen);
  ASSERT_EQ(sharer->requests.size(), 1);
  logement(2, "T3", "1");
  repo().insert(DpeicRepository::kLogements, {{"numero_lot", "0002"}, {"ordre", 3}});
  screen->findChild<QToolButton*>("exportZipButton")->click();
  settle();
  EXPECT_EQ(screen->findChild<QDialog*>("confirmDialog"), nullptr) << "no question about the earlier file";
  EXPECT_EQ(screen->findChild<QDialog*>("zipEnCours"), nullptr);
  SnackBar* snack = SnackBar::current(screen);
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->message(),
            "Export ZIP impossible : chaque logement doit avoir son propre numéro de lot : lot 0002 porté par 2 "
            "logements.");
  EXPECT_EQ(sharer->requests.size(), 1);
}

TEST_F(DpeicValidationZipTest, AnEarlierExportOfTheSameNameIsReplacedOnlyWhenConfirmed) {
  repo().updateImmeuble({{"adresse", "3 rue Zola"}});
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  exportZip(screen);
  ASSERT_EQ(sharer->requests.size(), 1);
  const QString path = sharer->requests[0].path;
  {
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("export précédent");
  }
  auto readBack = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };

  screen->findChild<QToolButton*>("exportZipButton")->click();
  settle();
  EXPECT_EQ(screen->findChild<QDialog*>("zipEnCours"), nullptr) << "nothing starts before the answer";
  auto* ask = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(ask, nullptr);
  QStringList texts;
  for (QLabel* l : ask->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Remplacer l'export existant ?"));
  EXPECT_TRUE(texts.contains("L'immeuble « 3 rue Zola », lot 1 a déjà un export de ce jour : " + QFileInfo(path).fileName() +
                             ". Le remplacer efface ce fichier."))
      << texts.join(" | ").toStdString();
  ask->reject();
  settle();
  EXPECT_EQ(readBack(), QByteArray("export précédent")) << "cancelled: the earlier file stays";
  EXPECT_EQ(sharer->requests.size(), 1);

  screen->findChild<QToolButton*>("exportZipButton")->click();
  settle();
  ask = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(ask, nullptr);
  ask->findChild<QPushButton*>("confirmButton")->click();
  EXPECT_EVENTUALLY_TRUE(sharer->requests.size() == 2);
  EXPECT_EQ(sharer->requests[1].path, path) << "the name keeps its pattern";
  EXPECT_TRUE(readBack().startsWith("PK")) << "replaced by the new package";
}

TEST_F(DpeicValidationZipTest, ReportNamesTheClientAndTheCurrentProfileThenIsHandedOver) {
  FakeConverters fakes;
  ConversionSetupScope conversion{fakes.setup(true, false)};
  logement(1, "T2", "0");
  setClient(addClient("Martin", "Jean", ""));
  // The first row of the table is a deleted profile: it is never named.
  mainDb().execute(
      "INSERT INTO diagnostiqueur (id, updated_at, deleted_at, civilite, nom, prenom) "
      "VALUES ('d0', '2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z', 'M.', 'Ancien', 'Paul')");
  mainDb().execute(
      "INSERT INTO diagnostiqueur (id, updated_at, civilite, nom, prenom) "
      "VALUES ('d1', '2026-01-01T00:00:00Z', 'Mme', 'Durand', 'Lucie')");
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  exportPdf(screen);
  ASSERT_EQ(sharer->requests.size(), 1);
  const ShareRequest& shared = sharer->requests[0];
  EXPECT_EQ(shared.path, DocumentsPaths::root() + "/REF-m1_VisiteImmeuble_" +
                             Clock::nowDateTime().date().toString("yyyy-MM-dd") + ".pdf");
  EXPECT_TRUE(QFile::exists(shared.path));
  EXPECT_EQ(shared.mimeType, "application/pdf");
  EXPECT_EQ(shared.subject, "Rapport DPE Immeuble REF-m1");
  const QString html = fakes.read("page.html");
  for (const char* expected : {"<div class=\"ref\">REF-m1</div>", "<div class=\"meta\">Jean Martin</div>",
                               "Diagnostiqueur : Mme Lucie Durand"})
    EXPECT_TRUE(html.contains(QString::fromUtf8(expected))) << expected;
  EXPECT_EQ(SnackBar::current(screen), nullptr);

  // A company client is named by its company; without a converter nothing is written.
  setClient(addClient("Martin", "Jean", "Syndic Lumière"));
  EXPECT_EQ(screen->reportContext().clientName, "Syndic Lumière");
  ASSERT_TRUE(QFile::remove(shared.path));
  ConversionSetupScope none(fakes.setup(false, false));
  exportPdf(screen);
  EXPECT_EQ(sharer->requests.size(), 1) << "nothing is handed over";
  EXPECT_FALSE(QFile::exists(shared.path));
  SnackBar* snack = SnackBar::current(screen);
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->message(), "Export impossible : PDF indisponible : aucun convertisseur HTML→PDF n'est installé sur "
                              "cet ordinateur, ni Chromium ni LibreOffice.");
}

}  // namespace
