#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "features/missions/audit_log_screen.h"
#include "features/missions/mission_detail_screen.h"
#include "missions_fixture.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/clock.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "support/light_theme_scope.h"

namespace {

class MissionDetailScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
    Clock::setNow([this] { return Clock::fromDateTime(now_); });
    clientId = f.client("Martin", "Anne");
    bienId = f.bien(clientId, "rue des Lilas", "Lyon", "L7");
    f.profile("d1", "Durand", "Paul");
    f.tarif("DPE", 110);
    id = f.mission(clientId, "MIS-2026-412", QString::fromUtf8("Planifiée"), {MissionBien(bienId, {"DPE"}, 130.0)});
    f.db().db().execute("UPDATE missions SET diagnostiqueur_id = 'd1', date_rdv = '2026-03-07', heure_rdv = '09:00', "
                        "donneur_ordre = 'Agence Foch' WHERE id = ?", {id});
    sharer = std::make_shared<FakeFileSharer>();
    Platform::setFileSharer(sharer);
    nav = std::make_shared<FakeNavigation>();
    screen = std::make_unique<MissionDetailScreen>(f.scope, nav, id);
    screen->resize(900, 1000);
    screen->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    Clock::setNow({});
    Platform::reset();
  }
  QStringList labels() {
    QApplication::processEvents();
    QStringList out;
    for (QLabel* l : screen->content()->findChildren<QLabel*>())
      if (!l->text().isEmpty()) out << l->text();
    return out;
  }
  void settle() {
    QApplication::processEvents();
    QApplication::processEvents();
  }

  LightThemeScope theme;
  QDateTime now_;
  MissionsFixture f;
  std::shared_ptr<FakeFileSharer> sharer;
  QString clientId, bienId, id;
  std::shared_ptr<FakeNavigation> nav;
  std::unique_ptr<MissionDetailScreen> screen;
};

TEST_F(MissionDetailScreenTest, ShowsTheMission) {
  const QStringList t = labels();
  for (const char* s : {"MIS-2026-412", "Martin Anne", "Agence Foch", "07/03/2026 à 09:00", "Paul Durand", "Lot L7 Appartement",
                        "12 rue des Lilas, 69003 Lyon", "Diagnostics: DPE", "130.0 € HT", "Visite : À planifier",
                        "Ajustement manuel", "Biens (1)"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s;
  EXPECT_EQ(screen->title(), QString::fromUtf8("Détails Mission"));
  EXPECT_EQ(screen->timerLabel()->text(), "00:00");
  EXPECT_NE(screen->button(QString::fromUtf8("Démarrer la visite terrain")), nullptr);
  EXPECT_EQ(screen->toolButton("Mettre en pause"), nullptr);
  EXPECT_NE(screen->button("Signer"), nullptr);
}

// Under a form, the page waits: a write to its mission or to any client leaves its
// widgets alone until it is shown again, then it shows the data of that moment.
TEST_F(MissionDetailScreenTest, HiddenPageFollowsItsDataOnceShownAgain) {
  screen->hide();
  QWidget* before = screen->content();
  f.db().db().execute("UPDATE missions SET reference = 'MIS-2026-413' WHERE id = ?", {id});
  f.db().db().execute("UPDATE clients SET nom = 'Bernard' WHERE id = ?", {clientId});
  settle();
  EXPECT_EQ(screen->content(), before);
  screen->show();
  settle();
  EXPECT_NE(screen->content(), before);
  const QStringList t = labels();
  EXPECT_TRUE(t.contains("MIS-2026-413"));
  EXPECT_TRUE(t.contains("Bernard Anne"));
  EXPECT_FALSE(t.contains("MIS-2026-412"));
  // Shown, it follows each write at once.
  before = screen->content();
  f.db().db().execute("UPDATE missions SET donneur_ordre = 'Agence Bellecour' WHERE id = ?", {id});
  settle();
  EXPECT_NE(screen->content(), before);
  EXPECT_TRUE(labels().contains("Agence Bellecour"));
}

// Shown, the page follows a client or property write in place: only the texts of that
// client or property change, no widget is made again and the focused one keeps its
// focus; another client's or property's write changes nothing at all.
TEST_F(MissionDetailScreenTest, ClientAndPropertyWritesChangeOnlyTheirTexts) {
  const QString otherClient = f.client("Petit", "Luc");
  const QString otherBien = f.bien(otherClient, "quai Perrache", "Lyon", "P1");
  screen->activateWindow();
  QApplication::setActiveWindow(screen.get());
  QPushButton* sign = screen->button("Signer");
  ASSERT_NE(sign, nullptr);
  sign->setFocus();
  settle();
  ASSERT_EQ(QApplication::focusWidget(), sign);
  const int builds = screen->buildCount();
  QWidget* content = screen->content();
  const QList<QWidget*> widgets = content->findChildren<QWidget*>();
  const QStringList shown = labels();
  auto unchangedWidgets = [&](const char* step) {
    EXPECT_EQ(screen->buildCount(), builds) << step;
    EXPECT_EQ(screen->content(), content) << step;
    EXPECT_EQ(content->findChildren<QWidget*>(), widgets) << step;
    EXPECT_EQ(QApplication::focusWidget(), sign) << step;
  };

  f.db().db().execute("UPDATE clients SET nom = 'Petitjean' WHERE id = ?", {otherClient});
  f.db().db().execute("UPDATE biens SET adresse_rue = 'quai Rambaud' WHERE id = ?", {otherBien});
  settle();
  unchangedWidgets("other client and property");
  EXPECT_EQ(labels(), shown);

  f.db().db().execute("UPDATE clients SET nom = 'Bernard' WHERE id = ?", {clientId});
  settle();
  unchangedWidgets("client renamed");
  QStringList t = labels();
  EXPECT_TRUE(t.contains("Bernard Anne"));
  EXPECT_FALSE(t.contains("Martin Anne"));

  f.db().db().execute("UPDATE biens SET adresse_rue = 'rue Neuve', numero_lot = 'L8' WHERE id = ?", {bienId});
  settle();
  unchangedWidgets("property moved");
  t = labels();
  EXPECT_TRUE(t.contains("Lot L8 Appartement"));
  EXPECT_TRUE(t.contains("12 rue Neuve, 69003 Lyon"));
  EXPECT_FALSE(t.contains("12 rue des Lilas, 69003 Lyon"));

  // A property deleted shows as unknown, without its address; restored, it comes back.
  f.db().db().execute("UPDATE biens SET deleted_at = '2026-03-05T10:00:00.000000Z' WHERE id = ?", {bienId});
  settle();
  unchangedWidgets("property deleted");
  t = labels();
  EXPECT_TRUE(t.contains("Bien inconnu"));
  EXPECT_FALSE(t.contains("Lot L8 Appartement"));
  f.db().db().execute("UPDATE biens SET deleted_at = NULL WHERE id = ?", {bienId});
  settle();
  unchangedWidgets("property restored");
  EXPECT_TRUE(labels().contains("12 rue Neuve, 69003 Lyon"));
  EXPECT_TRUE(labels().contains("Lot L8 Appartement"));

  // Hidden, it waits; a client write then costs no build when shown again.
  screen->hide();
  f.db().db().execute("UPDATE clients SET prenom = 'Alice' WHERE id = ?", {clientId});
  settle();
  EXPECT_TRUE(labels().contains("Bernard Anne"));
  screen->show();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_TRUE(labels().contains("Bernard Alice"));
}

TEST_F(MissionDetailScreenTest, FieldVisitRunsTheTimerWhileAway) {
  QTest::mouseClick(screen->button(QString::fromUtf8("Démarrer la visite terrain")), Qt::LeftButton);
  EXPECT_EQ(nav->log, QStringList{"push /missions/" + id + "/mesurage"});
  EXPECT_TRUE(f.repo().byId(id)->timerStart.has_value());
  now_ = now_.addSecs(90);
  nav->closeLast();
  const Mission m = *f.repo().byId(id);
  EXPECT_FALSE(m.timerStart.has_value());
  EXPECT_EQ(m.timerElapsedSeconds, 90);
  settle();
  EXPECT_EQ(screen->timerLabel()->text(), "01:30");
  EXPECT_NE(screen->button(QString::fromUtf8("Démarrer la visite terrain")), nullptr);
  EXPECT_FALSE(m.dateVisite.has_value());  // the visit does not set the visit date
}

TEST_F(MissionDetailScreenTest, ResumingLeavesARunningTimerRunning) {
  f.repo().timerStart(id);
  settle();
  ASSERT_NE(screen->button("Reprendre la visite terrain"), nullptr);
  const QString started = *f.repo().byId(id)->timerStart;
  now_ = now_.addSecs(7507);
  QApplication::processEvents();
  QTest::qWait(1100);  // the one-second refresh
  EXPECT_EQ(screen->timerLabel()->text(), "125:07");
  QTest::mouseClick(screen->button("Reprendre la visite terrain"), Qt::LeftButton);
  EXPECT_EQ(*f.repo().byId(id)->timerStart, started);  // not restarted
  nav->closeLast();
  EXPECT_FALSE(f.repo().byId(id)->timerStart.has_value());
  EXPECT_EQ(f.repo().byId(id)->timerElapsedSeconds, 7507);
}

TEST_F(MissionDetailScreenTest, PauseAndReset) {
  f.repo().timerStart(id);
  now_ = now_.addSecs(42);
  settle();
  QTest::mouseClick(screen->toolButton("Mettre en pause"), Qt::LeftButton);
  EXPECT_EQ(f.repo().byId(id)->timerElapsedSeconds, 42);
  settle();
  EXPECT_EQ(screen->toolButton("Mettre en pause"), nullptr);
  QTest::mouseClick(screen->toolButton(QString::fromUtf8("Réinitialiser le chrono")), Qt::LeftButton);
  settle();
  EXPECT_EQ(screen->timerLabel()->text(), "00:00");
}

TEST_F(MissionDetailScreenTest, VisitDateAndSignature) {
  const QString before = *f.repo().byId(id)->syncStatus;
  QTest::mouseClick(screen->button("Aujourd'hui"), Qt::LeftButton);
  EXPECT_EQ(f.repo().byId(id)->dateVisite, "2026-03-05");
  EXPECT_EQ(f.repo().byId(id)->statut, QString::fromUtf8("Planifiée"));
  EXPECT_EQ(*f.repo().byId(id)->syncStatus, before);
  EXPECT_TRUE(labels().contains("Visite : 05/03/2026"));
  screen->setDatePicker([](QWidget*, const QDate& initial) {
    EXPECT_EQ(initial, QDate(2026, 3, 5));
    return std::optional<QDate>(QDate(2026, 3, 9));
  });
  QTest::mouseClick(screen->toolButton("Choisir la date de visite"), Qt::LeftButton);
  EXPECT_TRUE(labels().contains("Visite : 09/03/2026"));

  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(Qt::white);
  QByteArray png;
  QBuffer buf(&png);
  img.save(&buf, "PNG");
  screen->storeSignature("data:image/png;base64," + png.toBase64());
  settle();
  ASSERT_NE(screen->button("Resigner"), nullptr);
  auto* thumb = screen->content()->findChild<QLabel*>("signatureThumb");
  ASSERT_NE(thumb, nullptr);
  EXPECT_FALSE(thumb->pixmap().isNull());
}

TEST_F(MissionDetailScreenTest, DeleteAsksThenTrashes) {
  QTest::mouseClick(screen->findChild<QToolButton*>("tileSupprimer"), Qt::LeftButton);
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  QPushButton* confirm = nullptr;
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == "Supprimer") confirm = b;
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->property("variant").toString(), "danger");
  const QImage look = confirm->grab().toImage();
  EXPECT_EQ(look.pixelColor(look.width() / 2, 4), appTheme().semantic.danger) << "drawn in the danger colour";
  QTest::mouseClick(confirm, Qt::LeftButton);
  EXPECT_TRUE(f.repo().byId(id)->deletedAt.has_value());
  EXPECT_EQ(nav->log, QStringList{"go /missions"});
  settle();
  EXPECT_TRUE(labels().contains("MIS-2026-412"));  // a trashed mission still opens
}

TEST_F(MissionDetailScreenTest, BottomBarAndHistory) {
  QTest::mouseClick(screen->findChild<QToolButton*>("tileModifier"), Qt::LeftButton);
  QTest::mouseClick(screen->findChild<QToolButton*>("tileFermer"), Qt::LeftButton);
  EXPECT_EQ(nav->log, (QStringList{"push /missions/" + id + "/modifier", "go /missions"}));
  auto* history = screen->content()->findChild<QWidget*>("historyTile");
  ASSERT_NE(history, nullptr);
  QTest::mouseClick(history, Qt::LeftButton);
  ASSERT_EQ(nav->pages.size(), 1);
  auto* audit = qobject_cast<AuditLogScreen*>(nav->pages[0]);
  ASSERT_NE(audit, nullptr);
  EXPECT_EQ(audit->title(), "Historique des modifications");
  delete audit;
}

TEST_F(MissionDetailScreenTest, PrintingSavesUnderTheMissionFolder) {
  QTest::mouseClick(screen->button("Imprimer facture"), Qt::LeftButton);
  ASSERT_NE(SnackBar::current(screen.get()), nullptr);
  const QString message = SnackBar::current(screen.get())->message();
  EXPECT_TRUE(message.startsWith("Enregistré dans ")) << message.toStdString();
  EXPECT_TRUE(message.contains("/Factures/Facture_MIS-2026-412_")) << message.toStdString();
  const QString path = message.mid(QString("Enregistré dans ").size());
  EXPECT_TRUE(QFile::exists(path));
  ASSERT_EQ(sharer->requests.size(), 1) << "the saved PDF is handed over";
  EXPECT_EQ(sharer->requests[0].path, path);
  EXPECT_EQ(sharer->requests[0].mimeType, "application/pdf");
}

TEST_F(MissionDetailScreenTest, ExportingAMissionWithoutDiagnostics) {
  screen->exportBundle();
  ASSERT_NE(SnackBar::current(screen.get()), nullptr);
  const QString message = SnackBar::current(screen.get())->message();
  EXPECT_TRUE(message.startsWith(QString::fromUtf8("Export créé (mission seule) — "))) << message.toStdString();
  EXPECT_TRUE(message.endsWith(" Ko"));
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_TRUE(sharer->requests[0].path.endsWith(".diagexp")) << sharer->requests[0].path.toStdString();
  EXPECT_TRUE(QFile::exists(sharer->requests[0].path));
}

TEST_F(MissionDetailScreenTest, ImportReportsAnUnreadableFile) {
  auto picker = std::make_shared<FakeFilePicker>();
  picker->path = f.main.docs.outside() + "/absent.diagexp";
  Platform::setFilePicker(picker);
  QTest::mouseClick(screen->findChild<QToolButton*>("tileImport"), Qt::LeftButton);
  ASSERT_EQ(picker->requests.size(), 1);
  EXPECT_EQ(picker->requests[0].groupLabel, "Tarvelinko");
  EXPECT_EQ(picker->requests[0].extensions, (QStringList{"diagexp", "json"}));
  ASSERT_NE(SnackBar::current(screen.get()), nullptr);
  EXPECT_TRUE(SnackBar::current(screen.get())->message().startsWith("Import impossible : "));
  EXPECT_TRUE(nav->log.isEmpty());
}

TEST(MissionDetailScreenMissingTest, UnknownMission) {
  MissionsFixture f;
  MissionDetailScreen screen(f.scope, std::make_shared<FakeNavigation>(), "nope");
  QStringList t;
  for (QLabel* l : screen.content()->findChildren<QLabel*>()) t << l->text();
  EXPECT_TRUE(t.contains("Mission introuvable"));
}

}  // namespace
