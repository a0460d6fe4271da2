#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "features/amiante/amiante_prelevement_screen.h"
#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_repository.h"
#include "features/amiante/amiante_zpso_screen.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite_detail_screen.h"
#include "features/electricite/elec_dashboard_screen.h"
#include "features/electricite/elec_providers.h"
#include "features/electricite/elec_repository.h"
#include "features/electricite/elec_section_screen.h"
#include "features/gaz/gaz_appareil_controle_screen.h"
#include "features/gaz/gaz_appareil_screen.h"
#include "features/gaz/gaz_dashboard_screen.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_repository.h"
#include "features/gaz/gaz_section_screen.h"
#include "features/plomb/crep_piece_screen.h"
#include "features/plomb/crep_providers.h"
#include "features/plomb/crep_repository.h"
#include "features/termites/termites_constats_screen.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "data/dossier/dossier_db.h"
#include "shared/chips.h"
#include "platform/background_pool.h"
#include "shared/edit_session.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/file_dialog_choice.h"
#include "support/held_pool.h"

namespace record_photo {

// The rows the pages show.
struct Rows {
  QString room, constat, zpso, prelevement, appareil, logement;
};

// A page that takes a photo and writes it straight into one of its records.
struct PhotoPlace {
  QString name;
  std::function<DossierPage*(ProviderScope&, const Rows&)> make;
  // The table whose writes fail.
  QString table;
  // The photo button, by object name, inside the card of that code when one is named.
  QString button;
  QString card = {};
  QString code = {};
  // A failed write waits in the page's edits to be tried again on the way out: the
  // file stays for it until the edits are given up.
  bool waits = false;
};

const QList<PhotoPlace>& places() {
  static const QList<PhotoPlace> list{
      {"lead unit", [](auto& s, auto&) { return new CrepPieceScreen(s, "m1", "CREP", "Salon"); }, "diag_crep", "udPhoto",
       {}, {}, true},
      {"termite finding",
       [](auto& s, auto& r) { return new TermitesConstatsScreen(s, "m1", r.room, "batiment"); }, "termites_constats",
       "ajouterPhoto", {}, {}, true},
      {"asbestos zone", [](auto& s, auto& r) { return new AmianteZpsoScreen(s, "m1", "DTA", r.zpso); }, "zpso_amiante",
       "ajouterPhoto", {}, {}, true},
      {"asbestos sample",
       [](auto& s, auto& r) { return new AmiantePrelevementScreen(s, "m1", "DTA", r.prelevement); },
       "prelevement_amiante", "ajouterPhoto", {}, {}, true},
      {"gas appliance", [](auto& s, auto& r) { return new GazAppareilScreen(s, "m1", r.appareil); }, "gaz_appareils",
       "ajouterPhoto", {}, {}, true},
      {"building visit", [](auto& s, auto& r) { return new DpeicVisiteDetailScreen(s, "m1", r.logement); },
       "releves_logements_dpeic", "photoButton", {}, {}, true},
      {"electricity control", [](auto& s, auto&) { return new ElecSectionScreen(s, "m1", "B3"); }, "diag_electricite",
       "addPhoto", "elecPointCard", "B3.3.6.1", true},
      {"gas control", [](auto& s, auto&) { return new GazSectionScreen(s, "m1", "tuyauterie"); }, "diag_gaz",
       "addPhoto", "gazControlCard", "1", true},
      {"gas appliance check", [](auto& s, auto& r) { return new GazAppareilControleScreen(s, "m1", r.appareil); },
       "gaz_appareils", "addPhoto", "gazControlCard", "23", true},
      {"electricity meter", [](auto& s, auto&) { return new ElecDashboardScreen(s, "m1"); }, "diag_electricite",
       "photo_compteur", {}, {}, true},
      {"gas meter", [](auto& s, auto&) { return new GazDashboardScreen(s, "m1"); }, "diag_gaz", "photo_compteur", {}, {},
       true},
  };
  return list;
}

struct RecordPhotoTest : ::testing::Test {
  RecordPhotoTest() {
    rows.room = f.addRoom("Salon");
    UniteDiagCrep unit;
    unit.id = "ud1";
    unit.pieceNom = "Salon";
    unit.numUd = 1;
    unit.nomUd = "Mur";
    unit.nomUdLabel = "Mur A";
    f.scope.read(crepRepoProvider, MissionTypeKey{"m1", "CREP"})->addUds({unit});
    rows.constat = f.scope.read(termitesRepoProvider, QString("m1"))->addConstat("Plinthes", rows.room, "batiment");
    auto amiante = f.scope.read(amianteRepoProvider, MissionTypeKey{"m1", "DTA"});
    rows.zpso = amiante->addZpso();
    rows.prelevement = amiante->addPrelevement(rows.zpso);
    auto gaz = f.scope.read(gazRepoProvider, QString("m1"));
    gaz->diag();
    rows.appareil = gaz->addAppareil("Chaudière");
    rows.logement = f.scope.read(dpeicRepoProvider, QString("m1"))
                        ->insert(DpeicRepository::kLogements, {{"numero_lot", "12"}, {"etage", "2"}});
    auto elec = f.scope.read(elecRepoProvider, QString("m1"));
    elec->diag();
    // An anomaly: its card offers photos.
    PointControleElec point{"B3.3.6.1", "B3", QString("N"), {}, {}, {}};
    elec->savePoints({point});
    DossierScreenFixture::settle();
  }

  QString photosDir() { return f.dossierDir() + "/photos"; }
  QSet<QString> photoFiles() {
    const QStringList names = QDir(photosDir()).entryList(QDir::Files);
    return {names.begin(), names.end()};
  }
  static std::string shown(const QSet<QString>& names) {
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted.join(' ').toStdString();
  }
  void refuseWrites(const QString& table) {
    for (const char* event : {"INSERT", "UPDATE"})
      f.dossierDb().execute(QString("CREATE TRIGGER plein_%1 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'disque plein'); END")
                                .arg(event, table));
  }
  void allowWrites() {
    f.dossierDb().execute("DROP TRIGGER IF EXISTS plein_INSERT");
    f.dossierDb().execute("DROP TRIGGER IF EXISTS plein_UPDATE");
  }
  static QAbstractButton* buttonOf(DossierPage* page, const PhotoPlace& c) {
    page->makeEveryCard();
    QWidget* within = page;
    if (!c.card.isEmpty()) {
      within = nullptr;
      for (QWidget* w : page->findChildren<QWidget*>(c.card))
        if (w->property("code").toString() == c.code) within = w;
      if (!within) return nullptr;
    }
    return within->findChild<QAbstractButton*>(c.button);
  }
  QString snack() {
    SnackBar* bar = SnackBar::current(&f.window);
    return bar ? bar->message() : QString();
  }
  // The photo taken on the page: the files of the photos folder it added.
  QSet<QString> take(DossierPage* page, const PhotoPlace& c) {
    const QSet<QString> before = photoFiles();
    const qsizetype asked = f.picker->requests.size();
    QAbstractButton* button = buttonOf(page, c);
    EXPECT_NE(button, nullptr);
    if (!button) return {};
    EXPECT_TRUE(f.pickFromLibrary(button, "photo.jpg"));
    EXPECT_EQ(f.picker->requests.size(), asked + 1) << "a photo was picked";
    DossierScreenFixture::settle();
    return photoFiles() - before;
  }

  DossierScreenFixture f;
  Rows rows;
};

// The user goes back while the photo just picked is still being checked, or while the file
// chosen in the desktop's file dialog is still being read: the page, whole until it goes,
// stores it first, and its record names it. Nothing picked is lost.
TEST_F(RecordPhotoTest, APhotoPickedAsThePageGoesIsStoredByIt) {
  QTemporaryDir pictures;
  const QString chosen = photoFile(pictures, "IMG_0050.jpg");
  const auto dialogs = std::make_shared<FileDialogImagePicker>();
  for (const bool throughTheDialog : {false, true}) {
    for (const PhotoPlace& c : places()) {
      SCOPED_TRACE((throughTheDialog ? "read, " : "checked, ") + c.name.toStdString());
      Platform::setImagePicker(throughTheDialog ? std::shared_ptr<ImagePicker>(dialogs) : f.picker);
      DossierPage* page = f.show(c.make(f.scope, rows));
      DossierScreenFixture::settle();
      const QSet<QString> before = photoFiles();
      QAbstractButton* button = buttonOf(page, c);
      ASSERT_NE(button, nullptr);
      const qsizetype asked = f.picker->requests.size();
      {
        // No thread reads or checks it before the page goes.
        HeldPool held(backgroundPool());
        ASSERT_TRUE(f.startPickFromLibrary(button, "photo.jpg"));
        if (throughTheDialog)
          ASSERT_TRUE(chooseInFileDialog(chosen));
        else
          ASSERT_EQ(f.picker->requests.size(), asked + 1) << "a photo was picked";
        page->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        held.release();
        EXPECT_FALSE(held.overran());
      }
      DossierScreenFixture::settle();
      const QSet<QString> added = photoFiles() - before;
      ASSERT_EQ(added.size(), 1) << "stored";
      EXPECT_TRUE(f.scope.read(dossierDbProvider, QString("m1"))->mentions(*added.begin())) << "named by its record";
    }
  }
  Platform::setImagePicker(f.picker);
}

// A photo written straight into a record: kept when the write names it; when the write
// fails, said, and its file leaves the dossier's photos folder (at once, or, when the
// write waits to be tried again, once the edits are given up as "Quitter sans
// enregistrer" does).
TEST_F(RecordPhotoTest, APhotoWhoseRecordWriteFailsLeavesNoFile) {
  for (const PhotoPlace& c : places()) {
    SCOPED_TRACE(c.name.toStdString());
    DossierPage* page = f.show(c.make(f.scope, rows));
    DossierScreenFixture::settle();

    const QSet<QString> kept = take(page, c);
    ASSERT_EQ(kept.size(), 1) << "stored";
    const QString keptName = *kept.begin();
    EXPECT_TRUE(f.scope.read(dossierDbProvider, QString("m1"))->mentions(keptName)) << "named by its record";

    refuseWrites(c.table);
    const QSet<QString> before = photoFiles();
    const QSet<QString> added = take(page, c);
    EXPECT_EQ(snack(), c.waits ? "Enregistrement impossible : disque plein" : "Erreur : disque plein");
    if (c.waits) {
      EXPECT_EQ(added.size(), 1) << "kept while its write waits";
      EditSession::revertAll(&f.window);
    }
    DossierScreenFixture::settle();
    EXPECT_EQ(shown(photoFiles()), shown(before)) << "no file named nowhere";
    EXPECT_TRUE(photoFiles().contains(keptName)) << "the stored photo stays";

    allowWrites();
    delete page;
    DossierScreenFixture::settle();
  }
}

// A write that failed, then stored on the way out: the photo it names stays.
TEST_F(RecordPhotoTest, APhotoWhoseWriteIsStoredLaterStays) {
  for (const PhotoPlace& c : places()) {
    if (!c.waits) continue;
    SCOPED_TRACE(c.name.toStdString());
    DossierPage* page = f.show(c.make(f.scope, rows));
    DossierScreenFixture::settle();
    refuseWrites(c.table);
    const QSet<QString> added = take(page, c);
    ASSERT_EQ(added.size(), 1);
    allowWrites();
    EXPECT_TRUE(page->edits()->flush());
    DossierScreenFixture::settle();
    const QString name = *added.begin();
    EXPECT_TRUE(photoFiles().contains(name));
    EXPECT_TRUE(f.scope.read(dossierDbProvider, QString("m1"))->mentions(name));
    delete page;
    DossierScreenFixture::settle();
  }
}

// A photo taken for a new appliance is held by its form: given up, its file goes;
// stored with the appliance, it stays.
TEST_F(RecordPhotoTest, APhotoOfANewApplianceGoesWithItsFormGivenUpAndStaysWithIt) {
  const PhotoPlace place{"new gas appliance", {}, {}, "ajouterPhoto"};
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept);
    DossierPage* page = f.show(new GazAppareilScreen(f.scope, "m1", std::nullopt));
    DossierScreenFixture::settle();
    const QSet<QString> added = take(page, place);
    ASSERT_EQ(added.size(), 1) << "held by the form";
    const QString name = *added.begin();
    if (kept) {
      page->findChild<ChipWrap*>("typeChips")->chip("Chaudière")->click();
      DossierScreenFixture::settle();
      page->findChild<QPushButton*>("valider")->click();
    } else {
      EditSession::revertAll(&f.window);
    }
    DossierScreenFixture::settle();
    EXPECT_EQ(photoFiles().contains(name), kept);
    EXPECT_EQ(f.scope.read(dossierDbProvider, QString("m1"))->mentions(name), kept);
    delete page;
    DossierScreenFixture::settle();
  }
}

}  // namespace record_photo
