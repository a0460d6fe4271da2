#include <gtest/gtest.h>

#include "support/wait_for.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <QEnterEvent>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "data/dossier/dossier_db.h"
#include "features/mesurage/mesurage_dashboard_screen.h"
#include "features/missions/audit_log_screen.h"
#include "features/missions/devis_card.h"
#include "features/missions/mission_detail_screen.h"
#include "features/missions/mission_form_screen.h"
#include "missions_fixture.h"
#include "features/shared/dossier_opening.h"
#include "features/termites/termites_providers.h"
#include "platform/file_picker.h"
#include "platform/background_pool.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/info_banner.h"
#include "shared/pictured_button.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/theme.h"
#include "support/fake_save_timer.h"
#include "support/held_pool.h"
#include "support/cut_widgets.h"
#include "support/light_theme_scope.h"
#include "support/type_text.h"
#include "support/work_counts.h"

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
  // The texts the page shows, hidden ones left out.
  QStringList labels() {
    QApplication::processEvents();
    QStringList out;
    QWidget* content = screen->content();
    for (QLabel* l : content->findChildren<QLabel*>())
      if (!l->text().isEmpty() && l->isVisibleTo(content)) out << l->text();
    return out;
  }
  // A small white picture as the signature pad hands it back.
  static QString signatureUri() {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    QByteArray png;
    QBuffer buf(&png);
    img.save(&buf, "PNG");
    return "data:image/png;base64," + png.toBase64();
  }
  QScrollBar* scrollBar() { return screen->findChild<QScrollArea*>()->verticalScrollBar(); }
  // A window lower than the page, scrolled halfway down: the value to keep.
  int scrollHalfway() {
    screen->resize(900, 420);
    settle();
    QScrollBar* bar = scrollBar();
    EXPECT_GT(bar->maximum(), 200);
    bar->setValue(bar->maximum() / 2);
    return bar->value();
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
                        "12 rue des Lilas, 69003 Lyon", "Diagnostics: DPE", "130,00\u00A0€ HT", "Visite : À planifier",
                        "Ajustement manuel", "Biens (1)"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s;
  EXPECT_EQ(screen->title(), QString::fromUtf8("Détails Mission"));
  EXPECT_EQ(screen->timerLabel()->text(), "00:00");
  EXPECT_NE(screen->button(QString::fromUtf8("Démarrer la visite terrain")), nullptr);
  EXPECT_EQ(screen->toolButton("Mettre en pause"), nullptr);
  EXPECT_NE(screen->button("Signer"), nullptr);
}

// A mission whose earlier version's dossier was kept beside the one it uses, both holding
// typed data, says so on its page, naming both folders.
TEST_F(MissionDetailScreenTest, SaysWhenAnEarlierDossierIsKeptBeside) {
  const auto banner = [this]() -> QString {
    settle();
    for (InfoBanner* b : screen->content()->findChildren<InfoBanner*>())
      if (b->isVisibleTo(screen->content())) return b->text();
    return {};
  };
  DossierDb::open(DocumentsPaths::root(), "dossiers/2026/MIS-2026-412")->close();
  EXPECT_EQ(banner(), QString());
  f.db().db().execute("UPDATE missions SET dossier_path = 'dossiers/2026/MIS-2026-412_2' WHERE id = ?", {id});
  const QString text = banner();
  EXPECT_TRUE(text.startsWith("Deux dossiers sont conservés pour cette mission.")) << text.toStdString();
  EXPECT_TRUE(text.contains("« dossiers/2026/MIS-2026-412_2 »"));
  EXPECT_TRUE(text.contains("« dossiers/2026/MIS-2026-412 »"));
  // Once it records its real dossier, nothing more to say.
  f.db().db().execute("UPDATE missions SET dossier_path = 'dossiers/2026/MIS-2026-412' WHERE id = ?", {id});
  EXPECT_EQ(banner(), QString());
}

// The folder this device had of the mission before a received transfer replaced it is named
// on the mission's page, which shows it in the file manager, until it is gone.
TEST_F(MissionDetailScreenTest, NamesTheFolderKeptFromBeforeATransferAndShowsIt) {
  auto launcher = std::make_shared<RecordingUrlLauncher>();
  Platform::setUrlLauncher(launcher);
  const QString folder = "dossiers/2026/MIS-2026-412";
  const QString kept = folder + "_avant_transfert_20260305_100000";
  QDir().mkpath(DocumentsPaths::root() + "/" + kept + "/photos");
  QDir().mkpath(DocumentsPaths::root() + "/" + folder + "_2");
  const auto banner = [this]() -> QString {
    settle();
    for (InfoBanner* b : screen->content()->findChildren<InfoBanner*>())
      if (b->isVisibleTo(screen->content()) && b->text().contains("avant un transfert")) return b->text();
    return {};
  };
  EXPECT_EQ(banner(), QString());
  f.db().db().execute("UPDATE missions SET dossier_path = ? WHERE id = ?", {folder, id});
  EXPECT_EQ(banner(), "Le dossier que cet appareil avait de cette mission avant un transfert reçu est conservé dans « " +
                          kept + " » : il contient des données que la mission n'a plus. Il sera supprimé dès qu'un "
                                 "transfert reçu les contiendra.");
  auto* show = screen->content()->findChild<QPushButton*>("showKeptBeforeTransfer");
  ASSERT_NE(show, nullptr);
  show->click();
  EXPECT_EQ(launcher->shownFolders, QStringList{DocumentsPaths::root() + "/" + kept});
  QDir(DocumentsPaths::root() + "/" + kept).removeRecursively();
  f.db().db().execute("UPDATE missions SET notes = 'vu' WHERE id = ?", {id});
  EXPECT_EQ(banner(), QString());
}

// Under a form, the page waits: a write to its mission or to any client leaves its
// widgets alone until it is shown again, then it shows the data of that moment.
TEST_F(MissionDetailScreenTest, HiddenPageFollowsItsDataOnceShownAgain) {
  screen->hide();
  QWidget* before = screen->content();
  const int builds = screen->buildCount();
  f.db().db().execute("UPDATE missions SET reference = 'MIS-2026-413' WHERE id = ?", {id});
  f.db().db().execute("UPDATE clients SET nom = 'Bernard' WHERE id = ?", {clientId});
  settle();
  EXPECT_EQ(screen->content(), before);
  EXPECT_TRUE(labels().contains("MIS-2026-412"));
  screen->show();
  settle();
  EXPECT_EQ(screen->content(), before);
  EXPECT_EQ(screen->buildCount(), builds);
  const QStringList t = labels();
  EXPECT_TRUE(t.contains("MIS-2026-413"));
  EXPECT_TRUE(t.contains("Bernard Anne"));
  EXPECT_FALSE(t.contains("MIS-2026-412"));
  // Shown, it follows each write at once, in place.
  f.db().db().execute("UPDATE missions SET donneur_ordre = 'Agence Bellecour' WHERE id = ?", {id});
  settle();
  EXPECT_EQ(screen->content(), before);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_TRUE(labels().contains("Agence Bellecour"));
  // Only a theme change makes it again.
  AppThemeController::instance().apply(Brightness::Dark);
  settle();
  EXPECT_EQ(screen->buildCount(), builds + 1);
  EXPECT_NE(screen->content(), before);
  EXPECT_TRUE(labels().contains("Agence Bellecour"));
}

// A tap on the page writes its mission and the page shows the write in place: it is not
// made again, the tapped button and every other widget stay, the scroll stays.
TEST_F(MissionDetailScreenTest, OwnTapsAreShownInPlace) {
  f.repo().timerStart(id);
  now_ = now_.addSecs(42);
  settle();
  const int scrolled = scrollHalfway();
  const int builds = screen->buildCount();
  QWidget* content = screen->content();
  const QList<QWidget*> widgets = content->findChildren<QWidget*>();
  auto kept = [&](const char* step) {
    EXPECT_EQ(screen->buildCount(), builds) << step;
    EXPECT_EQ(scrollBar()->value(), scrolled) << step;
    ASSERT_EQ(screen->content(), content) << step;
    EXPECT_EQ(content->findChildren<QWidget*>(), widgets) << step;
  };
  QPointer<QPushButton> visit = screen->button("Reprendre la visite terrain");
  ASSERT_TRUE(visit);

  QPointer<QPushButton> today = screen->button("Aujourd'hui");
  ASSERT_TRUE(today);
  QTest::mouseClick(today, Qt::LeftButton);
  EXPECT_TRUE(labels().contains("Visite : 05/03/2026")) << "shown at once";
  settle();
  kept("Aujourd'hui");
  EXPECT_EQ(screen->button("Aujourd'hui"), today.data());

  screen->setDatePicker([](QWidget*, const QDate&, const auto& picked) { picked(QDate(2026, 3, 9)); });
  QPointer<QToolButton> pick = screen->toolButton("Choisir la date de visite");
  ASSERT_TRUE(pick);
  QTest::mouseClick(pick, Qt::LeftButton);
  settle();
  kept("date picked");
  EXPECT_EQ(screen->toolButton("Choisir la date de visite"), pick.data());
  QStringList t = labels();
  EXPECT_TRUE(t.contains("Visite : 09/03/2026"));
  EXPECT_FALSE(t.contains("Visite : 05/03/2026"));

  QPointer<QToolButton> pause = screen->toolButton("Mettre en pause");
  ASSERT_TRUE(pause);
  QTest::mouseClick(pause, Qt::LeftButton);
  settle();
  kept("paused");
  EXPECT_TRUE(pause) << "the tapped button is kept, hidden";
  EXPECT_EQ(screen->toolButton("Mettre en pause"), nullptr);
  EXPECT_EQ(screen->button(QString::fromUtf8("Démarrer la visite terrain")), visit.data());
  EXPECT_EQ(screen->timerLabel()->text(), "00:42");

  // Started again from the measurement pages: the same button comes back.
  f.repo().timerStart(id);
  settle();
  kept("resumed");
  EXPECT_EQ(screen->toolButton("Mettre en pause"), pause.data());
  EXPECT_EQ(screen->button("Reprendre la visite terrain"), visit.data());

  QPointer<QToolButton> reset = screen->toolButton(QString::fromUtf8("Réinitialiser le chrono"));
  ASSERT_TRUE(reset);
  QTest::mouseClick(reset, Qt::LeftButton);
  settle();
  kept("reset");
  EXPECT_EQ(screen->timerLabel()->text(), "00:00");
  EXPECT_EQ(screen->toolButton("Mettre en pause"), nullptr);

  QPointer<QPushButton> sign = screen->button("Signer");
  screen->storeSignature(signatureUri());
  settle();
  kept("signed");
  EXPECT_EQ(screen->button("Resigner"), sign.data());
  auto* thumb = screen->content()->findChild<QLabel*>("signatureThumb");
  ASSERT_NE(thumb, nullptr);
  EXPECT_TRUE(thumb->isVisibleTo(screen->content()));
  EXPECT_FALSE(thumb->pixmap().isNull());
}

// The mission form saves over the page (status, notes, ordering party emptied, the
// property list changed): shown again, the page sets what changed, adds the one new
// property's block, keeps every other widget and its scroll.
TEST_F(MissionDetailScreenTest, FormSavesAreShownInPlaceOnceBack) {
  const QString secondBien = f.bien(clientId, "avenue Foch", "Lyon", "B2");
  const int scrolled = scrollHalfway();
  const int builds = screen->buildCount();
  QWidget* content = screen->content();
  // The quote card remakes its own rows for the new quote; every other widget stays.
  QPointer<DevisCard> devis = content->findChild<DevisCard*>();
  ASSERT_TRUE(devis);
  const qsizetype quoteLines = devis->devis().lignes.size();
  QList<QWidget*> widgets;
  for (QWidget* w : content->findChildren<QWidget*>())
    if (!devis->isAncestorOf(w)) widgets << w;
  QPointer<StatusBadge> badge = content->findChild<StatusBadge*>();
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->label(), QString::fromUtf8("Planifiée"));
  QPointer<QWidget> biens = content->findChild<QWidget*>("missionBiens");
  const QList<QWidget*> blocks = biens ? biens->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>{};

  screen->hide();
  {
    auto timer = std::make_unique<FakeSaveTimer>();
    FakeSaveTimer* saves = timer.get();
    MissionFormScreen form(f.scope, nav, id, std::nullopt, std::nullopt, std::move(timer));
    form.show();
    QApplication::processEvents();
    form.statutCombo()->setCurrentText("En cours");
    Q_EMIT form.statutCombo()->activated(form.statutCombo()->currentIndex());
    typeText(form.notesEdit(), QString::fromUtf8("Clés chez le gardien"));
    form.donneurField()->selectAll();
    QTest::keyClick(form.donneurField(), Qt::Key_Backspace);
    saves->fire();
  }
  f.repo().setBiens(id, {MissionBien(bienId, {"DPE", "Gaz"}, 130.0), MissionBien(secondBien, {"Amiante"}, 90.0)});
  ASSERT_EQ(f.repo().byId(id)->statut, "En cours");
  settle();
  screen->show();
  settle();

  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(scrollBar()->value(), scrolled);
  ASSERT_EQ(screen->content(), content);
  const QList<QWidget*> now = content->findChildren<QWidget*>();
  for (int i = 0; i < widgets.size(); ++i) EXPECT_TRUE(now.contains(widgets[i])) << "widget " << i;
  ASSERT_EQ(content->findChild<DevisCard*>(), devis);
  EXPECT_EQ(devis->devis().lignes.size(), quoteLines + 2) << "Gaz and Amiante priced";
  ASSERT_EQ(content->findChild<StatusBadge*>(), badge);
  EXPECT_EQ(badge->label(), "En cours");
  ASSERT_TRUE(biens);
  ASSERT_EQ(blocks.size(), 1);
  const QList<QWidget*> blocksNow = biens->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(blocksNow.size(), 2);
  EXPECT_EQ(blocksNow[0], blocks[0]) << "the first property's block is kept";
  const QStringList t = labels();
  for (const char* s : {"Biens (2)", "Diagnostics: DPE, Gaz", "Lot B2 Appartement", "Diagnostics: Amiante", "90,00\u00A0€ HT",
                        "Clés chez le gardien"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s;
  EXPECT_FALSE(t.contains("Agence Foch"));
  EXPECT_FALSE(t.contains("Biens (1)"));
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

// What the user typed is shown as typed: a note, a name or an address that looks like
// markup is not drawn as formatted text.
// The bottom bar's tiles show their state and the theme: hovered, then back, then in the
// other theme, the bar looks as one just made in that state and theme.
TEST_F(MissionDetailScreenTest, TheBottomBarShowsTheTilesStateAndTheTheme) {
  auto* bar = screen->findChild<QWidget*>("missionBottomBar");
  ASSERT_NE(bar, nullptr);
  auto* edit = bar->findChild<QToolButton*>("tileModifier");
  const auto look = [this](QWidget* w) {
    settle();
    return w->grab().toImage();
  };
  const QImage light = look(bar);
  edit->setAttribute(Qt::WA_UnderMouse, true);
  edit->update();
  EXPECT_NE(look(bar), light);
  edit->setAttribute(Qt::WA_UnderMouse, false);
  edit->update();
  EXPECT_EQ(look(bar), light);

  AppThemeController::instance().apply(Brightness::Dark);
  const QImage switched = look(bar);
  EXPECT_NE(switched, light);
  MissionDetailScreen made(f.scope, nav, id);
  made.resize(screen->size());
  made.show();
  EXPECT_EQ(look(made.findChild<QWidget*>("missionBottomBar")), switched);
}

TEST_F(MissionDetailScreenTest, TypedTextsThatLookLikeMarkupShowAsTyped) {
  f.db().db().execute("UPDATE missions SET notes = '<b>A</b>', donneur_ordre = '<i>B</i>' WHERE id = ?", {id});
  f.db().db().execute("UPDATE clients SET nom = '<u>C</u>' WHERE id = ?", {clientId});
  f.db().db().execute("UPDATE biens SET adresse_rue = '<s>D</s>' WHERE id = ?", {bienId});
  settle();
  QWidget* content = screen->content();
  for (const QString typed : {"<b>A</b>", "<i>B</i>", "<u>C</u> Anne", "12 <s>D</s>, 69003 Lyon"}) {
    SCOPED_TRACE(typed.toStdString());
    QLabel* shown = nullptr;
    for (QLabel* l : content->findChildren<QLabel*>())
      if (l->text() == typed && l->isVisibleTo(content)) shown = l;
    ASSERT_NE(shown, nullptr);
    // Drawn as markup, "<b>A</b>" is one bold letter wide; measured on one line, as a
    // wrapped label's natural width is a guess of Qt's.
    shown->setWordWrap(false);
    EXPECT_GE(shown->sizeHint().width(), shown->fontMetrics().horizontalAdvance(typed));
  }
}

// The notes and the client's rows are laid out and painted as plain texts: a label gets a
// text control (a whole text document) only when the pointer comes over it, and then its
// text can be selected. A back to the page lays none of them out through a document.
TEST_F(MissionDetailScreenTest, ItsTextsGetATextControlWhenPointedAt) {
  f.db().db().execute("UPDATE missions SET notes = ? WHERE id = ?", {QString::fromUtf8("Clés chez le gardien"), id});
  settle();
  QWidget* content = screen->content();
  auto textControls = [content] {
    int n = 0;
    for (const QObject* o : content->findChildren<QObject*>())
      n += QLatin1String(o->metaObject()->className()) == QLatin1String("QWidgetTextControl");
    return n;
  };
  screen->grab();
  EXPECT_EQ(textControls(), 1) << "the reference's only";
  QLabel* notes = nullptr;
  for (QLabel* l : content->findChildren<QLabel*>())
    if (l->text() == QString::fromUtf8("Clés chez le gardien")) notes = l;
  ASSERT_NE(notes, nullptr);
  const QRect place(notes->mapTo(screen.get(), QPoint()), notes->size());
  const QPoint at(4, notes->height() / 2);
  QEnterEvent enter(at, notes->mapTo(screen.get(), QPointF(at)), notes->mapToGlobal(QPointF(at)));
  QCoreApplication::sendEvent(notes, &enter);
  settle();
  EXPECT_EQ(textControls(), 2);
  EXPECT_EQ(QRect(notes->mapTo(screen.get(), QPoint()), notes->size()), place) << "nothing moves";
  QTest::mousePress(notes, Qt::LeftButton, {}, QPoint(1, at.y()));
  QTest::mouseMove(notes, QPoint(notes->width() - 1, at.y()));
  QTest::mouseRelease(notes, Qt::LeftButton, {}, QPoint(notes->width() - 1, at.y()));
  EXPECT_TRUE(notes->hasSelectedText());
}

// Back at once, the start still being written beside the window: the pause comes after it.
TEST_F(MissionDetailScreenTest, FieldVisitRunsTheTimerWhileAway) {
  QTest::mouseClick(screen->button(QString::fromUtf8("Démarrer la visite terrain")), Qt::LeftButton);
  EXPECT_EQ(nav->log, QStringList{"push /missions/" + id + "/mesurage"});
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

// A new mission's first visit starts its timer, records its folder and opens its dossier
// beside the window: the window's connection writes no row (no disk flush there) and hears
// of the mission written, the window thread opens no dossier, and the visit's page builds
// once it is there.
TEST_F(MissionDetailScreenTest, AFirstVisitIsWrittenAndOpenedBesideTheWindow) {
  const auto folder = [this] {
    return f.db().db().scalar("SELECT coalesce(dossier_path, '') FROM missions WHERE id = ?", {id}).toString();
  };
  ASSERT_TRUE(folder().isEmpty());
  QObject listening;
  SqliteDb& here = f.db().db();
  int writtenHere = 0;
  QSet<QString> heard;
  QObject::connect(&here, &SqliteDb::rowWritten, &listening, [&](const QString&, qint64) { ++writtenHere; });
  QObject::connect(&here, &SqliteDb::changed, &listening, [&](const TableChanges& changes) {
    if (const QSet<QString>* keys = changes.keysOf("missions")) heard.unite(*keys);
  });
  HeldPool held(backgroundPool());
  QTest::mouseClick(screen->button(QString::fromUtf8("Démarrer la visite terrain")), Qt::LeftButton);
  DossierOpening& opening = DossierOpening::of(f.scope);
  EXPECT_TRUE(opening.underWay(id));
  EXPECT_TRUE(folder().isEmpty());
  MesurageDashboardScreen page(f.scope, id);
  EXPECT_EQ(page.buildCount(), 0);
  EXPECT_FALSE(f.scope.has(dossierDbProvider, id));

  held.release();
  backgroundPool()->waitForDone();
  settle();
  EXPECT_FALSE(opening.underWay(id));
  ASSERT_FALSE(folder().isEmpty());
  EXPECT_TRUE(QFile::exists(DocumentsPaths::resolve(folder()) + '/' + DossierDb::kFileName));
  EXPECT_TRUE(f.repo().byId(id)->timerStart.has_value());
  EXPECT_EQ(writtenHere, 0);
  EXPECT_EQ(heard, QSet<QString>{id});
  EXPECT_NE(screen->button("Reprendre la visite terrain"), nullptr);
  ASSERT_TRUE(f.scope.has(dossierDbProvider, id));
  EXPECT_EQ(f.scope.read(dossierDbProvider, id)->db().thread(), QThread::currentThread());
  EXPECT_EQ(page.buildCount(), 1);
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

// Under the survey pages nobody sees the running timer: it does not tick there, and the
// page shows the time of the moment it is shown again, without waiting for a tick.
TEST_F(MissionDetailScreenTest, TheTimerTicksOnlyWhileThePageIsShown) {
  f.repo().timerStart(id);
  settle();
  EXPECT_TRUE(screen->timerTicking());
  screen->hide();
  EXPECT_FALSE(screen->timerTicking());
  now_ = now_.addSecs(75);
  screen->show();
  EXPECT_EQ(screen->timerLabel()->text(), "01:15");
  EXPECT_TRUE(screen->timerTicking());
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
  screen->setDatePicker([](QWidget*, const QDate& initial, const auto& picked) {
    EXPECT_EQ(initial, QDate(2026, 3, 5));
    picked(QDate(2026, 3, 9));
  });
  QTest::mouseClick(screen->toolButton("Choisir la date de visite"), Qt::LeftButton);
  EXPECT_TRUE(labels().contains("Visite : 09/03/2026"));

  screen->storeSignature(signatureUri());
  settle();
  ASSERT_NE(screen->button("Resigner"), nullptr);
  auto* thumb = screen->content()->findChild<QLabel*>("signatureThumb");
  ASSERT_NE(thumb, nullptr);
  EXPECT_FALSE(thumb->pixmap().isNull());
}

// A visit date set or a signature stored is read back once, by the write's own change
// event, and shown.
TEST_F(MissionDetailScreenTest, AVisitDateOrASignatureIsReadBackOnce) {
  screen->setDatePicker([](QWidget*, const QDate&, const auto& picked) { picked(QDate(2026, 3, 9)); });
  const struct {
    const char* name;
    std::function<void()> tap;
    const char* shown;
  } taps[] = {
      {"today", [&] { QTest::mouseClick(screen->button("Aujourd'hui"), Qt::LeftButton); }, "Visite : 05/03/2026"},
      {"a date picked", [&] { QTest::mouseClick(screen->toolButton("Choisir la date de visite"), Qt::LeftButton); },
       "Visite : 09/03/2026"},
      {"signed", [&] { screen->storeSignature(signatureUri()); }, nullptr},
  };
  for (const auto& tap : taps) {
    SCOPED_TRACE(tap.name);
    StatementCount statements(f.db().db());
    tap.tap();
    settle();
    int reads = 0;
    for (const QString& sql : statements.texts())
      if (sql.trimmed().startsWith("SELECT", Qt::CaseInsensitive) && sql.contains(QRegularExpression("\\bmissions\\b")))
        ++reads;
    EXPECT_EQ(reads, 1) << statements.texts().join('\n').toStdString();
    if (tap.shown) EXPECT_TRUE(labels().contains(tap.shown));
  }
  EXPECT_NE(screen->button("Resigner"), nullptr);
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
  ASSERT_TRUE(waitFor([&] { return SnackBar::current(screen.get()) != nullptr; }));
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
  // Written off the window's thread.
  ASSERT_TRUE(waitFor([&] { return SnackBar::current(screen.get()) != nullptr; }));
  const QString message = SnackBar::current(screen.get())->message();
  EXPECT_TRUE(message.startsWith(QString::fromUtf8("Export créé (mission seule) — "))) << message.toStdString();
  EXPECT_TRUE(message.endsWith(" Ko"));
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_TRUE(sharer->requests[0].path.endsWith(".diagexp")) << sharer->requests[0].path.toStdString();
  EXPECT_TRUE(QFile::exists(sharer->requests[0].path));
}

// A bundle goes in through a connection of the import's own, beside the window: the
// window's connection writes none of its rows, and what follows it reads them again.
TEST_F(MissionDetailScreenTest, AnImportIsWrittenBesideTheWindowAndTheListsFollow) {
  screen->exportBundle();
  ASSERT_TRUE(waitFor([&] { return !sharer->requests.isEmpty(); }));
  SqliteDb& here = f.db().db();
  int writtenHere = 0;
  QSet<QString> reported;
  QObject::connect(&here, &SqliteDb::rowWritten, [&](const QString&, qint64) { ++writtenHere; });
  QObject::connect(&here, &SqliteDb::tablesChanged, [&](const QSet<QString>& tables) { reported.unite(tables); });
  auto picker = std::make_shared<FakeFilePicker>();
  picker->path = sharer->requests[0].path;
  Platform::setFilePicker(picker);
  QTest::mouseClick(screen->findChild<QToolButton*>("tileImport"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !nav->log.isEmpty(); }));
  ASSERT_TRUE(nav->log.last().startsWith("push /missions/")) << nav->log.join(", ").toStdString();
  const QString imported = nav->log.last().mid(QString("push /missions/").size());
  EXPECT_EQ(writtenHere, 0);
  EXPECT_EQ(here.scalar("SELECT reference FROM missions WHERE id = ?", {imported}).toString(), "MIS-2026-412");
  EXPECT_EVENTUALLY_TRUE(reported.contains("missions"));
  EXPECT_TRUE(SnackBar::current(screen.get())->message().startsWith("Mission importée"));
}

// The page may close while a bundle goes in (its dialog goes with it): the import goes
// on to its end, and what it says of its progress meanwhile reaches no dialog gone.
TEST_F(MissionDetailScreenTest, AnImportGoesOnWhenItsPageClosesMeanwhile) {
  screen->exportBundle();
  ASSERT_TRUE(waitFor([&] { return !sharer->requests.isEmpty(); }));
  auto picker = std::make_shared<FakeFilePicker>();
  picker->path = sharer->requests[0].path;
  Platform::setFilePicker(picker);
  SqliteDb& here = f.db().db();
  const int missions = here.scalar("SELECT count(*) FROM missions").toInt();
  {
    HeldPool held(backgroundPool());
    QTest::mouseClick(screen->findChild<QToolButton*>("tileImport"), Qt::LeftButton);
    ASSERT_NE(screen->findChild<QDialog*>("importDossier"), nullptr);
    screen.reset();
  }
  backgroundPool()->waitForDone();
  settle();
  EXPECT_EQ(here.scalar("SELECT count(*) FROM missions").toInt(), missions + 1);
}

// The quote, the invoice, the Liciel ZIP and the .diagexp are read and written beside the
// window: while the work waits, the page shows its progress, neither of the window's
// connections runs a statement and no file is there yet; then the file is written and handed over.
TEST_F(MissionDetailScreenTest, DocumentsAreReadAndWrittenBesideTheWindow) {
  struct Case {
    const char* name;
    std::function<void()> start;
    const char* dialog;
    const char* message;
    const char* mimeType;
  };
  const std::vector<Case> cases{
      {"devis", [&] { screen->print(false); }, "printPdf", "Enregistré dans ", "application/pdf"},
      {"facture", [&] { screen->print(true); }, "printPdf", "Enregistré dans ", "application/pdf"},
      {"liciel", [&] { screen->exportLiciel(); }, "exportLiciel", "ZIP Liciel créé — ", "application/zip"},
      {"diagexp", [&] { screen->exportBundle(); }, "exportDossier", "Export créé (mission seule) — ",
       "application/json"},
  };
  SqliteDb& dossier = f.scope.read(dossierDbProvider, id)->db();
  // The mission's folder, recorded beside the window, is heard here first.
  ASSERT_TRUE(waitFor([&] {
    const auto m = f.scope.read(missionByIdProvider, id)->value();
    return m && !m->dossierPath.isEmpty();
  }));
  settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sharer->requests.clear();
    {
      HeldPool held(backgroundPool());
      StatementCount main(f.db().db()), here(dossier);
      c.start();
      settle();
      EXPECT_NE(screen->findChild<QDialog*>(c.dialog), nullptr) << "the page shows the work under way";
      EXPECT_TRUE(sharer->requests.isEmpty());
      EXPECT_EQ(main.texts().join('\n').toStdString(), "");
      EXPECT_EQ(here.texts().join('\n').toStdString(), "");
    }
    ASSERT_TRUE(waitFor([&] { return !sharer->requests.isEmpty(); }));
    EXPECT_TRUE(SnackBar::current(screen.get())->message().startsWith(QString::fromUtf8(c.message)))
        << SnackBar::current(screen.get())->message().toStdString();
    EXPECT_EQ(sharer->requests[0].mimeType, c.mimeType);
    EXPECT_TRUE(QFile::exists(sharer->requests[0].path)) << sharer->requests[0].path.toStdString();
    EXPECT_TRUE(waitFor([&] { return screen->findChild<QDialog*>(c.dialog) == nullptr; }));
  }
}

// A document whose page closes while it is written is written all the same; nothing reaches
// the page gone.
TEST_F(MissionDetailScreenTest, ADocumentGoesOnWhenItsPageClosesMeanwhile) {
  {
    HeldPool held(backgroundPool());
    screen->print(true);
    screen.reset();
  }
  backgroundPool()->waitForDone();
  settle();
  const QString folder = f.repo().byId(id)->dossierPath;
  EXPECT_TRUE(sharer->requests.isEmpty());
  QStringList written;
  QDirIterator it(f.main.docs.root(), {"Facture_*.pdf"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) written << it.next();
  EXPECT_EQ(written.size(), 1) << written.join(", ").toStdString();
}

TEST_F(MissionDetailScreenTest, ImportReportsAnUnreadableFile) {
  auto picker = std::make_shared<FakeFilePicker>();
  picker->path = f.main.docs.outside() + "/absent.diagexp";
  Platform::setFilePicker(picker);
  QTest::mouseClick(screen->findChild<QToolButton*>("tileImport"), Qt::LeftButton);
  ASSERT_EQ(picker->requests.size(), 1);
  EXPECT_EQ(picker->requests[0].groupLabel, "Tarvelinko");
  EXPECT_EQ(picker->requests[0].extensions, (QStringList{"diagexp", "json"}));
  ASSERT_TRUE(waitFor([&] { return SnackBar::current(screen.get()) != nullptr; }));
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

// The page's buttons are drawn through the style once per state: the page painted again
// (it is, whole, at every back to it) paints them from their pictures; a button pressed is
// drawn again alone, and shows it.
TEST_F(MissionDetailScreenTest, ItsButtonsAreDrawnOncePerState) {
  AppLookScope look;
  screen->resize(900, 2400);
  settle();
  QList<PicturedButton*> buttons;
  for (PicturedButton* b : screen->content()->findChildren<PicturedButton*>())
    if (b->isVisibleTo(screen.get())) buttons << b;
  QStringList texts;
  for (PicturedButton* b : buttons) texts << b->text();
  EXPECT_EQ(texts, QStringList({"Démarrer la visite terrain", "Aujourd'hui", "Impression des rapports", "Signer",
                                "Imprimer devis", "Imprimer facture"}));
  const auto drawnBy = [&](const std::function<void()>& paint) {
    const auto drawn = [&] {
      int n = 0;
      for (PicturedButton* b : buttons) n += b->facesDrawn();
      return n;
    };
    const int before = drawn();
    paint();
    return drawn() - before;
  };
  EXPECT_EQ(drawnBy([&] { screen->repaint(); }), 0) << "painted again from the pictures";
  const QImage rest = screen->grab().toImage();
  screen->repaint();

  QPushButton* reports = screen->button("Impression des rapports");
  reports->setDown(true);
  EXPECT_EQ(drawnBy([&] { screen->repaint(); }), 1);
  EXPECT_NE(screen->grab().toImage(), rest) << "the pressed state shows";
  reports->setDown(false);
  screen->repaint();
  EXPECT_EQ(screen->grab().toImage(), rest);
}

// The page reads its own client and properties by id, never the whole tables: opening it
// in a fresh window reads one client and the mission's properties, another client's or
// property's write reads nothing, and a mission given another client reads that one.
TEST(MissionDetailScreenReads, OnlyItsOwnClientAndPropertiesAreRead) {
  LightThemeScope theme;
  MissionsFixture f;
  for (int i = 0; i < 40; ++i) f.bien(f.client(QString("Autre %1").arg(i)), QString("rue %1").arg(i), "Lyon");
  const QString clientId = f.client("Martin", "Anne");
  const QString other = f.client("Petit", "Luc");
  const QString bienA = f.bien(clientId, "rue des Lilas", "Lyon", "L7");
  const QString bienB = f.bien(clientId, "quai Perrache", "Lyon", "P1");
  const QString otherBien = f.bien(other, "rue Neuve", "Lyon");
  const QString id = f.mission(clientId, "MIS-2026-500", "Brouillon", {MissionBien(bienA, {"DPE"}, 130.0), MissionBien(bienB, {})});
  SqliteDb& window = f.db().db();
  // The client and property rows the window's connection read since the last call: each row
  // is read at most twice (its id, then its values when not already decoded).
  auto reads = std::make_unique<StatementCount>(window);
  const auto rowsRead = [&] {
    const std::pair<int, int> out{reads->rowsNaming("FROM clients"), reads->rowsNaming("FROM biens")};
    reads.reset();
    reads = std::make_unique<StatementCount>(window);
    return out;
  };
  MissionDetailScreen screen(f.scope, std::make_shared<FakeNavigation>(), id);
  screen.resize(900, 1000);
  screen.show();
  const auto settled = [&] {
    QApplication::processEvents();
    QApplication::processEvents();
    QStringList out;
    for (QLabel* l : screen.content()->findChildren<QLabel*>())
      if (l->isVisibleTo(screen.content())) out << l->text();
    return out;
  };
  QStringList shown = settled();
  EXPECT_TRUE(shown.contains("Martin Anne"));
  EXPECT_TRUE(shown.contains("12 quai Perrache, 69003 Lyon"));
  auto [clients, biens] = rowsRead();
  EXPECT_TRUE(clients >= 1 && clients <= 2) << clients;
  EXPECT_TRUE(biens >= 2 && biens <= 4) << biens;

  window.execute("UPDATE clients SET nom = 'Petitjean' WHERE id = ?", {other});
  window.execute("UPDATE biens SET ville = 'Bron' WHERE id = ?", {otherBien});
  settled();
  EXPECT_EQ(rowsRead(), std::make_pair(0, 0)) << "another client's and property's writes";

  window.execute("UPDATE biens SET adresse_rue = 'quai Rambaud' WHERE id = ?", {bienB});
  shown = settled();
  EXPECT_TRUE(shown.contains("12 quai Rambaud, 69003 Lyon"));
  std::tie(clients, biens) = rowsRead();
  EXPECT_EQ(clients, 0);
  EXPECT_TRUE(biens >= 1 && biens <= 2) << biens;

  window.execute("UPDATE missions SET client_id = ? WHERE id = ?", {other, id});
  shown = settled();
  EXPECT_TRUE(shown.contains("Petitjean Luc"));
  EXPECT_FALSE(shown.contains("Martin Anne"));
  std::tie(clients, biens) = rowsRead();
  EXPECT_TRUE(clients >= 1 && clients <= 2) << clients;
  EXPECT_EQ(biens, 0);
}

}  // namespace
