/*
 * Drives the asbestos home, zone, sample and conclusion pages by clicks, typing and dialog
 * answers, then compares the dossier's rows with the widgets shown. A test seeds rows through
 * repo(), shows a page on them, and calls settle() before it looks, since a page reacts to a write
 * through the event loop. Many checks compare widget pointers, build counts and rows read before
 * and after a write, because the pages are expected to patch what they show and not to build
 * again. Refused writes are made with an SQL trigger named plein, which aborts updates until the
 * test drops it.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/router.h"
#include "features/amiante/amiante_conclusion_screen.h"
#include "features/amiante/amiante_dashboard_screen.h"
#include "features/amiante/amiante_prelevement_screen.h"
#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_zpso_screen.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/documents_paths.h"
#include "shared/edit_session.h"
#include "shared/mic_text_field.h"
#include "shared/photo_thumb.h"
#include "shared/pictured_button.h"
#include "shared/info_banner.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/text_label.h"
#include "shared/theme.h"
#include "shared/wheel_guard.h"
#include "support/dossier_screen_fixture.h"
#include "support/pixels.h"
#include "support/program_style_scope.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/unreadable_pictures.h"
#include "support/wait_for.h"
#include "support/wheel.h"
#include "support/work_counts.h"
#include "support/widget_text.h"
#include "support/work_counts.h"
#include "support/own_style_sheets.h"
#include "support/program_style_scope.h"

namespace {

// The scope, window, picker and the show, settle and answer helpers come from
// DossierScreenFixture. The helpers below find widgets by object name and by an id kept in a
// dynamic property, so a test can look a widget up again after a write and compare the pointers.
class AmianteScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  // Takes the repository from the scope the pages are given, for mission m1. Zones belong to one
  // mission type, so a test on another type has to name it in each call.
  AmianteRepository& repo(const QString& type = "DTA") { return *scope.read(amianteRepoProvider, {"m1", type}); }

  // Returns null when no card carries the id. A pointer kept from an earlier call still has to be
  // checked against a new lookup after a write, as the page may have replaced the card.
  QWidget* zpsoCard(QWidget* screen, const QString& id) {
    for (QWidget* w : screen->findChildren<QWidget*>("zpsoCard"))
      if (w->property("zpsoId").toString() == id) return w;
    return nullptr;
  }
  // A closed dialog can remain a child of the window until it is deleted, so the name alone could
  // find an old one; visibility tells which is open.
  QDialog* openDialog(const QString& name) {
    for (QDialog* d : window.findChildren<QDialog*>(name))
      if (d->isVisible()) return d;
    return nullptr;
  }
  QStringList comboItems(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }
  // Counts hidden banners too, unlike shownBanners(). A page can keep a banner hidden as a child,
  // so use this one where the banner is known to be shown or only its presence matters.
  QList<InfoBanner*> banners(QWidget* screen, const QString& name) {
    return screen->findChildren<InfoBanner*>(name);
  }
  // The banners of that name the screen shows.
  QList<InfoBanner*> shownBanners(QWidget* screen, const QString& name) {
    QList<InfoBanner*> shown;
    // isVisibleTo() asks whether the banner would show if the page did, so the answer does not
    // depend on the window itself being on screen.
    for (InfoBanner* b : screen->findChildren<InfoBanner*>(name))
      if (b->isVisibleTo(screen)) shown << b;
    return shown;
  }
  // Counts the writes to a table from now on (each row written counts once).
  void countWrites(const QString& table) {
    // IF NOT EXISTS lets a test call this more than once, but nothing is reset: compare writes()
    // before and after, do not expect it to start at zero.
    dossierDb().execute("CREATE TABLE IF NOT EXISTS test_writes (n INTEGER)");
    // The trigger fires on updates, not on inserts. %1 stands both in the trigger's name and for
    // its table, and the one arg() fills both.
    dossierDb().execute(QString("CREATE TRIGGER IF NOT EXISTS count_%1 AFTER UPDATE ON %1 BEGIN "
                                "INSERT INTO test_writes VALUES (1); END").arg(table));
  }
  // The table read here is made by countWrites(), which has to be called first.
  int writes() { return dossierDb().scalar("SELECT COUNT(*) FROM test_writes").toInt(); }
  // A stored photo of the dossier, as its path relative to Documents.
  QString storedPhoto(const QString& name) {
    QDir().mkpath(dossierDir() + "/photos");
    QFile file(dossierDir() + "/photos/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // A small but genuine picture, so that a thumbnail has something to decode. The file is closed
    // and flushed when it goes out of scope at the return.
    file.write(jpegBytes({8, 8}));
    return QDir(DocumentsPaths::root()).relativeFilePath(file.fileName());
  }
  // A photo taken through the form's "Ajouter une photo".
  void addPhotoThroughForm(QWidget* screen) {
    // The picker's answer has to be in place before the click, since choosing a row of the sheet
    // asks the picker for the picture.
    picker->image = PickedImage{"zone.jpg", jpegBytes({8, 8})};
    screen->findChild<QToolButton*>("ajouterPhoto")->click();
    // Sheets opened earlier in a test may still be children of the window, hence the visibility
    // check before a row is clicked.
    for (auto* sheet : window.findChildren<BottomSheet*>())
      if (sheet->isVisible())
        for (auto* row : sheet->findChildren<QPushButton*>("sheetRow"))
          if (row->text() == "Choisir dans la photothèque") row->click();
    settle();
  }
  // The thumbnails shown, by path.
  QHash<QString, PhotoThumb*> thumbs(QWidget* screen) {
    // The stored path is the key and the widget the value: equal keys mean the same photos are
    // shown, equal pointers mean the thumbnails were not made again.
    QHash<QString, PhotoThumb*> out;
    for (PhotoThumb* t : screen->findChildren<PhotoThumb*>())
      if (t->isVisibleTo(screen)) out.insert(t->storedPath(), t);
    return out;
  }
  // The line edit of that name, typed in and keeping the focus, the window active.
  QLineEdit* typeWithFocus(QWidget* screen, const QString& name, const QString& text) {
    // Keyboard focus goes to a widget of the active window, so the window is activated and the
    // events are run before setFocus(). Without this the tests on a field being typed in would
    // have no focused field.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    settle();
    auto* field = screen->findChild<QLineEdit*>(name);
    field->setFocus();
    typeText(field, text);
    settle();
    return field;
  }
  // The line edit of that name the screen shows, or null.
  QLineEdit* shownField(QWidget* screen, const QString& name) {
    auto* field = screen->findChild<QLineEdit*>(name);
    return field && field->isVisibleTo(screen) ? field : nullptr;
  }
};

TEST_F(AmianteScreensTest, HomeShowsTheTypeZonesAndTheirResults) {
  // This home shows RAAT, while the zone added below goes to DTA, the default of repo(). The empty
  // texts here are therefore those of a type with no zone.
  auto* empty = show(new AmianteDashboardScreen(scope, "m1", "RAAT"));
  EXPECT_EQ(empty->title(), QString("Diagnostic Amiante"));
  QStringList texts = labelTexts(empty);
  EXPECT_TRUE(texts.contains("Repérage Avant Travaux (RAAT)\nListes concernées : A, B, C, AC, BC"));
  EXPECT_TRUE(texts.contains("Aucune ZPSO"));
  EXPECT_TRUE(texts.contains("ZPSO (0)"));
  EXPECT_TRUE(shownBanners(empty, "presenceAmiante").isEmpty());

  const QString z = repo().addZpso();
  repo().updateZpso(z, {{"nom", "Plafond"}, {"materiau", "Dalles de faux plafond"}});
  const QString p = repo().addPrelevement(z);
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  texts = labelTexts(screen);
  EXPECT_TRUE(texts.contains("Dossier Technique Amiante (DTA)\nListes concernées : A, B"));
  EXPECT_TRUE(texts.contains("ZPSO (1)"));
  EXPECT_TRUE(texts.contains("ZPSO_0001 — Plafond"));
  EXPECT_TRUE(texts.contains("Ech_0001 · Plafond · Liste A"));
  QWidget* card = zpsoCard(screen, z);
  ASSERT_NE(card, nullptr);
  // A fully transparent accent means no result colour: the zone has one sample, still waiting.
  EXPECT_EQ(card->property("accentColor").value<QColor>().alpha(), 0) << "open zone";
  // Settling without a sample is offered on a zone that has none; one sample is enough to take the
  // button away.
  EXPECT_EQ(buttonWithText(card, "Statuer sans prélèvement"), nullptr) << "the zone has a sample";

  card->findChild<QPushButton*>("pill_Négatif")->click();
  settle();
  EXPECT_EQ(repo().prelevement(p)->value("resultat_labo").toString(), QString("Négatif"));
  // The card is looked up again, so the checks hold whether the page patched it or put another in
  // its place.
  card = zpsoCard(screen, z);
  EXPECT_EQ(card->property("accentColor").value<QColor>(), appTheme().semantic.success);
  EXPECT_TRUE(card->findChild<QPushButton*>("pill_Négatif")->property("current").toBool());

  card->findChild<QPushButton*>("pill_Positif")->click();
  settle();
  EXPECT_EQ(zpsoCard(screen, z)->property("accentColor").value<QColor>(), appTheme().semantic.danger);
  ASSERT_EQ(shownBanners(screen, "presenceAmiante").size(), 1);
  EXPECT_EQ(shownBanners(screen, "presenceAmiante")[0]->kind(), BannerKind::warning);

  // Deleting the zone asks first, naming its sample.
  zpsoCard(screen, z)->findChild<QToolButton*>("supprimerZpso")->click();
  settle();
  // The click has opened a question and deleted nothing yet.
  EXPECT_EQ(repo().zpsos().size(), 1);
  bool named = false;
  // The title of the dialog is not relied on: the labels of each visible dialog are joined and
  // searched. The sentence is in the singular because the zone has one sample.
  for (QDialog* d : window.findChildren<QDialog*>())
    if (d->isVisible()) named = labelTexts(d).join('\n').contains("et son prélèvement seront placés dans la corbeille des ZPSO.");
  EXPECT_TRUE(named);
  // Cancelling must leave the sample, and with it the zone that the next click asks about again.
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_EQ(repo().prelevements().size(), 1);
  zpsoCard(screen, z)->findChild<QToolButton*>("supprimerZpso")->click();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_TRUE(repo().zpsos().isEmpty());
  EXPECT_TRUE(repo().prelevements().isEmpty());
  EXPECT_TRUE(labelTexts(screen).contains("Aucune ZPSO"));
}

// A result tapped colours its zone's card: no sheet is set on the card (which would style
// again the texts, buttons and sample lines it holds); the border is drawn in the result's colour.
TEST_F(AmianteScreensTest, AResultTappedStylesItsZoneCardAlone) {
  ProgramStyleScope style;  // draws the cards
  const QString z = repo().addZpso();
  repo().updateZpso(z, {{"nom", "Plafond"}, {"materiau", "Dalles de faux plafond"}});
  repo().addPrelevement(z);
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  settle();
  QWidget* card = zpsoCard(screen, z);
  ASSERT_NE(card, nullptr);
  // Takes card by reference, since the loop below assigns it again. The strip grabbed is 4 pixels
  // wide and 10 high, at the left edge around mid-height, where the border is drawn and no text
  // is.
  const auto border = [&card](const QColor& colour) {
    return pixelsNear(card->grab().toImage(), QRect(0, card->height() / 2 - 5, 4, 10), colour, 12);
  };
  // Checked before any tap: if the strip already held the result's colour, finding it afterwards
  // would prove nothing.
  EXPECT_EQ(border(appTheme().semantic.success), 0);
  for (const auto& [pill, colour] : {std::pair{"pill_Négatif", appTheme().semantic.success},
                                     std::pair{"pill_Positif", appTheme().semantic.danger}}) {
    SCOPED_TRACE(pill);
    // Counting begins before the click and covers the whole page, so a restyle of another card
    // would show as well as one of the tapped card.
    RestyleCount restyled(screen);
    zpsoCard(screen, z)->findChild<QPushButton*>(pill)->click();
    settle();
    card = zpsoCard(screen, z);
    EXPECT_EQ(card->property("accentColor").value<QColor>(), colour);
    EXPECT_GT(border(colour), 0);
    EXPECT_EQ(restyled.count(), 0) << restyled.which().toStdString();
  }
}

// The presence banner keeps its place while hidden: when a tap makes it come or go, the
// tapped zone and the cards below it stay where they were on the screen, wide or narrow.
TEST_F(AmianteScreensTest, TheCardsStayInPlaceWhenATapShowsOrHidesThePresenceBanner) {
  const QString sampled = repo().addZpso();
  repo().updateZpso(sampled, {{"nom", "Plafond"}});
  repo().addPrelevement(sampled);
  const QString below = repo().addZpso();
  repo().addPrelevement(below);
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  // Positions are taken in the window's coordinates, so a shift caused by a banner above or by the
  // scroll area moving both count as a change.
  const auto at = [&](QWidget* w) { return w->mapTo(&window, QPoint(0, 0)); };
  for (const int width : {1000, 360}) {
    SCOPED_TRACE(width);
    window.resize(width, 800);
    settle();
    // Positive shows the banner, then negative hides it, so both widths start from a page without
    // the banner and see it come and go.
    for (const auto& [pill, shown] : {std::pair{"pill_Positif", 1}, std::pair{"pill_Négatif", 0}}) {
      SCOPED_TRACE(pill);
      // The tapped pill and its position are taken before the click. Afterwards the pill is found
      // again by name, since the old pointer is not known to be the widget now shown.
      QPushButton* tapped = zpsoCard(screen, sampled)->findChild<QPushButton*>(pill);
      const QPoint tappedAt = at(tapped);
      const QPoint cardAt = at(zpsoCard(screen, sampled));
      const QPoint belowAt = at(zpsoCard(screen, below));
      // A real press and release at the pill, not click(), so that anything the mouse and focus
      // events cause is part of what is measured.
      QTest::mouseClick(tapped, Qt::LeftButton);
      settle();
      ASSERT_EQ(shownBanners(screen, "presenceAmiante").size(), shown);
      EXPECT_EQ(at(zpsoCard(screen, sampled)->findChild<QPushButton*>(pill)), tappedAt);
      EXPECT_EQ(at(zpsoCard(screen, sampled)), cardAt);
      EXPECT_EQ(at(zpsoCard(screen, below)), belowAt);
    }
  }

  // A zone settled positive through the dialog: the cards under the dialog stay too.
  const QString settled = repo().addZpso();
  QApplication::processEvents();  // the dossier tells its pages of the write
  settle();
  const QPoint cardAt = at(zpsoCard(screen, settled));
  const QPoint firstAt = at(zpsoCard(screen, sampled));
  zpsoCard(screen, settled)->findChild<QPushButton*>("statuerSansPrelevement")->click();
  QDialog* dialog = openDialog("statuerDialog");
  ASSERT_NE(dialog, nullptr);
  // The sheets are joined into one text so that a failure prints which widget's sheet was found.
  EXPECT_EQ(ownStyleSheets(dialog).join('\n').toStdString(), "");
  dialog->findChild<SegmentedSelector*>("resultat")->segment("Positif")->click();
  dialog->findChild<QPushButton*>("valider")->click();
  settle();
  ASSERT_EQ(shownBanners(screen, "presenceAmiante").size(), 1);
  EXPECT_EQ(at(zpsoCard(screen, settled)), cardAt);
  EXPECT_EQ(at(zpsoCard(screen, sampled)), firstAt);
}

// A result tapped lays out and paints the home's texts from the layouts their labels keep:
// the zone cards' titles, materials and sample lines are not shaped again for each height
// the page's layout asks, nor to be painted.
TEST_F(AmianteScreensTest, TheHomePaintedAfterAResultDrawsItsTextsFromTheirLayouts) {
  // QApplication takes ownership of the style given to setStyle(). The pointer is kept only to
  // read its counter, and it is dead once "Fusion" replaces it at the end of the test.
  auto* style = new TextLabel::Style;
  QApplication::setStyle(style);
  for (const QString& nom : {"Plafond", "Cloison"}) {
    const QString z = repo().addZpso();
    repo().updateZpso(z, {{"nom", nom}, {"materiau", "Dalles de faux plafond"}});
    repo().addPrelevement(z);
    repo().addPrelevement(z);
  }
  const QString first = repo().zpsos().first().value("id").toString();
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  settle();
  // The tap comes before the count, so the texts are painted after a real relayout of the page and
  // not just after its first showing.
  zpsoCard(screen, first)->findChild<QPushButton*>("pill_Positif")->click();
  settle();
  // Counts the labels expected to be drawn from a kept layout: those visible in their card, with
  // text, and not rich text.
  int texts = 0;
  for (QWidget* card : screen->findChildren<QWidget*>("zpsoCard"))
    for (QLabel* label : card->findChildren<QLabel*>())
      if (label->isVisibleTo(card) && !label->text().isEmpty() && label->textFormat() != Qt::RichText) ++texts;
  // Two cards, each with at least a title, a material and two sample lines, make 8. The lower
  // bound keeps the equality below from passing with nothing counted.
  ASSERT_GE(texts, 2 * (2 + 2));
  int drawn = 0;
  for (QWidget* card : screen->findChildren<QWidget*>("zpsoCard")) {
    // grab() paints the card at once into a picture, so the difference in the style's counter is
    // what this card drew.
    const int before = style->textsDrawnFromLayouts();
    (void)card->grab();
    drawn += style->textsDrawnFromLayouts() - before;
  }
  EXPECT_EQ(drawn, texts);
  QApplication::setStyle(QStringLiteral("Fusion"));
}

// A deleted zone comes back from the trash with its samples, every value as it was; a
// zone number or sample number taken meanwhile is not given twice, and the user is told.
TEST_F(AmianteScreensTest, TheTrashRestoresAZoneWithItsSamplesAsTheyWere) {
  const QString z1 = repo().addZpso();
  repo().updateZpso(z1, {{"nom", "Plafond séjour"}, {"materiau", "Plâtre"}, {"decision_amiante", "non"}});
  const QString p1 = repo().addPrelevement(z1);
  repo().updatePrelevement(p1, {{"resultat_labo", "Amiante non détecté"}, {"localisation", "Angle nord"}});
  const QString p2 = repo().addPrelevement(z1);
  repo().updatePrelevement(p2, {{"resultat_labo", "Amiante détecté"}});
  const QString z2 = repo().addZpso();
  // Reads by SQL, so a deleted row is found as well as a live one. updated_at and deleted_at are
  // dropped because deleting and restoring are bound to change them; the other columns must come
  // back equal.
  const auto row = [&](const char* table, const QString& id) {
    QVariantMap m = dossierDb().selectOne(QString("SELECT * FROM %1 WHERE id = ?").arg(table), {id})->toMap();
    m.remove("updated_at");
    m.remove("deleted_at");
    return m;
  };
  const QVariantMap zoneBefore = row("zpso_amiante", z1);
  const QVariantMap sample1 = row("prelevement_amiante", p1);
  const QVariantMap sample2 = row("prelevement_amiante", p2);
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  // z1 is deleted first and z2 second, which is why ZPSO_0002 stands above ZPSO_0001 in the trash.
  for (const QString& z : {z1, z2}) {
    zpsoCard(screen, z)->findChild<QToolButton*>("supprimerZpso")->click();
    ASSERT_TRUE(answer("Supprimer"));
  }
  // Meanwhile a new zone takes the first number again, a new sample the first sample number.
  const QString z3 = repo().addZpso();
  const QString p3 = repo().addPrelevement(z3);
  EXPECT_EQ(repo().zpso(z3)->value("numero_zpso").toString(), "ZPSO_0001");
  EXPECT_EQ(repo().prelevement(p3)->value("numero_echantillon").toString(), "Ech_0001");
  screen->rebuild();

  QWidget* trash = openTrash(screen);
  ASSERT_NE(trash, nullptr);
  const QStringList shown = labelTexts(trash);
  EXPECT_TRUE(shown.contains("ZPSO_0001 — Plafond séjour · 2 prélèvement(s)")) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains("ZPSO_0002"));
  EXPECT_LT(shown.indexOf("ZPSO_0002"), shown.indexOf("ZPSO_0001 — Plafond séjour · 2 prélèvement(s)"))
      << "the last deleted first";
  // The containers around a line hold its text as well. Asking for exactly one restore button
  // tells the line from a container of both lines, which holds two.
  QToolButton* restaurer = nullptr;
  for (QWidget* line : trash->findChildren<QWidget*>())
    if (labelTexts(line).contains("ZPSO_0001 — Plafond séjour · 2 prélèvement(s)") &&
        line->findChildren<QToolButton*>("restaurer").size() == 1)
      restaurer = line->findChild<QToolButton*>("restaurer");
  ASSERT_NE(restaurer, nullptr);
  restaurer->click();
  settle();

  QVariantMap zoneAfter = row("zpso_amiante", z1);
  // take() checks the number and removes it in one go, so the rest of the row can be compared as a
  // whole. z3 holds ZPSO_0001, so the restored zone becomes ZPSO_0002, although the zone still in
  // the trash carries that number too.
  EXPECT_EQ(zoneAfter.take("numero_zpso").toString(), "ZPSO_0002");
  QVariantMap zoneExpected = zoneBefore;
  zoneExpected.remove("numero_zpso");
  EXPECT_EQ(zoneAfter, zoneExpected);
  QVariantMap s1 = row("prelevement_amiante", p1);
  // p3 holds Ech_0001 and p2 comes back with its own Ech_0002, so p1 gets 3. The new number has to
  // avoid the samples restored along with it, not just those already live.
  EXPECT_EQ(s1.take("numero_echantillon").toString(), "Ech_0003") << "Ech_0001 was taken";
  QVariantMap s1Expected = sample1;
  s1Expected.remove("numero_echantillon");
  EXPECT_EQ(s1, s1Expected);
  EXPECT_EQ(row("prelevement_amiante", p2), sample2) << "Ech_0002 was free";
  EXPECT_EQ(repo().zpsos().size(), 2);
  EXPECT_EQ(repo().prelevements(z1).size(), 2);
  ASSERT_NE(SnackBar::current(&window), nullptr);
  // The message lists the numbers that changed. Ech_0002 is absent from it, since that sample kept
  // its number.
  EXPECT_EQ(SnackBar::current(&window)->message(),
            QString("Restaurée avec un autre numéro, le sien ayant été repris : ZPSO_0001 → ZPSO_0002, "
                    "Ech_0001 → Ech_0003."));
  EXPECT_NE(zpsoCard(screen, z1), nullptr) << "the home shows it again";
  // The trash stays open and drops the restored line, while the other zone remains to be restored.
  EXPECT_FALSE(labelTexts(trash).contains("ZPSO_0001 — Plafond séjour · 2 prélèvement(s)"));
  EXPECT_TRUE(labelTexts(trash).contains("ZPSO_0002"));
}

// The home follows a write in place: a sample's result set shows in its own line and
// recolours its zone's card; a new sample adds one line, a zone deleted takes only its
// card; the other cards and lines, the button with the keyboard and the scroll stay.
TEST_F(AmianteScreensTest, TheHomeFollowsAWriteInPlace) {
  QStringList zones;
  QStringList samples;
  // Eight zones with two samples each make 16 lines. Sample i belongs to zone i / 2, so samples[5]
  // is the second one of zones[2].
  for (int i = 0; i < 8; ++i) {
    zones << repo().addZpso();
    repo().updateZpso(zones.last(), {{"nom", QString("Zone %1").arg(i)}, {"materiau", "Dalles"}});
    for (int k = 0; k < 2; ++k) samples << repo().addPrelevement(zones.last());
  }
  // A low window makes the page long enough to scroll past 300, which the assertion on the scroll
  // bar's maximum confirms.
  window.resize(1000, 600);
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  settle();
  // Maps the id to its widget. Comparing two of these maps compares pointers, so equality means
  // the same widgets are still there and not merely the same rows.
  auto tiles = [&] {
    QHash<QString, QWidget*> byId;
    for (QWidget* w : screen->findChildren<QWidget*>("prelevementTile")) byId.insert(w->property("prelevementId").toString(), w);
    return byId;
  };
  auto cards = [&] {
    QHash<QString, QWidget*> byId;
    for (QWidget* w : screen->findChildren<QWidget*>("zpsoCard")) byId.insert(w->property("zpsoId").toString(), w);
    return byId;
  };
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 300);
  scroll->verticalScrollBar()->setValue(300);
  // The focused button is on zones[6], which no step below writes or deletes, so a lost focus can
  // come only from the page rebuilding widgets it had no reason to touch.
  QPushButton* focused = zpsoCard(screen, zones[6])->findChild<QPushButton*>("ajouterPrelevement");
  focused->setFocus();
  const QHash<QString, QWidget*> tilesBefore = tiles();
  const QHash<QString, QWidget*> cardsBefore = cards();
  ASSERT_EQ(tilesBefore.size(), 16);
  ASSERT_EQ(cardsBefore.size(), 8);

  tilesBefore.value(samples[5])->findChild<QPushButton*>("pill_Positif")->click();
  settle();
  EXPECT_EQ(repo().prelevement(samples[5])->value("resultat_labo").toString(), QString("Positif"));
  const QHash<QString, QWidget*> tilesAfter = tiles();
  ASSERT_EQ(tilesAfter.size(), 16);
  for (auto it = tilesBefore.begin(); it != tilesBefore.end(); ++it) {
    EXPECT_EQ(tilesAfter.value(it.key()), it.value()) << "a result is set into its line";
  }
  EXPECT_TRUE(tilesAfter.value(samples[5])->findChild<QPushButton*>("pill_Positif")->property("current").toBool());
  EXPECT_EQ(cards(), cardsBefore);
  EXPECT_EQ(zpsoCard(screen, zones[2])->property("accentColor").value<QColor>(), appTheme().semantic.danger);
  EXPECT_EQ(shownBanners(screen, "presenceAmiante").size(), 1);
  EXPECT_TRUE(focused->hasFocus());
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);

  // A sample added elsewhere, then a zone deleted.
  const QString added = repo().addPrelevement(zones[4]);
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  QHash<QString, QWidget*> more = tiles();
  EXPECT_EQ(more.size(), 17);
  for (auto it = tilesAfter.begin(); it != tilesAfter.end(); ++it) EXPECT_EQ(more.value(it.key()), it.value());
  EXPECT_EQ(cards(), cardsBefore);
  repo().deleteZpso(zones[1]);
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  const QHash<QString, QWidget*> left = cards();
  EXPECT_EQ(left.size(), 7);
  EXPECT_FALSE(left.contains(zones[1]));
  for (auto it = left.begin(); it != left.end(); ++it) EXPECT_EQ(cardsBefore.value(it.key()), it.value());
  // There were 17 lines after the addition; zones[1] takes its two samples with it, leaving 15.
  EXPECT_EQ(tiles().size(), 15);
  EXPECT_TRUE(labelTexts(screen).contains("ZPSO (7)"));
  EXPECT_TRUE(focused->hasFocus());
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);

  // Not shown, the home does not follow; shown again it follows once, in place.
  const int builds = screen->buildCount();
  const int updates = screen->updateCount();
  screen->hide();
  repo().updatePrelevement(samples[5], {{"resultat_labo", "Négatif"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  repo().updateZpso(zones[0], {{"nom", "Plafond"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->updateCount(), updates);
  screen->show();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->updateCount(), updates + 1);
  EXPECT_EQ(zpsoCard(screen, zones[0])->findChild<QLabel*>("zpsoTitre")->text(), QString("ZPSO_0001 — Plafond"));
  // zones[2] holds samples[4], still waiting, and samples[5], now negative, so the zone is open
  // and loses its colour.
  EXPECT_EQ(zpsoCard(screen, zones[2])->property("accentColor").value<QColor>().alpha(), 0) << "open again";
  EXPECT_EQ(shownBanners(screen, "presenceAmiante").size(), 0);
}

// A write the home shows is read by its rows and shown on the cards of those rows, the
// page not built again: its own result pill, the settle dialog and a zone deleted; a
// sample added, a zone renamed or renumbered elsewhere (its card moves); two writes while
// it is hidden, shown once. Each time the page shows what a home made anew shows. A
// write whose rows are not named builds.
TEST_F(AmianteScreensTest, AWriteReadsAndShowsOnlyTheRowsWritten) {
  QStringList zones;
  QStringList samples;
  for (int i = 0; i < 8; ++i) {
    zones << repo().addZpso();
    repo().updateZpso(zones.last(), {{"nom", QString("Zone %1").arg(i)}, {"materiau", "Dalles"}});
    // Zones 0 to 5 get the samples, 12 in all. Zones 6 and 7 have none: one receives its first
    // sample below, the other keeps the button that settles a zone without a sample.
    if (i < 6)
      for (int k = 0; k < 2; ++k) samples << repo().addPrelevement(zones.last());
  }
  // Counted from the write's report on (connected before the page, so told first): what
  // the write itself reads is the repository's.
  std::unique_ptr<StatementCount> reads;
  bool counting = false;
  // The first report of a step creates the counter and later ones leave it alone. reads.reset()
  // arms it again for the next step, and the counting flag keeps writes made outside a step from
  // creating one.
  QObject::connect(&dossierDb(), &SqliteDb::changed, &window, [&] {
    if (counting && !reads) reads = std::make_unique<StatementCount>(dossierDb());
  });
  window.resize(1000, 600);
  auto* home = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  settle();
  const auto card = [&](const QString& id) { return zpsoCard(home, id); };
  const auto tile = [&](const QString& id) -> QWidget* {
    for (QWidget* w : home->findChildren<QWidget*>("prelevementTile"))
      if (w->property("prelevementId").toString() == id) return w;
    return nullptr;
  };
  // One write and what it may cost the page. The row counts are rows returned, not statements, so
  // a query that scans the whole table to find one zone would fail even if it ran once.
  struct Step {
    const char* what;
    std::function<void()> act;
    int zoneRows;    // rows of zones read
    int sampleRows;  // rows of samples read
    // Shown by the page's patch once the write is reported; the page's own result pill is
    // shown as it stores it.
    int patchesByReport = 1;
  };
  // The steps run in order on the same page and build on one another. samples[3] belongs to
  // zones[1], which the last step deletes with its two samples, so the positive result set first
  // goes with it. What keeps the presence banner afterwards is zones[7], settled positive in the
  // dialog.
  const std::vector<Step> steps{
      {"the home's own result pill",
       [&] { tile(samples[3])->findChild<QPushButton*>("pill_Positif")->click(); }, 0, 1, 0},
      {"a sample added elsewhere", [&] { repo().addPrelevement(zones[6]); }, 0, 1},
      {"a zone renamed elsewhere", [&] { repo().updateZpso(zones[2], {{"nom", "Plafond"}}); }, 1, 0},
      {"a zone renumbered: its card moves first",
       [&] { repo().updateZpso(zones[5], {{"numero_zpso", "ZPSO_0000"}}); }, 1, 0},
      {"the settle dialog",
       [&] {
         card(zones[7])->findChild<QPushButton*>("statuerSansPrelevement")->click();
         QDialog* dialog = openDialog("statuerDialog");
         dialog->findChild<SegmentedSelector*>("resultat")->setValue(amiante::kPositif);
         dialog->findChild<QLineEdit*>("reference")->setText("Rapport 12");
         dialog->findChild<QPushButton*>("valider")->click();
       },
       1, 0},
      {"a zone deleted with its samples",
       [&] {
         card(zones[1])->findChild<QToolButton*>("supprimerZpso")->click();
         ASSERT_TRUE(answer("Supprimer"));
       },
       1, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int builds = home->buildCount();
    const int patches = home->inPlaceCount();
    reads.reset();
    // Counting is switched on just before the action and off before the comparison page is built;
    // otherwise the rows that page reads would be charged to the step.
    counting = true;
    step.act();
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    counting = false;
    EXPECT_EQ(home->buildCount(), builds);
    EXPECT_EQ(home->inPlaceCount(), patches + step.patchesByReport);
    // Null here would mean the step reported no write at all, and the row counts below would have
    // nothing to read from.
    ASSERT_NE(reads, nullptr);
    EXPECT_EQ(reads->rowsNaming("zpso_amiante"), step.zoneRows) << reads->texts().join("\n").toStdString();
    EXPECT_EQ(reads->rowsNaming("prelevement_amiante"), step.sampleRows) << reads->texts().join("\n").toStdString();
    // A page built from the dossier as it stands now is the reference, so any text or state that
    // the patch forgot shows as a difference.
    AmianteDashboardScreen fresh(scope, "m1", "DTA");
    expectShowsAsBuiltAnew(home, fresh);
  }
  const QStringList texts = shownTexts(home);
  // The prefix "ZPSO_0" skips the heading with the number of zones. Renumbered to ZPSO_0000,
  // zones[5] must be the first card in the order shown.
  const auto firstZone = std::find_if(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("ZPSO_0"); });
  ASSERT_NE(firstZone, texts.end());
  EXPECT_EQ(*firstZone, QString("ZPSO_0000 — Zone 5"));
  EXPECT_EQ(shownBanners(home, "presenceAmiante").size(), 1);

  // Hidden, the home reads nothing; shown again, it shows both writes at once.
  const int builds = home->buildCount();
  const int patches = home->inPlaceCount();
  home->hide();
  reads.reset();
  {
    // This counter hides the outer one and starts before the writes, so it covers the writes' own
    // statements as well as anything the hidden page might read.
    StatementCount reads(dossierDb());
    repo().updatePrelevement(samples[3], {{"resultat_labo", "Négatif"}});
    // zones[7] carried the remaining positive result. Once it is negative the banner has to go
    // when the page is shown again.
    repo().updateZpso(zones[7], {{"resultat_evaluation", "Négatif"}});
    QApplication::processEvents();
    settle();
    EXPECT_EQ(reads.rowsNaming("zpso_amiante"), 0);
    EXPECT_EQ(reads.rowsNaming("prelevement_amiante"), 0);
  }
  home->show();
  settle();
  EXPECT_EQ(home->buildCount(), builds);
  EXPECT_EQ(home->inPlaceCount(), patches + 1);
  EXPECT_EQ(shownBanners(home, "presenceAmiante").size(), 0);
  {
    AmianteDashboardScreen fresh(scope, "m1", "DTA");
    expectShowsAsBuiltAnew(home, fresh);
  }

  // Rows not named (a change of the table's layout): the home builds.
  dossierDb().execute("ALTER TABLE zpso_amiante ADD COLUMN essai TEXT");
  dossierDb().execute("UPDATE zpso_amiante SET nom = 'Tout' WHERE diag_id IS NOT NULL");
  QApplication::processEvents();
  settle();
  EXPECT_EQ(home->buildCount(), builds + 1);
  {
    AmianteDashboardScreen fresh(scope, "m1", "DTA");
    expectShowsAsBuiltAnew(home, fresh);
  }
}

TEST_F(AmianteScreensTest, UnsettledZonesBlockTheConclusions) {
  // z1 has neither sample nor decision; z2 has a decision but no result. Only z1 may appear in the
  // alert.
  const QString z1 = repo().addZpso();
  repo().updateZpso(z1, {{"nom", "Plafond"}});
  const QString z2 = repo().addZpso();
  repo().updateZpso(z2, {{"nom", "Sol"}, {"decision_amiante", "Sur document consulté"}});
  Router router(scope);
  // The test owns the router's widget. Declared after the router, it is destroyed before it.
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/amiante/DTA");
  // The page is waited for, since push() is not assumed to have put it in place when it returns.
  ASSERT_TRUE(waitFor([&] { return qobject_cast<AmianteDashboardScreen*>(router.currentPage()) != nullptr; }));
  auto* screen = router.currentPage();

  screen->findChild<QPushButton*>("conclusions")->click();
  settle();
  QDialog* alert = nullptr;
  // The alert is searched under the routed widget and not under the fixture's window, because this
  // page lives in the router.
  for (QDialog* d : routed->findChildren<QDialog*>("alertDialog"))
    if (d->isVisible()) alert = d;
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->findChild<QLabel*>("alertTitle")->text(), QString("Action requise"));
  EXPECT_EQ(alert->findChild<QLabel*>("alertMessage")->text(),
            QString("Statuez d'abord ces ZPSO (analyse ou décision) :\n\n• ZPSO_0001 Plafond"));
  alert->close();
  settle();
  EXPECT_EQ(router.currentPage(), screen);

  // The decision alone lifts the block, with no result given. No events are run between this write
  // and the click, so the button has to look at the zones as they stand at the click.
  repo().updateZpso(z1, {{"decision_amiante", "Par jugement de l'opérateur"}});
  screen->findChild<QPushButton*>("conclusions")->click();
  EXPECT_EVENTUALLY_TRUE(qobject_cast<AmianteConclusionScreen*>(router.currentPage()) != nullptr);
}

// A decision the dossier refuses keeps its dialog open, as chosen and typed: "Valider" again
// stores it once the dossier takes it.
TEST_F(AmianteScreensTest, ADecisionRefusedKeepsItsDialogAsTyped) {
  const QString zoneId = repo("RAAT").addZpso();
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "RAAT"));
  zpsoCard(screen, zoneId)->findChild<QPushButton*>("statuerSansPrelevement")->click();
  // The pointer turns null if the dialog is deleted. That tells a dialog kept open after the
  // refusal from one that closed, and lets the last check accept either a hidden or a deleted
  // dialog.
  QPointer<QDialog> dialog = openDialog("statuerDialog");
  ASSERT_NE(dialog, nullptr);
  // For RAAT the dialog lists the consulted document first and the earlier analysis second, so
  // index 1 is "Sur ancienne analyse".
  dialog->findChild<QComboBox*>("decision")->setCurrentIndex(1);
  typeText(dialog->findChild<QLineEdit*>("reference"), "Rapport LabX n°12");
  // RAISE(ABORT) makes the UPDATE fail with this text and undoes it. The trigger covers updates
  // only, so rows can still be added and read while it stands.
  dossierDb().execute(
      "CREATE TRIGGER plein BEFORE UPDATE ON zpso_amiante BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  dialog->findChild<QPushButton*>("valider")->click();
  settle();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->findChild<QLineEdit*>("reference")->text(), QString("Rapport LabX n°12"));
  EXPECT_TRUE(repo("RAAT").zpso(zoneId)->value("decision_amiante").toString().isEmpty());
  dossierDb().execute("DROP TRIGGER plein");
  // The same dialog is used again without typing anything: what gets stored must be what it kept.
  dialog->findChild<QPushButton*>("valider")->click();
  settle();
  EXPECT_FALSE(dialog && dialog->isVisible());
  EXPECT_EQ(repo("RAAT").zpso(zoneId)->value("decision_amiante").toString(), QString("Sur ancienne analyse"));
  EXPECT_EQ(repo("RAAT").zpso(zoneId)->value("justification_decision").toString(), QString("Rapport LabX n°12"));
}

// A result the dossier refuses stays shown as tapped, through a build of the home, and is
// stored once the dossier takes it, at the next tap; going back meanwhile stays on the page.
TEST_F(AmianteScreensTest, AResultRefusedStaysShownAndIsStoredAtTheNextTap) {
  const QString zoneId = repo().addZpso();
  const QString first = repo().addPrelevement(zoneId);
  const QString second = repo().addPrelevement(zoneId);
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  QPointer<AmianteDashboardScreen> alive(screen);
  // Finds the pill through the sample's line at each call, because rebuild() below may replace the
  // widgets.
  const auto pill = [&](const QString& sample, const char* name) -> QPushButton* {
    for (QWidget* w : screen->findChildren<QWidget*>("prelevementTile"))
      if (w->property("prelevementId").toString() == sample) return w->findChild<QPushButton*>(name);
    return nullptr;
  };
  dossierDb().execute(
      "CREATE TRIGGER plein BEFORE UPDATE ON prelevement_amiante BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  pill(first, "pill_Positif")->click();
  settle();
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
  EXPECT_EQ(repo().prelevement(first)->value("resultat_labo").toString(), QString("En attente"));
  // Building again reads the row, which still says "En attente". The refused result has to be laid
  // over it, and the card's colour and the banner must follow that result, not the row.
  screen->rebuild();
  settle();
  EXPECT_TRUE(pill(first, "pill_Positif")->property("current").toBool());
  EXPECT_EQ(zpsoCard(screen, zoneId)->property("accentColor").value<QColor>(), appTheme().semantic.danger);
  EXPECT_EQ(shownBanners(screen, "presenceAmiante").size(), 1);
  // Going back tries the store again. It fails once more, so the page has to stay or the result
  // would be lost.
  screen->goBack();
  settle();
  ASSERT_TRUE(alive) << "still refused: the page stays";
  EXPECT_TRUE(screen->edits()->isDirty());
  dossierDb().execute("DROP TRIGGER plein");
  // The tap on the second sample carries the first one's waiting result with it: both are stored
  // and nothing is left to save.
  pill(second, "pill_Négatif")->click();
  settle();
  EXPECT_FALSE(screen->edits()->isDirty());
  EXPECT_EQ(repo().prelevement(first)->value("resultat_labo").toString(), QString("Positif"));
  EXPECT_EQ(repo().prelevement(second)->value("resultat_labo").toString(), QString("Négatif"));
  EXPECT_TRUE(pill(first, "pill_Positif")->property("current").toBool());
  EXPECT_TRUE(pill(second, "pill_Négatif")->property("current").toBool());
  AmianteDashboardScreen fresh(scope, "m1", "DTA");
  expectShowsAsBuiltAnew(screen, fresh);
}

TEST_F(AmianteScreensTest, SettleDialogOffersTheBasesOfTheMissionType) {
  const QString raatZone = repo("RAAT").addZpso();
  auto* raat = show(new AmianteDashboardScreen(scope, "m1", "RAAT"));
  zpsoCard(raat, raatZone)->findChild<QPushButton*>("statuerSansPrelevement")->click();
  QDialog* dialog = openDialog("statuerDialog");
  ASSERT_NE(dialog, nullptr);
  auto* decision = dialog->findChild<QComboBox*>("decision");
  // RAAT has three decisions, but the laboratory analysis is left out of this dialog, which is for
  // zones without a sample. Two remain here, and three for DTA further down.
  EXPECT_EQ(comboItems(decision), QStringList({"Sur document consulté", "Sur ancienne analyse"}));
  auto* reference = dialog->findChild<QLineEdit*>("reference");
  // Both RAAT choices rest on a document, so the reference field shows for either. The operator's
  // judgement, which DTA adds, hides it.
  EXPECT_TRUE(reference->isVisibleTo(dialog));
  decision->setCurrentIndex(1);
  EXPECT_TRUE(reference->isVisibleTo(dialog));
  // The result is preset to negative, and this zone is stored with it without any tap on the
  // selector.
  EXPECT_EQ(dialog->findChild<SegmentedSelector*>("resultat")->value(), QString("Négatif"));
  // The outer spaces must be gone from the row; those inside stay.
  typeText(reference, "  Rapport LabX n°12  ");
  dialog->findChild<QPushButton*>("valider")->click();
  settle();
  QVariantMap zone = *repo("RAAT").zpso(raatZone);
  EXPECT_EQ(zone.value("resultat_evaluation").toString(), QString("Négatif"));
  EXPECT_EQ(zone.value("decision_amiante").toString(), QString("Sur ancienne analyse"));
  EXPECT_EQ(zone.value("justification_decision").toString(), QString("Rapport LabX n°12"));
  EXPECT_EQ(zpsoCard(raat, raatZone)->property("accentColor").value<QColor>(), appTheme().semantic.success);

  const QString dtaZone = repo("DTA").addZpso();
  auto* dta = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  zpsoCard(dta, dtaZone)->findChild<QPushButton*>("statuerSansPrelevement")->click();
  dialog = openDialog("statuerDialog");
  ASSERT_NE(dialog, nullptr);
  decision = dialog->findChild<QComboBox*>("decision");
  EXPECT_EQ(comboItems(decision),
            QStringList({"Par jugement de l'opérateur", "Sur document consulté", "Sur ancienne analyse"}));
  reference = dialog->findChild<QLineEdit*>("reference");
  EXPECT_FALSE(reference->isVisibleTo(dialog));
  decision->setCurrentIndex(1);
  EXPECT_TRUE(reference->isVisibleTo(dialog));
  // Typed under a choice that shows the field, then hidden by going back to the judgement. The
  // text must not be stored with a decision it does not belong to.
  typeText(reference, "DTA 2019");
  decision->setCurrentIndex(0);
  EXPECT_FALSE(reference->isVisibleTo(dialog));
  dialog->findChild<SegmentedSelector*>("resultat")->segment("Positif")->click();
  dialog->findChild<QPushButton*>("valider")->click();
  settle();
  zone = *repo("DTA").zpso(dtaZone);
  EXPECT_EQ(zone.value("resultat_evaluation").toString(), QString("Positif"));
  EXPECT_EQ(zone.value("decision_amiante").toString(), QString("Par jugement de l'opérateur"));
  EXPECT_EQ(zone.value("justification_decision").toString(), QString()) << "the hidden field is not kept";
  EXPECT_EQ(shownBanners(dta, "presenceAmiante").size(), 1);
}

TEST_F(AmianteScreensTest, OperatorJudgementOnWorksSurveyIsFlaggedAndCannotBeChosen) {
  const QString z = repo("RAAT").addZpso();
  // Stored through the repository, because the RAAT form does not offer this decision. The form
  // therefore has to cope with a value for which it has no chip: the warning banner shows and no
  // chip exists for it.
  repo("RAAT").updateZpso(z, {{"decision_amiante", "Par jugement de l'opérateur"}});
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "RAAT", z));
  EXPECT_EQ(screen->title(), QString("ZPSO_0001"));
  EXPECT_EQ(shownBanners(screen, "avantTravaux").size(), 1);
  EXPECT_EQ(shownBanners(screen, "jugementNonConforme").size(), 1);
  auto* chips = screen->findChild<ChoiceChips*>("decisionChips");
  EXPECT_EQ(chips->chip("Par jugement de l'opérateur"), nullptr);
  EXPECT_EQ(chips->chips().size(), 3);
  EXPECT_EQ(shownField(screen, "justification_decision"), nullptr);

  // The position of the chips is taken with the warning shown above them; hiding it must not pull
  // them from under the pointer.
  const QPoint chipsAt = chips->mapTo(screen, QPoint());
  chips->chip("Sur document consulté")->click();
  settle();
  EXPECT_EQ(chips->mapTo(screen, QPoint()), chipsAt) << "the warning above keeps its place once hidden";
  EXPECT_EQ(repo("RAAT").zpso(z)->value("decision_amiante").toString(), QString("Sur document consulté"));
  EXPECT_TRUE(shownBanners(screen, "jugementNonConforme").isEmpty());
  auto* reference = shownField(screen, "justification_decision");
  ASSERT_NE(reference, nullptr);
  // The row is read straight after the typing with no settle() between, so the field stores as it
  // is typed in.
  typeText(reference, "DTA de 2015");
  EXPECT_EQ(repo("RAAT").zpso(z)->value("justification_decision").toString(), QString("DTA de 2015"));

  const QString dtaZone = repo("DTA").addZpso();
  // The same decision is allowed for DTA: the chip exists and is selected, and neither banner
  // shows.
  repo("DTA").updateZpso(dtaZone, {{"decision_amiante", "Par jugement de l'opérateur"}});
  auto* dta = show(new AmianteZpsoScreen(scope, "m1", "DTA", dtaZone));
  EXPECT_TRUE(shownBanners(dta, "avantTravaux").isEmpty());
  EXPECT_TRUE(shownBanners(dta, "jugementNonConforme").isEmpty());
  EXPECT_TRUE(dta->findChild<ChoiceChips*>("decisionChips")->chip("Par jugement de l'opérateur")->isSelected());
}

TEST_F(AmianteScreensTest, NormPickerFillsTheZoneAndShowsGuidanceOnly) {
  // The provider is overridden before the page is built. With three known items the tests below
  // can compare whole lists of tiles and not just look for one.
  scope.override(amianteNormeProvider, std::make_shared<NormeAmiante>(parseNormeAmiante(Json::parse(R"({"tableau_a1":[
    {"groupe":"Plafonds","items":[{"partie":"Plafond","ouvrage":"Flocage","aide_decision":"  Prélever toujours.  "},
                                  {"partie":"Faux plafond","ouvrage":"Dalles"}]},
    {"groupe":"Sols","items":[{"partie":"Sol","ouvrage":"Dalles vinyle"}]}]})"))));
  const QString z = repo().addZpso();
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));
  auto tiles = [&](BottomSheet* sheet) {
    QStringList out;
    for (QLabel* l : sheet->findChildren<QLabel*>("tileTitle")) out << l->text();
    return out;
  };

  screen->findChild<QPushButton*>("normeButton")->click();
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  EXPECT_EQ(tiles(sheet), QStringList({"Plafond", "Faux plafond", "Sol"}));
  auto* search = sheet->findChild<QLineEdit*>("normeSearch");
  // The tile's title is the part, while the search also looks in the work: "dalles" matches the
  // works of "Faux plafond" and "Sol", neither of which has the word in its title.
  search->setText("dalles");
  const QStringList lower = tiles(sheet);
  search->setText("DALLES");
  EXPECT_EQ(tiles(sheet), lower);
  EXPECT_EQ(lower, QStringList({"Faux plafond", "Sol"}));
  // Work comes before part in the searched text, so "Flocage Plafond" contains "FLOCAGE PLAF" but
  // not "PLAFOND FLO".
  search->setText("PLAFOND FLO");
  EXPECT_TRUE(tiles(sheet).isEmpty());
  search->setText("FLOCAGE PLAF");
  ASSERT_EQ(tiles(sheet), QStringList({"Plafond"}));
  // Choosing the item copies the part into nom and the work into materiau. Its guidance, trimmed,
  // goes to a banner on the form.
  QTest::mouseClick(sheet->findChildren<ClickableCard*>("sheetTile")[0], Qt::LeftButton);
  settle();

  QVariantMap zone = *repo().zpso(z);
  EXPECT_EQ(zone.value("nom").toString(), QString("Plafond"));
  EXPECT_EQ(zone.value("materiau").toString(), QString("Flocage"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("nom")->text(), QString("Plafond"));
  ASSERT_EQ(shownBanners(screen, "aideNorme").size(), 1);
  EXPECT_EQ(shownBanners(screen, "aideNorme")[0]->text(), QString("Aide NF X 46-020 (non imprimée) : Prélever toujours."));
  // Each column of the zone is searched, not just the likely ones, so the guidance cannot slip
  // into the row under another name.
  for (const QVariant& v : zone.values()) EXPECT_FALSE(v.toString().contains("Prélever")) << "never stored";

  screen->findChild<QToolButton*>("fermerAide")->click();
  settle();
  EXPECT_TRUE(shownBanners(screen, "aideNorme").isEmpty());
}

TEST_F(AmianteScreensTest, ZoneFormWritesRoomsConservationAndPresets) {
  scope.override(amiantePresetsProvider, std::make_shared<PresetsAmiante>(PresetsAmiante{{"Sol", "Dalles", "30x30"}}));
  const QString salon = addRoom("Salon");
  const QString cave = addRoom("Cave", "Sous-sol");
  const QString z = repo().addZpso();
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));

  auto* rooms = screen->findChild<FilterChips*>("piecesChips");
  ASSERT_NE(rooms, nullptr);
  // The list keeps the order of the taps: Cave then Salon, although Salon was added first. Tapping
  // Cave again removes it and leaves the rest.
  rooms->chipFor(cave)->click();
  settle();
  screen->findChild<FilterChips*>("piecesChips")->chipFor(salon)->click();
  settle();
  EXPECT_EQ(AmianteRepository::textList(*repo().zpso(z), "pieces_concernees"), QStringList({cave, salon}));
  screen->findChild<FilterChips*>("piecesChips")->chipFor(cave)->click();
  settle();
  EXPECT_EQ(AmianteRepository::textList(*repo().zpso(z), "pieces_concernees"), QStringList({salon}));

  auto* conservation = screen->findChild<QComboBox*>("statut_conservation");
  // A zone with no state must show no choice at all; index 0 would display "Score 1" for a state
  // nobody gave.
  EXPECT_EQ(conservation->currentIndex(), -1);
  // List A materials are graded by a score, list B ones by EP, AC1 or AC2.
  QStringList offered;
  for (int i = 0; i < conservation->count(); ++i) offered << conservation->itemData(i).toString();
  EXPECT_EQ(offered, QStringList({"Score 1", "Score 2", "Score 3", "EP", "AC1", "AC2", "AC", "Non dégradé"}));
  // The item is found by its stored value, which is the short code. The text shown is longer, as
  // the check below reads it.
  const int ac1 = conservation->findData("AC1");
  conservation->setCurrentIndex(ac1);
  // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the test emits
  // it by hand to stand for the choice.
  Q_EMIT conservation->activated(ac1);
  settle();
  EXPECT_EQ(repo().zpso(z)->value("statut_conservation").toString(), QString("AC1"));
  EXPECT_EQ(screen->findChild<QComboBox*>("statut_conservation")->currentText(),
            QString("AC1 — Action corrective 1er niveau"));

  typeText(screen->findChild<QLineEdit*>("localisation"), "Cave, mur nord");
  EXPECT_EQ(repo().zpso(z)->value("localisation").toString(), QString("Cave, mur nord"));

  screen->findChild<QPushButton*>("presetsButton")->click();
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  EXPECT_EQ(sheet->findChild<QLabel*>("sheetTitle")->text(), QString("Matériaux enregistrés (1)"));
  // A saved material fills three columns at once, and the form shows them without being opened
  // again.
  QTest::mouseClick(sheet->findChildren<ClickableCard*>("sheetTile")[0], Qt::LeftButton);
  settle();
  const QVariantMap zone = *repo().zpso(z);
  EXPECT_EQ(zone.value("nom").toString(), QString("Sol"));
  EXPECT_EQ(zone.value("materiau").toString(), QString("Dalles"));
  EXPECT_EQ(zone.value("caracteristiques").toString(), QString("30x30"));
  EXPECT_EQ(screen->findChild<QPlainTextEdit*>("caracteristiques")->toPlainText(), QString("30x30"));
}

// Two notches of the wheel over the focused "État de conservation" scroll the zone form and
// leave the state as chosen: it changes by a click or by the keyboard only.
TEST_F(AmianteScreensTest, TheWheelOverTheFocusedConservationStateScrollsTheForm) {
  WheelGuard::install();
  const QString z = repo().addZpso();
  repo().updateZpso(z, {{"statut_conservation", "EP"}});
  window.resize(420, 360);  // the form is taller than the window
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* conservation = screen->findChild<QComboBox*>("statut_conservation");
  ASSERT_NE(conservation, nullptr);
  ASSERT_EQ(conservation->currentData().toString(), "EP");
  QScrollArea* area = nullptr;  // the one the state scrolls in
  // Climbs from the state to the nearest scroll area that holds it; the page could have others.
  for (QWidget* w = conservation->parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
  ASSERT_NE(area, nullptr);
  area->ensureWidgetVisible(conservation);
  // Halving the position leaves room to scroll further down, without which the later comparison
  // could not grow. The state may have left the view by then, so it is brought back before it
  // takes the focus.
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() / 2);
  area->ensureWidgetVisible(conservation);
  settle();
  conservation->setFocus();
  settle();
  ASSERT_TRUE(conservation->hasFocus());
  const int before = area->verticalScrollBar()->value();
  // Two notches towards the bottom: the scroll position must grow while the focused state, which a
  // QComboBox would otherwise change on a wheel turn, stays at EP.
  turnWheel(conservation, -1);
  turnWheel(conservation, -1);
  settle();
  EXPECT_GT(area->verticalScrollBar()->value(), before) << "the page scrolled";
  EXPECT_EQ(conservation->currentData().toString(), "EP");
  EXPECT_EQ(repo().zpso(z)->value("statut_conservation").toString(), "EP");
  // AC1 follows EP in the list, so one press of the down key gives it.
  QTest::keyClick(conservation, Qt::Key_Down);
  settle();
  EXPECT_EQ(conservation->currentData().toString(), "AC1") << "the keyboard still chooses";
}

// The zone form follows its zone in place. Its own writes (a decision, a room, a photo
// added or removed) build nothing: the widgets stay, the field being typed in keeps its
// text and the focus, one thumbnail comes or goes. Another screen's write sets the
// values shown without writing them back and leaves the field being typed in alone.
TEST_F(AmianteScreensTest, TheZoneFormFollowsItsZoneInPlace) {
  const QString salon = addRoom("Salon");
  const QString cave = addRoom("Cave", "Sous-sol");
  const QString z = repo().addZpso();
  const QStringList photos{storedPhoto("a.jpg"), storedPhoto("b.jpg")};
  repo().updateZpso(z, {{"nom", "Dalles"}, {"caracteristiques", "60x60"}});
  repo().saveZpsoList(z, "photos", photos);
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));
  // This field stays focused and unfinished for most of the test; it is the one no update may
  // overwrite.
  QLineEdit* localisation = typeWithFocus(screen, "localisation", "Cave");
  const int builds = screen->buildCount();
  auto* nom = screen->findChild<MicTextField*>("field_nom");
  auto* decisions = screen->findChild<ChoiceChips*>("decisionChips");
  auto* rooms = screen->findChild<FilterChips*>("piecesChips");
  Chip* caveChip = rooms->chipFor(cave);
  const QHash<QString, PhotoThumb*> before = thumbs(screen);
  ASSERT_EQ(before.size(), 2);
  // Compares the pointers taken at the start with fresh lookups, so a widget replaced by an
  // identical one fails although the page would look the same.
  auto unchanged = [&] {
    EXPECT_EQ(screen->buildCount(), builds);
    EXPECT_EQ(screen->findChild<MicTextField*>("field_nom"), nom);
    EXPECT_EQ(screen->findChild<ChoiceChips*>("decisionChips"), decisions);
    EXPECT_EQ(rooms->chipFor(cave), caveChip);
    EXPECT_EQ(screen->findChild<QLineEdit*>("localisation"), localisation);
    EXPECT_EQ(localisation->text(), QString("Cave"));
  };

  decisions->chip("Sur document consulté")->click();
  settle();
  EXPECT_EQ(repo().zpso(z)->value("decision_amiante").toString(), QString("Sur document consulté"));
  EXPECT_NE(shownField(screen, "justification_decision"), nullptr);
  caveChip->click();
  settle();
  EXPECT_EQ(AmianteRepository::textList(*repo().zpso(z), "pieces_concernees"), QStringList({cave}));
  EXPECT_TRUE(caveChip->isSelected());
  unchanged();
  EXPECT_EQ(QApplication::focusWidget(), localisation);

  addPhotoThroughForm(screen);
  QHash<QString, PhotoThumb*> after = thumbs(screen);
  ASSERT_EQ(after.size(), 3);
  for (const QString& path : photos) EXPECT_EQ(after.value(path), before.value(path));
  // The path of the photo just added is not known in advance, so it is read back here and used to
  // check which photos remain after the deletion.
  const QStringList three = AmianteRepository::textList(*repo().zpso(z), "photos");
  ASSERT_EQ(three.size(), 3);
  // The first photo goes; the second must keep its thumbnail, and the new one its place at the end
  // of the list.
  after.value(photos[0])->askDelete();
  ASSERT_TRUE(answer("Supprimer"));
  after = thumbs(screen);
  EXPECT_EQ(after.size(), 2);
  EXPECT_EQ(after.value(photos[1]), before.value(photos[1]));
  EXPECT_EQ(AmianteRepository::textList(*repo().zpso(z), "photos"), QStringList({photos[1], three[2]}));
  unchanged();

  // Another screen writes the zone: nothing of it is written again from here.
  QApplication::setActiveWindow(&window);  // the photo sheet and the confirmation took the focus
  localisation->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), localisation);
  // Counting starts after the form's own writes. The repository's writes below do count, so their
  // total is taken before the page hears of them, and it must not rise when the page shows them.
  countWrites("zpso_amiante");
  repo().updateZpso(z, {{"nom", "Plafond"},
                        {"caracteristiques", "Perforé"},
                        {"localisation", "Ailleurs"},
                        {"statut_conservation", "AC1"},
                        {"decision_amiante", "Par jugement de l'opérateur"}});
  repo().saveZpsoList(z, "pieces_concernees", {salon});
  repo().saveZpsoList(z, "photos", {photos[1]});
  const int written = writes();
  {
    // Three calls wrote the zone, yet the page reads its row once: the reports are gathered before
    // it looks.
    StatementCount reads(dossierDb());
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(reads.naming("pieces"), 0) << "the building tree is not read again";
    EXPECT_EQ(reads.rowsNaming("zpso_amiante"), 1);
  }
  EXPECT_EQ(writes(), written);
  EXPECT_EQ(screen->buildCount(), builds) << "shown in place";
  EXPECT_EQ(screen->inPlaceCount(), 1);
  EXPECT_EQ(screen->findChild<MicTextField*>("field_nom"), nom);
  EXPECT_EQ(nom->text(), QString("Plafond"));
  EXPECT_EQ(screen->findChild<QPlainTextEdit*>("caracteristiques")->toPlainText(), QString("Perforé"));
  EXPECT_EQ(screen->findChild<QComboBox*>("statut_conservation")->currentText(),
            QString("AC1 — Action corrective 1er niveau"));
  EXPECT_TRUE(decisions->chip("Par jugement de l'opérateur")->isSelected());
  EXPECT_EQ(shownField(screen, "justification_decision"), nullptr);
  EXPECT_EQ(rooms->selected(), QStringList({salon}));
  EXPECT_EQ(thumbs(screen).keys(), QStringList({photos[1]}));
  EXPECT_EQ(thumbs(screen).value(photos[1]), before.value(photos[1]));
  EXPECT_EQ(QApplication::focusWidget(), localisation);
  EXPECT_EQ(localisation->text(), QString("Cave")) << "the field being typed in keeps its text";
  // The row and the field differ on purpose: the other screen's "Ailleurs" is stored, while the
  // field still shows "Cave". The page neither overwrites the typing nor writes it over the newer
  // value.
  EXPECT_EQ(repo().zpso(z)->value("localisation").toString(), QString("Ailleurs"));

  // Not shown, the form does not follow; shown again it follows once, in place; a room
  // renamed in the building tree builds.
  screen->hide();
  repo().updateZpso(z, {{"nom", "Sol"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  // The update count is the builds plus the one update in place so far. The write made while
  // hidden adds nothing until the form is shown, which then makes it two.
  EXPECT_EQ(screen->updateCount(), builds + 1);
  screen->show();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->updateCount(), builds + 2);
  EXPECT_EQ(nom->text(), QString("Sol"));
  // A room's name is on the chips, which come from the building tree and not from the zone's row,
  // so this change is the one that builds the form again.
  scope.read(descriptifRepoProvider, QString("m1"))->renamePieces("Salon", "Séjour");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->buildCount(), builds + 1);
}

// The home's result pills and text buttons are drawn through the sheet once for their
// state and what is under them: the home shown again (back from a zone) draws none; a
// result tapped draws none outside its zone's card.
TEST_F(AmianteScreensTest, TheHomeShownAgainDrawsNoButtonThroughTheSheet) {
  // The program's style has to be in force, since the count is about buttons drawn through its
  // sheet.
  ProgramStyleScope programStyle;
  QStringList samples;
  for (int i = 0; i < 3; ++i) {
    const QString z = repo().addZpso();
    repo().updateZpso(z, {{"nom", QString("Zone %1").arg(i)}});
    for (int k = 0; k < 2; ++k) samples << repo().addPrelevement(z);
  }
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  settle();
  QList<PicturedButton*> buttons;
  for (QPushButton* b : screen->findChildren<QPushButton*>())
    if (b->objectName().startsWith("pill_") || b->objectName() == "ajouterPrelevement" || b->objectName() == "conclusions") {
      // A plain button among these would escape the count of faces drawn, so the cast is asserted
      // for hidden ones too, before visibility decides which are counted.
      auto* pictured = qobject_cast<PicturedButton*>(b);
      ASSERT_NE(pictured, nullptr) << b->objectName().toStdString();
      if (b->isVisible()) buttons << pictured;
    }
  // Six samples with two pills each, one add button for each of the three zones, and the
  // conclusions button: 16.
  ASSERT_EQ(buttons.size(), 6 * 2 + 3 + 1);
  const auto drawn = [&] {
    int faces = 0;
    for (PicturedButton* b : buttons) faces += b->facesDrawn();
    return faces;
  };
  int before = drawn();
  // Zero here would make the later differences of zero meaningless.
  ASSERT_GT(before, 0) << "the buttons in the window are drawn";
  screen->hide();
  settle();
  screen->show();
  settle();
  EXPECT_EQ(drawn() - before, 0);
  QWidget* tile = nullptr;
  for (QWidget* w : screen->findChildren<QWidget*>("prelevementTile"))
    if (w->property("prelevementId").toString() == samples[2]) tile = w;
  ASSERT_NE(tile, nullptr);
  // Climbs from the line to its zone's card. samples[2] is the first sample of the second zone, so
  // there are cards on both sides that must not be drawn again.
  QWidget* card = tile->parentWidget();
  while (card && card->objectName() != "zpsoCard") card = card->parentWidget();
  ASSERT_NE(card, nullptr);
  const auto drawnElsewhere = [&] {
    int faces = 0;
    for (PicturedButton* b : buttons)
      if (!card->isAncestorOf(b)) faces += b->facesDrawn();
    return faces;
  };
  before = drawnElsewhere();
  // The tapped pill must be drawn at least once more while the buttons outside the card are not
  // drawn at all; without the first check a page that ignored the tap would pass.
  const int inTile = tile->findChild<PicturedButton*>("pill_Positif")->facesDrawn();
  QTest::mouseClick(tile->findChild<QPushButton*>("pill_Positif"), Qt::LeftButton);
  settle();
  EXPECT_GT(tile->findChild<PicturedButton*>("pill_Positif")->facesDrawn(), inTile) << "the tapped pill is tinted";
  EXPECT_EQ(drawnElsewhere() - before, 0);
}

// A decision tapped shows or hides the reference field under the chips: what is above it
// (the rooms' chips, the photos, the labels) is not painted again, in the program's look.
TEST_F(AmianteScreensTest, ADecisionTappedPaintsNothingAboveTheChips) {
  ProgramStyleScope programStyle;
  // Twenty rooms give a tall block of chips above the decisions, all of which would be repainted
  // by a careless relayout.
  for (int i = 0; i < 20; ++i) addRoom(QString("Pièce %1").arg(i + 1));
  const QString z = repo().addZpso();
  repo().updateZpso(z, {{"nom", "Dalles"}});
  repo().saveZpsoList(z, "photos", {storedPhoto("a.jpg"), storedPhoto("b.jpg"), storedPhoto("c.jpg")});
  window.resize(1000, 600);
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));
  settle();
  auto* decisions = screen->findChild<ChoiceChips*>("decisionChips");
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_TRUE(decisions && scroll);
  scroll->ensureWidgetVisible(decisions, 0, 0);
  // The thumbnails shown decoded, and the focus where the taps take it (a field's label
  // changes with its focus): a decision tapped and tapped away first.
  for (const char* decision : {"Sur document consulté", "Par analyse laboratoire"}) {
    QTest::mouseClick(decisions->chip(decision), Qt::LeftButton);
    settle();
    // repaint() paints at once, so what is still pending is drawn now and not charged to the first
    // tap counted.
    window.repaint();
  }
  std::vector<std::unique_ptr<PaintCount>> above;
  QStringList names;
  for (QWidget* w : screen->findChildren<QWidget*>()) {
    // Thumbnails, labels and chips are watched, except the decision chips, which a tap has to
    // repaint. Of those, a widget is kept when part of it is visible and its bottom edge is no
    // lower than the top of the decision chips.
    const bool watched = qobject_cast<PhotoThumb*>(w) || qobject_cast<QLabel*>(w) ||
                         (qobject_cast<Chip*>(w) && !decisions->isAncestorOf(w));
    if (watched && w->isVisible() && !w->visibleRegion().isEmpty() &&
        w->mapTo(screen, QPoint(0, w->height())).y() <= decisions->mapTo(screen, QPoint(0, 0)).y()) {
      above.push_back(std::make_unique<PaintCount>(w));
      names << w->metaObject()->className();
    }
  }
  // Makes sure that the photos and the room chips were in view. With the page scrolled elsewhere
  // the list could be empty and the zero below would mean nothing.
  ASSERT_TRUE(names.contains("PhotoThumb") && names.contains("Chip")) << names.join(' ').toStdString();
  int tap = 0;
  // The warm-up ended on the laboratory analysis, so these three taps show the reference field,
  // hide it and show it again.
  for (const auto& [decision, reference] : {std::pair{"Sur document consulté", true},
                                            std::pair{"Par analyse laboratoire", false},
                                            std::pair{"Sur document consulté", true}}) {
    SCOPED_TRACE(testing::Message() << "tap " << ++tap << ": " << decision);
    QTest::mouseClick(decisions->chip(decision), Qt::LeftButton);
    settle();
    window.repaint();
    EXPECT_TRUE(decisions->chip(decision)->isSelected());
    EXPECT_EQ(shownField(screen, "justification_decision") != nullptr, reference);
    int paints = 0;
    for (const auto& count : above) paints += count->take();
    EXPECT_EQ(paints, 0);
  }
}

// Gone back from, a zone's form is kept: opened again from the home, it is the same form,
// at its top, every widget it had and none made, showing what a form made anew shows (a
// write elsewhere meanwhile included). A form showing the norm's guidance, which a form
// made anew does not show, goes.
TEST_F(AmianteScreensTest, AZoneFormOpenedAgainIsShownAgainAsAFormMadeAnew) {
  scope.override(amianteNormeProvider, std::make_shared<NormeAmiante>(parseNormeAmiante(Json::parse(R"({"tableau_a1":[
    {"groupe":"Plafonds","items":[{"partie":"Plafond","ouvrage":"Flocage","aide_decision":"Prélever toujours."}]}]})"))));
  addRoom("Salon");
  const QString z = repo().addZpso();
  repo().updateZpso(z, {{"nom", "Dalles"}});
  const QString location = "/missions/m1/amiante/DTA/zpso/" + z;
  // The home is opened under the form, so that pop() has a page to return to.
  const std::unique_ptr<Router> routed = routedTo({"/missions/m1/amiante/DTA", location});
  Router& router = *routed;
  // Turns null when the form is deleted, which is how the test tells a form kept from one made
  // anew.
  QPointer<AmianteZpsoScreen> screen = qobject_cast<AmianteZpsoScreen*>(router.currentPage());
  ASSERT_TRUE(screen);
  screen->findChild<ChoiceChips*>("decisionChips")->chip("Sur document consulté")->click();
  settle();
  // Scrolled down before leaving, so that the position of 0 found on return is a reset and not
  // where the form already was.
  QScrollArea* scroll = scrolledDown(screen, 200);
  ASSERT_NE(scroll, nullptr);
  const int builds = screen->buildCount();
  // Guarded pointers to the form's widgets. They show any deletion and the count shows any
  // addition; the count alone would miss one widget swapped for another.
  QList<QPointer<QWidget>> widgets;
  for (QWidget* w : screen->findChildren<QWidget*>()) widgets << w;
  ASSERT_TRUE(router.pop());
  settle();
  ASSERT_TRUE(screen) << "kept, not deleted";
  EXPECT_FALSE(screen->isVisible());
  // Written while the form is kept but not shown: it must not build now, and it must show the new
  // material when it comes back.
  repo().updateZpso(z, {{"materiau", "Flocage"}});
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "a form not shown waits";

  router.push(location);
  settle();
  ASSERT_EQ(router.currentPage(), screen.data());
  EXPECT_TRUE(screen->isVisible());
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->findChildren<QWidget*>().size(), widgets.size()) << "no widget made";
  for (const QPointer<QWidget>& w : widgets) EXPECT_TRUE(w) << "no widget deleted";
  EXPECT_EQ(screen->findChild<QLineEdit*>("materiau")->text(), QString("Flocage"));
  AmianteZpsoScreen fresh(scope, "m1", "DTA", z);
  expectShowsAsBuiltAnew(screen, fresh);

  // Choosing from the norm raises the guidance banner. A form opened anew has no such banner, so
  // this one cannot be kept for reuse.
  screen->findChild<QPushButton*>("normeButton")->click();
  BottomSheet* sheet = nullptr;
  for (BottomSheet* s : screen->window()->findChildren<BottomSheet*>())
    if (s->isVisible()) sheet = s;
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->findChildren<ClickableCard*>("sheetTile")[0], Qt::LeftButton);
  settle();
  ASSERT_EQ(shownBanners(screen, "aideNorme").size(), 1);
  ASSERT_TRUE(router.pop());
  settle();
  EXPECT_FALSE(screen) << "the guidance shown, the form goes";
  router.push(location);
  settle();
  auto* again = qobject_cast<AmianteZpsoScreen*>(router.currentPage());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(shownBanners(again, "aideNorme").isEmpty());
  // What the norm filled in was stored and comes back; the guidance was not and does not.
  EXPECT_EQ(again->findChild<QLineEdit*>("nom")->text(), QString("Plafond"));
}

// The sample form follows its sample in place: a result tapped marks the state as
// required without making anything again, a photo comes as one thumbnail, and
// another screen's write is shown without being written back.
TEST_F(AmianteScreensTest, TheSampleFormFollowsItsSampleInPlace) {
  const QString salon = addRoom("Salon");
  const QString z = repo().addZpso();
  const QString p = repo().addPrelevement(z);
  const QString first = storedPhoto("p.jpg");
  repo().savePrelevementList(p, "photos", {first});
  auto* screen = show(new AmiantePrelevementScreen(scope, "m1", "DTA", p));
  // Composant is left focused with typed text while the other controls are used and the row is
  // changed from outside.
  QLineEdit* composant = typeWithFocus(screen, "composant", "Plinthe");
  const int builds = screen->buildCount();
  auto* etat = screen->findChild<MicTextField*>("field_etat_conservation");
  auto* resultats = screen->findChild<ChoiceChips*>("resultatChips");
  PhotoThumb* thumb = thumbs(screen).value(first);
  ASSERT_NE(thumb, nullptr);

  resultats->chip("Positif")->click();
  settle();
  EXPECT_EQ(repo().prelevement(p)->value("resultat_labo").toString(), QString("Positif"));
  // A positive result makes the state required. The label changes on the same field, as the
  // pointer check further down confirms.
  EXPECT_EQ(etat->label(), QString("État de Conservation (Requis)"));
  screen->findChild<ChoiceChips*>("pieceChips")->chipFor(salon)->click();
  settle();
  EXPECT_EQ(repo().prelevement(p)->value("piece_id").toString(), salon);
  addPhotoThroughForm(screen);
  EXPECT_EQ(thumbs(screen).size(), 2);
  EXPECT_EQ(thumbs(screen).value(first), thumb);
  EXPECT_EQ(AmianteRepository::textList(*repo().prelevement(p), "photos").size(), 2);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->findChild<MicTextField*>("field_etat_conservation"), etat);
  EXPECT_EQ(screen->findChild<ChoiceChips*>("resultatChips"), resultats);
  EXPECT_EQ(QApplication::focusWidget(), composant);
  EXPECT_EQ(composant->text(), QString("Plinthe"));

  countWrites("prelevement_amiante");
  // One write touches a text, the list, the result and the very field being typed in. The first
  // three must show; "Écrasé ?" must stay in the row without replacing what is in the field.
  repo().updatePrelevement(p, {{"nature_materiau", "Plâtre"}, {"liste", "A"}, {"resultat_labo", "Négatif"},
                               {"composant", "Écrasé ?"}});
  const int written = writes();
  {
    StatementCount reads(dossierDb());
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(reads.naming("pieces"), 0) << "the building tree is not read again";
    EXPECT_EQ(reads.rowsNaming("prelevement_amiante"), 1);
  }
  EXPECT_EQ(writes(), written);
  EXPECT_EQ(screen->buildCount(), builds) << "shown in place";
  EXPECT_EQ(screen->inPlaceCount(), 1);
  EXPECT_EQ(screen->findChild<QLineEdit*>("nature_materiau")->text(), QString("Plâtre"));
  EXPECT_EQ(screen->findChild<ChoiceChips*>("listeChips")->selected(), QString("A"));
  EXPECT_TRUE(resultats->chip("Négatif")->isSelected());
  // With the result back to negative the mark goes from the label, so it follows the result both
  // ways.
  EXPECT_EQ(etat->label(), QString("État de Conservation"));
  EXPECT_EQ(screen->findChild<MicTextField*>("field_etat_conservation"), etat);
  EXPECT_EQ(thumbs(screen).value(first), thumb);
  EXPECT_EQ(QApplication::focusWidget(), composant);
  EXPECT_EQ(composant->text(), QString("Plinthe"));
}

TEST_F(AmianteScreensTest, UnknownIdsSayTheyAreMissing) {
  auto* zone = show(new AmianteZpsoScreen(scope, "m1", "DTA", "fantome"));
  EXPECT_TRUE(labelTexts(zone).contains("ZPSO introuvable"));
  auto* sample = show(new AmiantePrelevementScreen(scope, "m1", "DTA", "fantome"));
  EXPECT_TRUE(labelTexts(sample).contains("Prélèvement introuvable"));
  // An unknown mission is an error of the whole page: it has a message and an empty title, whereas
  // an unknown zone or sample under a known mission just says that it was not found.
  auto* ghost = show(new AmianteDashboardScreen(scope, "ghost", "DTA"));
  EXPECT_TRUE(labelTexts(ghost).contains("Erreur : Mission introuvable"));
  EXPECT_EQ(ghost->title(), QString());
}

TEST_F(AmianteScreensTest, SampleFormWritesItsChoicesAndAsksForTheStateOfAPositiveMaterial) {
  const QString salon = addRoom("Salon");
  const QString z = repo("Vente").addZpso();
  const QString p = repo("Vente").addPrelevement(z);
  auto* screen = show(new AmiantePrelevementScreen(scope, "m1", "Vente", p));
  EXPECT_EQ(screen->title(), QString("Ech_0001"));
  // The zone has no name and no material, so the sample starts on list C, the answer for an empty
  // text.
  EXPECT_EQ(screen->findChild<ChoiceChips*>("listeChips")->selected(), QString("C"));
  // The five lists are offered, though a Vente survey itself concerns A and B; the list of a
  // sample is not held to those of its type.
  EXPECT_EQ(screen->findChild<ChoiceChips*>("listeChips")->chips().size(), 5);
  EXPECT_TRUE(labelTexts(screen).contains("État de Conservation"));

  screen->findChild<ChoiceChips*>("pieceChips")->chipFor(salon)->click();
  settle();
  screen->findChild<ChoiceChips*>("listeChips")->chip("BC")->click();
  settle();
  Chip* positif = screen->findChild<ChoiceChips*>("resultatChips")->chip("Positif");
  positif->click();
  settle();
  const QVariantMap row = *repo("Vente").prelevement(p);
  EXPECT_EQ(row.value("piece_id").toString(), salon);
  EXPECT_EQ(row.value("liste").toString(), QString("BC"));
  EXPECT_EQ(row.value("resultat_labo").toString(), QString("Positif"));
  // Looked up again after settle(), so the colours are read from the chip shown now.
  positif = screen->findChild<ChoiceChips*>("resultatChips")->chip("Positif");
  EXPECT_EQ(positif->fillColor(), appTheme().semantic.danger);
  EXPECT_EQ(positif->labelColor(), QColor(Qt::white));
  EXPECT_TRUE(labelTexts(screen).contains("État de Conservation (Requis)"));
  // The red is read from the label's palette. Together with the check below, which finds no style
  // sheet on the page's widgets, it fixes how the colour has to be set.
  for (QLabel* label : screen->findChildren<QLabel*>())
    if (label->text() == "État de Conservation (Requis)")
      EXPECT_EQ(label->palette().color(QPalette::WindowText), appTheme().semantic.danger);
  EXPECT_EQ(ownStyleSheets(screen).join('\n').toStdString(), "");

  typeText(screen->findChild<QLineEdit*>("etat_conservation"), "Dégradé");
  EXPECT_EQ(repo("Vente").prelevement(p)->value("etat_conservation").toString(), QString("Dégradé"));
}

TEST_F(AmianteScreensTest, ClosingTheDiagnosticMarksItAndSaysSo) {
  const QString z = repo().addZpso();
  repo().updateZpso(z, {{"resultat_evaluation", "Positif"}, {"decision_amiante", "Sur document consulté"}});
  auto* screen = show(new AmianteConclusionScreen(scope, "m1", "DTA"));
  EXPECT_EQ(screen->title(), QString("Conclusions Amiante"));
  EXPECT_EQ(banners(screen, "conclusionBanner")[0]->kind(), BannerKind::warning);
  typeText(screen->findChild<QLineEdit*>("laboratoire"), "LabX");
  EXPECT_EQ(repo().diag().value("laboratoire").toString(), QString("LabX"));
  auto* cloturer = screen->findChild<QPushButton*>("cloturer");
  EXPECT_EQ(cloturer->text(), QString("Clôturer le diagnostic"));
  const int builds = screen->buildCount();
  // The counter is made before the click, so it includes what the write itself reads and not just
  // what the page reads afterwards.
  RowsRead reads(dossierDb(), {"diag_amiante", "zpso_amiante", "prelevement_amiante"});
  cloturer->click();
  settle();
  // Shown in place: the write looks the survey's row up, the page reads it once, and
  // neither zones nor samples.
  EXPECT_EQ(reads.take(), "diag_amiante:2");
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(repo().diag().value("is_finished").toInt(), 1);
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("Diagnostic Amiante terminé !"));
  EXPECT_EQ(screen->findChild<QPushButton*>("cloturer")->text(), QString("Diagnostic clôturé ✔"));
  AmianteConclusionScreen fresh(scope, "m1", "DTA");
  expectShowsAsBuiltAnew(screen, fresh);
}

// The conclusions follow the survey in place: a write elsewhere changes the banner and
// the values shown, the fields stay, the one being typed in keeps its text, and nothing
// shown is written back.
TEST_F(AmianteScreensTest, AConclusionTextRefusedStaysShownAndIsStoredOnceTheDossierTakesIt) {
  auto* screen = show(new AmianteConclusionScreen(scope, "m1", "DTA"));
  QPointer<AmianteConclusionScreen> alive(screen);
  // Reading the survey makes sure its row exists before updates are blocked, so the write that
  // fails below is that of the text.
  repo().diag();
  dossierDb().execute("CREATE TRIGGER plein BEFORE UPDATE ON diag_amiante BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  // Focus is taken away on purpose. A focused field keeps its text anyway; here only the waiting
  // write can keep it.
  typeWithFocus(screen, "laboratoire", "LabX")->clearFocus();
  settle();
  EXPECT_TRUE(repo().diag().value("laboratoire").toString().isEmpty());
  // Another write of the survey's row while it waits: the field keeps what was typed.
  dossierDb().execute("DROP TRIGGER plein");
  repo().updateDiag({{"notes_generales", "Vu sur place"}});
  dossierDb().execute("CREATE TRIGGER plein BEFORE UPDATE ON diag_amiante BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  screen->rebuild();
  settle();
  EXPECT_EQ(screen->findChild<QLineEdit*>("laboratoire")->text(), QString("LabX"));
  screen->goBack();
  settle();
  ASSERT_TRUE(alive) << "still refused: the page stays";
  dossierDb().execute("DROP TRIGGER plein");
  // flush() reports that the waiting text was stored. The note written meanwhile must survive, so
  // the page may write its own column but not put back an old copy of the row.
  EXPECT_TRUE(screen->edits()->flush());
  EXPECT_EQ(repo().diag().value("laboratoire").toString(), QString("LabX"));
  EXPECT_EQ(repo().diag().value("notes_generales").toString(), QString("Vu sur place"));
}

TEST_F(AmianteScreensTest, TheConclusionsFollowTheSurveyInPlace) {
  const QString z = repo().addZpso();
  auto* screen = show(new AmianteConclusionScreen(scope, "m1", "DTA"));
  ASSERT_EQ(banners(screen, "conclusionBanner").size(), 1);
  // A zone with no result yet: absence is not stated.
  EXPECT_EQ(banners(screen, "conclusionBanner")[0]->kind(), BannerKind::warning);
  EXPECT_TRUE(banners(screen, "conclusionBanner")[0]->text().startsWith("Conclusion en attente : 1 zone(s)"));
  // The field stays focused to the end of the test, while the row behind it is given another
  // value.
  QLineEdit* laboratoire = typeWithFocus(screen, "laboratoire", "LabX");
  auto* notes = screen->findChild<MicTextField*>("field_notes_generales");
  const int builds = screen->buildCount();

  countWrites("diag_amiante");
  // One write to the zone and one to the survey, reported together: the page shows both in a
  // single update.
  repo().updateZpso(z, {{"resultat_evaluation", "Positif"}});
  repo().updateDiag({{"notes_generales", "Vu sur place"}, {"laboratoire", "Autre"}});
  const int written = writes();
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(writes(), written);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->inPlaceCount(), 1);
  ASSERT_EQ(banners(screen, "conclusionBanner").size(), 1);
  EXPECT_EQ(banners(screen, "conclusionBanner")[0]->kind(), BannerKind::warning);
  // What the zones found call for follows, as in the reports.
  EXPECT_TRUE(banners(screen, "conclusionBanner")[0]->text().startsWith(
      "Des matériaux et produits contenant de l'amiante ont été repérés."));
  EXPECT_EQ(screen->findChild<MicTextField*>("field_notes_generales"), notes);
  EXPECT_EQ(notes->text(), QString("Vu sur place"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("laboratoire"), laboratoire);
  EXPECT_EQ(QApplication::focusWidget(), laboratoire);
  EXPECT_EQ(laboratoire->text(), QString("LabX"));

  // Absence once every zone has its result; a decision "Amiante détecté" is read as the report reads it.
  repo().updateZpso(z, {{"resultat_evaluation", "Négatif"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(banners(screen, "conclusionBanner")[0]->kind(), BannerKind::success);
  // The zone's evaluation is still negative, but this decision outweighs it, so the banner turns
  // back to the warning.
  repo().updateZpso(z, {{"decision_amiante", "Amiante détecté"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(banners(screen, "conclusionBanner")[0]->kind(), BannerKind::warning);
  EXPECT_EQ(QApplication::focusWidget(), laboratoire);

  // A write of the survey's row alone reads that row, not the zones nor the samples.
  repo().updateDiag({{"conditions_realisation", "Toiture inaccessible"}});
  {
    StatementCount reads(dossierDb());
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(reads.rowsNaming("diag_amiante"), 1);
    EXPECT_EQ(reads.naming("zpso_amiante"), 0);
    EXPECT_EQ(reads.naming("prelevement_amiante"), 0);
  }
  EXPECT_EQ(screen->buildCount(), builds);
  // One update for the first two writes, then one each for the negative result, the decision and
  // the conditions: four in all.
  EXPECT_EQ(screen->inPlaceCount(), 4);
  // The field being typed in keeps what was typed; all else is what a page built anew shows.
  AmianteConclusionScreen fresh(scope, "m1", "DTA");
  // The two texts passed are the one difference allowed: the focused field shows "LabX" and a page
  // built anew shows the stored "Autre".
  expectShowsAsBuiltAnew(screen, fresh, {"LabX", "Autre"});
}

TEST_F(AmianteScreensTest, NewZoneIsListedAfterItsFormCloses) {
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/amiante/DAPP");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<AmianteDashboardScreen*>(router.currentPage()) != nullptr; }));
  auto* home = router.currentPage();
  EXPECT_TRUE(labelTexts(home).contains("Dossier Amiante Parties Privatives (DA-PP)\nListes concernées : A"));
  home->findChild<QPushButton*>("nouvelleZpso")->click();
  ASSERT_TRUE(waitFor([&] { return qobject_cast<AmianteZpsoScreen*>(router.currentPage()) != nullptr; }));
  auto* form = qobject_cast<AmianteZpsoScreen*>(router.currentPage());
  // Typed while the form is open, then read on the home after the form closes: the home has to
  // catch up on a zone it did not have when it was left.
  typeText(form->findChild<QLineEdit*>("nom"), "Conduit");
  router.pop(form);
  // The same page object must come back, so the texts below are those of the home updated and not
  // of one newly opened.
  ASSERT_TRUE(waitFor([&] { return router.currentPage() == home; }));
  settle();
  EXPECT_TRUE(labelTexts(home).contains("ZPSO_0001 — Conduit"));
  EXPECT_TRUE(labelTexts(home).contains("ZPSO (1)"));
}

TEST_F(AmianteScreensTest, AFailedWriteIsSaidAndTheChoiceIsKeptUntilItIsStored) {
  const QString z = repo().addZpso();
  dossierDb().execute(
      "CREATE TRIGGER plein BEFORE UPDATE ON zpso_amiante BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));
  screen->findChild<ChoiceChips*>("decisionChips")->chip("Sur ancienne analyse")->click();
  settle();
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
  // The row is untouched while the chip stays selected: the page shows the choice and holds it for
  // a later try.
  EXPECT_TRUE(repo().zpso(z)->value("decision_amiante").isNull());
  EXPECT_TRUE(screen->findChild<ChoiceChips*>("decisionChips")->chip("Sur ancienne analyse")->isSelected());
  EXPECT_EQ(screen->title(), QString("ZPSO_0001"));
  // Once the disk has room again, going back stores it.
  dossierDb().execute("DROP TRIGGER plein");
  screen->goBack();
  EXPECT_EQ(repo().zpso(z)->value("decision_amiante").toString(), QString("Sur ancienne analyse"));
}

// A chip or a choice of a zone or sample form that the dossier refuses stays as set
// while the page shows its row again, going back stays on the page, and it is stored as
// set once the dossier takes it.
TEST_F(AmianteScreensTest, ARefusedChoiceStaysSetThroughANewShowingAndIsStoredLater) {
  // One control of a form: how to set it, how to tell that it shows the choice, and how to tell
  // that the row holds it. sample selects both the page and the table to block.
  struct Case {
    const char* what;
    bool sample;
    std::function<void(DossierPage*)> set;
    std::function<bool(DossierPage*)> shown;
    std::function<bool(const QString& z, const QString& p)> stored;
  };
  const QString salon = addRoom("Salon");
  const std::vector<Case> cases{
      {"a room of the zone", false,
       [&](DossierPage* s) { s->findChild<FilterChips*>("piecesChips")->chipFor(salon)->click(); },
       [&](DossierPage* s) { return s->findChild<FilterChips*>("piecesChips")->chipFor(salon)->isChecked(); },
       [&](const QString& z, const QString&) {
         return AmianteRepository::textList(*repo().zpso(z), "pieces_concernees") == QStringList{salon};
       }},
      {"the zone's decision", false,
       [](DossierPage* s) { s->findChild<ChoiceChips*>("decisionChips")->chip("Sur ancienne analyse")->click(); },
       [](DossierPage* s) { return s->findChild<ChoiceChips*>("decisionChips")->chip("Sur ancienne analyse")->isSelected(); },
       [&](const QString& z, const QString&) {
         return repo().zpso(z)->value("decision_amiante").toString() == "Sur ancienne analyse";
       }},
      {"the sample's room", true,
       [&](DossierPage* s) { s->findChild<ChoiceChips*>("pieceChips")->chipFor(salon)->click(); },
       [&](DossierPage* s) { return s->findChild<ChoiceChips*>("pieceChips")->chipFor(salon)->isSelected(); },
       [&](const QString&, const QString& p) { return repo().prelevement(p)->value("piece_id").toString() == salon; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString z = repo().addZpso();
    const QString p = repo().addPrelevement(z);
    // Created without IF NOT EXISTS, so a round has to drop the trigger before the next one
    // begins, as it does before its second goBack().
    dossierDb().execute(QString("CREATE TRIGGER plein BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'disque plein'); END")
                            .arg(c.sample ? "prelevement_amiante" : "zpso_amiante"));
    // The two branches have different page types, and the conditional needs a common one, hence
    // the cast to DossierPage.
    QPointer<DossierPage> screen = c.sample ? static_cast<DossierPage*>(show(new AmiantePrelevementScreen(scope, "m1", "DTA", p)))
                                            : show(new AmianteZpsoScreen(scope, "m1", "DTA", z));
    c.set(screen);
    settle();
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
    // The page is built again from a row that lacks the choice, so the control has to be set from
    // the waiting value.
    screen->rebuild();
    settle();
    EXPECT_TRUE(c.shown(screen)) << "shown as set";
    screen->goBack();
    settle();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->edits()->isDirty()) << "going back stays while the write still fails";
    dossierDb().execute("DROP TRIGGER plein");
    screen->goBack();
    settle();
    EXPECT_TRUE(c.stored(z, p));
    // The guarded pointer gives null if going back already deleted the page, and deleting null
    // does nothing.
    delete screen.data();
  }
}

// Each way out of an asbestos form that stores as the user types, after a write that
// failed: while the write still fails the way out keeps the page and its text (or, for
// the window, says that something would be lost); once it works, the text is stored.
TEST_F(AmianteScreensTest, EveryWayOutStoresAWriteThatFailedOrKeepsIt) {
  enum class Exit { Back, PageDestroyed, WindowClosing };
  enum class Form { Zone, Sample, Conclusion };
  struct Case {
    Exit exit;
    Form form;
    bool stillFailing;
  };
  // PageDestroyed has no case that still fails: the checks for such a case need the page alive to
  // look at its text, and a destroyed page cannot keep it.
  const QList<Case> cases{{Exit::Back, Form::Zone, false},          {Exit::Back, Form::Zone, true},
                          {Exit::Back, Form::Sample, false},        {Exit::Back, Form::Conclusion, true},
                          {Exit::PageDestroyed, Form::Zone, false}, {Exit::PageDestroyed, Form::Sample, false},
                          {Exit::WindowClosing, Form::Zone, false}, {Exit::WindowClosing, Form::Zone, true},
                          {Exit::WindowClosing, Form::Conclusion, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("exit %1, form %2, still failing %3")
                     .arg(int(c.exit))
                     .arg(int(c.form))
                     .arg(c.stillFailing)
                     .toStdString());
    const QString z = repo().addZpso();
    const QString p = repo().addPrelevement(z);
    const QString table = c.form == Form::Zone     ? "zpso_amiante"
                          : c.form == Form::Sample ? "prelevement_amiante"
                                                   : "diag_amiante";
    // The column name serves twice: it is also the object name of the line edit that stores into
    // it.
    const QString column = c.form == Form::Zone ? "nom" : c.form == Form::Sample ? "composant" : "laboratoire";
    dossierDb().execute(QString("CREATE TRIGGER plein BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'disque plein'); "
                                "END")
                            .arg(table));
    DossierPage* screen = c.form == Form::Zone     ? show(new AmianteZpsoScreen(scope, "m1", "DTA", z))
                          : c.form == Form::Sample ? static_cast<DossierPage*>(
                                                         show(new AmiantePrelevementScreen(scope, "m1", "DTA", p)))
                                                   : show(new AmianteConclusionScreen(scope, "m1", "DTA"));
    QPointer<DossierPage> alive(screen);
    typeText(screen->findChild<QLineEdit*>(column), "Tapé");
    settle();
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
    if (!c.stillFailing) dossierDb().execute("DROP TRIGGER plein");

    bool windowWouldClose = true;
    // While the write fails, going back must leave the page, destroying it has to store on the way
    // out, and closing the window asks each edit session below it and answers false if something
    // would be lost.
    switch (c.exit) {
      case Exit::Back:
        screen->goBack();
        break;
      case Exit::PageDestroyed:
        // screen dangles from here. The code below uses it in the still-failing branch alone,
        // which this exit does not reach.
        delete screen;
        break;
      case Exit::WindowClosing:
        windowWouldClose = EditSession::flushAll(&window);
        break;
    }
    const auto stored = [&] {
      // Read by SQL from the table and column of the case. The conclusions have no id of their own
      // in the test, so the survey's row gives it.
      return dossierDb()
          .scalar(QString("SELECT %1 FROM %2 WHERE id = ?").arg(column, table),
                  {c.form == Form::Zone ? z : c.form == Form::Sample ? p : repo().diag().value("id")})
          .toString();
    };
    if (c.stillFailing) {
      EXPECT_NE(stored(), QString("Tapé"));
      // False is expected for the closing window alone; going back does not touch the flag, which
      // keeps its initial true.
      EXPECT_EQ(windowWouldClose, c.exit != Exit::WindowClosing);
      ASSERT_TRUE(alive);
      EXPECT_EQ(screen->findChild<QLineEdit*>(column)->text(), QString("Tapé"));
      EXPECT_TRUE(screen->edits()->isDirty());
      // Once the block is gone, the page that was kept must be able to store its text, which leads
      // to the same final check as the other branch.
      dossierDb().execute("DROP TRIGGER plein");
      EXPECT_TRUE(screen->edits()->flush());
    } else {
      EXPECT_TRUE(windowWouldClose);
    }
    EXPECT_EQ(stored(), QString("Tapé"));
    delete alive.data();
    // The survey's row is shared by the cases, so a "Tapé" left from one conclusion case would let
    // the next pass without storing anything. The column is emptied in all rows after the page is
    // gone.
    dossierDb().execute(QString("UPDATE %1 SET %2 = ''").arg(table, column));
  }
}

}  // namespace
