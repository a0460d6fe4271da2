// The pages outside the surveys, opened as the router opens them in the narrowest window
// the program allows (360 px wide) and a phone-like one (420 px), with the program's look
// (font, style, style sheet; the dark sheet differs from the light one only in colours):
// none shows a widget cut at the right that no scroll bar reaches, nor scrolls sideways as a
// whole, nor a button whose text is cut inside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QAbstractButton>
#include <QPointer>
#include <QSet>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

#include "data/db/drift_db.h"
#include "features/biens/biens_repository.h"
#include "features/clients/import_message_dialog.h"
#include "features/clients/import_modals.h"
#include "features/clients/sync_patrimoine_sheet.h"
#include "features/croquis/croquis_repository.h"
#include "features/dashboard/tools/glazing_test_screen.h"
#include "features/dashboard/tools/surface_calculator_screen.h"
#include "features/rapports/templates/templates_screen.h"
#include "features/dashboard/tools/pick_mission.h"
#include "features/diagnostiqueur/annuaire_search_sheet.h"
#include "features/diagnostiqueur/certification_dialog.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "features/diagnostiqueur/entreprise_search_sheet.h"
#include "features/diagnostiqueur/tarif_editor_dialog.h"
#include "features/erp/erp_history_sheet.h"
#include "features/mesurage/piece_multi_add_sheet.h"
#include "features/missions/remise_dialog.h"
#include "features/rapports/report_email_dialog.h"
#include "features/rapports/templates/espace_dialogs.h"
#include "features/shared/control_help_sheet.h"
#include "features/shared/trash_sheet.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "features/diagnostiqueur/tarifs_repository.h"
#include "features/metre_laser/metre_repository.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "platform/share_file_dialog.h"
#include "services/photo_service.h"
#include "services/service_urls.h"
#include "shared/alert_dialog.h"
#include "shared/confirm_dialog.h"
#include "shared/progress_dialog.h"
#include "shared/window_overlay.h"
#include "shared/navigation/router.h"
#include "support/cut_widgets.h"
#include "support/dossier_screen_fixture.h"
#include "support/own_style_sheets.h"
#include "support/wait_for.h"

namespace {

// One fixture holds the seeded data, the table of routes and the walk over them, so a layout test
// adds only its own check. The constructor writes the rows and keeps their ids, cases() puts those
// ids into locations, open() sends a Router to a location, and forEachNarrowPage() does so for
// each case at both widths before it calls the check. The style sheet test walks cases() itself at
// one width, and the last test looks at sheets and dialogs.
class NarrowWindowPagesTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  // GoogleTest makes a new fixture object for each test, so this seeding runs once per TEST_F. The
  // order counts: the property stores the client's id, and the mission, the level and the sketch
  // are then tied to the property's id. Only "m2" is added here, so "m1" has to exist before this
  // body runs.
  NarrowWindowPagesTest() {
    // Pages that look things up ask this machine, where nobody answers.
    for (const char* key :
         {ServiceUrls::kAddressServiceKey, ServiceUrls::kPlanTilesKey, ServiceUrls::kSatelliteTilesKey,
          ServiceUrls::kCompanyDirectoryKey, ServiceUrls::kRiskApiKey, ServiceUrls::kErrialApiKey,
          ServiceUrls::kCadastreParcelsKey, ServiceUrls::kAerialImageryKey, ServiceUrls::kGasNetworkKey})
      ServiceUrls::write(key, "http://127.0.0.1:9");
    DriftDb& db = *scope.read(driftDbProvider);
    // Names and places as long as the firm's real ones get.
    client = addClient("Delacroix-Montmorency", "Marie-Françoise", "SCI Résidence des Grands Platanes");
    setClient(client);
    BiensCompanion bien;
    bien.clientId = client;
    bien.typeBien = QString("Appartement");
    bien.adresseNumero = QString("128");
    bien.adresseRue = QString("boulevard du Maréchal de Lattre de Tassigny");
    bien.codePostal = QString("30000");
    bien.ville = QString("Saint-Christol-lès-Alès");
    bienId = BiensRepository(db).create(bien).id;
    // The mission that the locations built from m in cases() lead to. Nine diagnostics on one
    // property give its pages more to fit in 360 px than a single one would.
    scope.read(missionsRepositoryProvider)
        ->setBiens("m1", {MissionBien(bienId,
                                      {"DPE", "Amiante DAPP", "Plomb (CREP)", "Électricité", "Gaz", "Termites", "ERP",
                                       "Mesurage", "HAP"},
                                      1250.0)});
    // No location in cases() leads to m2: it is created only to be soft-deleted, while m1 stays as
    // it is for the mission pages.
    addMission("m2", client);
    scope.read(missionsRepositoryProvider)->softDelete("m2");
    piece = addRoom("Chambre parentale avec dressing");
    MetreRepository metre(db);
    niveau = metre.ensureNiveau(bienId).value("id").toString();
    // The 24 and 20 agree with the corners: 6 × 4 is the area and 2 × (6 + 4) the perimeter. The
    // next room is 2 × 2, hence 4 and 8. Change them together with the corners. The two rooms
    // touch along x = 6, from y = 0 to y = 2.
    metre.insertPiece(niveau, "Séjour double avec cuisine ouverte", {{0, 0}, {6, 0}, {6, 4}, {0, 4}}, 2.5, 24, 20, 0);
    metre.insertPiece(niveau, "Salle d'eau", {{6, 0}, {8, 0}, {8, 2}, {6, 2}}, 2.5, 4, 8, 1);
    croquis = CroquisRepository(db).create("m1", bienId, "Plan du rez-de-chaussée et des annexes");
    DiagnostiqueursCompanion profile;
    profile.nom = QString("Delacroix-Montmorency");
    profile.prenom = QString("Jean-Baptiste");
    profile.raisonSociale = QString("Cabinet d'expertises immobilières du Gard");
    DiagnostiqueurRepository(db).create(profile);
    TarifsRepository(db).create({"Diagnostic de performance énergétique, appartement T3", QString("DPE"), 150, 20, 0, true});
  }

  // A location and the class expected to open there. The name is compared with
  // metaObject()->className(), so it has to be spelled exactly as the class is.
  struct Case {
    QString location;
    const char* screen;
  };
  QList<Case> cases() const;
  // The page the router opens at that place in its window made that wide, or null.
  static QWidget* open(Router& router, QWidget* routed, const Case& c, int width) {
    // The window has its size and is shown before the push, so the page is created in a window
    // that is already that narrow rather than shrunk afterwards.
    routed->resize(width, 640);
    routed->show();
    router.push(c.location);
    settle();
    QWidget* page = router.currentPage();
    // Another screen opened at this location could pass the layout checks while the one named in
    // the case went untested, so a wrong class counts as a page that did not open.
    if (!page || QByteArray(page->metaObject()->className()) != QByteArray(c.screen)) return nullptr;
    return page;
  }
  // Deletes the sheets outright instead of closing them, so they are gone when this returns, with
  // no turn of the event loop needed as deleteLater() would.
  static void closeSheets(QWidget* routed) {
    for (BottomSheet* sheet : routed->findChildren<BottomSheet*>()) delete sheet;
  }
  // Each page made in a window of 360, then 420 px, as the user opens it there, with the
  // program's look (its style sheet's paddings and least sizes count), given to the check.
  void forEachNarrowPage(const std::function<void(QWidget*)>& check) {
    // Declared outside the loops, so it is destroyed only after the last router and its widgets.
    AppLookScope look;
    for (const int width : {360, 420}) {
      for (const Case& c : cases()) {
        SCOPED_TRACE(c.location.toStdString() + " at " + std::to_string(width) + " px");
        // A new router for each page and width, so that no page lies over an earlier one. The
        // widget is declared after the router and is therefore destroyed before it.
        Router router(scope);
        std::unique_ptr<QWidget> routed(router.widget());
        QWidget* page = open(router, routed.get(), c, width);
        if (!page) {
          // Recorded without leaving the function: the trace names the location and the width, and
          // the remaining pages are still checked.
          ADD_FAILURE() << "the page did not open";
          continue;
        }
        // A page whose least width is larger than the window asked for would stretch it and give
        // its widgets more room than the case means to leave them. The checks that follow would
        // then say nothing about 360 or 420 px.
        EXPECT_EQ(page->width(), width);
        check(page);
        closeSheets(routed.get());
      }
    }
  }

  QString client, bienId, piece, niveau, croquis;
};

// Built at each call, since the locations hold ids known only once the constructor has run. Some
// locations differ only in their last part: "/clients/nouveau" has to give ClientEditScreen and
// "/clients/" with an id ClientDetailScreen, which the class name in each case tells apart.
QList<NarrowWindowPagesTest::Case> NarrowWindowPagesTest::cases() const {
  const QString m = "/missions/m1";
  return {
      {"/dashboard", "DashboardScreen"},
      {"/clients", "ClientsScreen"},
      {"/clients/" + client, "ClientDetailScreen"},
      {"/clients/nouveau", "ClientEditScreen"},
      {"/clients/" + client + "/modifier", "ClientEditScreen"},
      {"/clients/" + client + "/batiments", "ClientBatimentsScreen"},
      {"/missions", "MissionsScreen"},
      {"/missions/nouvelle", "MissionFormScreen"},
      {"/missions/corbeille", "CorbeilleScreen"},
      {m, "MissionDetailScreen"},
      {m + "/modifier", "MissionFormScreen"},
      {m + "/biens", "BienSelectorScreen"},
      {m + "/erp", "ErpScreen"},
      {m + "/croquis", "CroquisListScreen"},
      {m + "/croquis/" + croquis, "CroquisEditorScreen"},
      {m + "/metre-laser", "MetreLaserPlanScreen"},
      {m + "/metre-laser/tap?niveauId=" + niveau + "&count=3", "MetreLaserTapScreen"},
      {m + "/metre-laser/archi?niveauId=" + niveau + "&bienId=" + bienId, "MetreLaserArchiScreen"},
      {m + "/metre-laser/assembly?bienId=" + bienId + "&niveauId=" + niveau, "MetreLaserAssemblyScreen"},
      {m + "/mesurage/lidar-resultat/" + piece, "LidarResultScreen"},
      {m + "/mesurage/simple", "MesurageSimpleScreen"},
      {m + "/mesurage/triangulation", "MesurageTriangulationScreen"},
      {m + "/mesurage/dictee", "VoiceInputScreen"},
      {"/biens", "BiensScreen"},
      {"/biens/nouveau", "BienEditScreen"},
      {"/biens/" + bienId, "BienDetailScreen"},
      {"/biens/" + bienId + "/modifier", "BienEditScreen"},
      {"/ca", "RevenueScreen"},
      {"/reglages", "ReglagesScreen"},
      {"/reglages/tarifs", "TarifsScreen"},
      {"/reglages/diagnostiqueurs", "DiagnostiqueursListScreen"},
      {"/reglages/diagnostiqueurs/nouveau", "DiagnostiqueurFormScreen"},
      {"/reglages/nommage", "NamingMaskScreen"},
      {"/reglages/sauvegarde", "BackupScreen"},
      {"/reglages/audit", "AuditLogScreen"},
      {"/reglages/templates-email", "EmailTemplatesScreen"},
      {"/reglages/ia", "IaSettingsScreen"},
      {"/reglages/smtp", "SmtpSettingsScreen"},
      {"/reglages/leica", "LeicaSettingsScreen"},
      {"/reglages/patrimoine", "PatrimoineSyncScreen"},
      {"/reglages/localsend", "LocalSendScreen"},
  };
}

TEST_F(NarrowWindowPagesTest, NoPageIsCutAtTheRightInANarrowWindow) {
  forEachNarrowPage([](QWidget* page) {
    // The lists are joined and compared with an empty string, rather than tested for being empty,
    // so that a failure prints the entries found.
    EXPECT_EQ(widgetsCutAtTheRight(page).join('\n').toStdString(), "");
    EXPECT_EQ(areasScrollingSideways(page).join('\n').toStdString(), "");
  });
}

// A button keeps its whole text in a narrow window: its row stacks or its text wraps, the
// button is never squeezed below the width its text asks.
TEST_F(NarrowWindowPagesTest, NoButtonTextIsCutInsideIt) {
  forEachNarrowPage([](QWidget* page) {
    EXPECT_EQ(buttonsWithTextCutInside(page).join('\n').toStdString(), "");
    // The form sections the page shows closed, opened as the user opens them, and those
    // they hold in turn.
    for (int depth = 0; depth < 3; ++depth) {
      // Each round works on the list of sections taken at its start. A section inside a closed one
      // is not visible yet, or not made yet, so it waits for the next round: sections nested three
      // deep take all three rounds. A round that opens nothing ends the loop early.
      bool opened = false;
      for (FormSectionCard* section : page->findChildren<FormSectionCard*>()) {
        if (section->expanded() || !section->isVisible()) continue;
        section->setExpanded(true);
        opened = true;
      }
      if (!opened) break;
      // Opening a section changes the layout through posted events, so the buttons are measured
      // only after these have had their turn.
      settle();
      SCOPED_TRACE("sections opened");
      EXPECT_EQ(buttonsWithTextCutInside(page).join('\n').toStdString(), "");
    }
  });
}

// Looks come from the application's style sheet: no widget of these pages carries a style
// sheet of its own.
TEST_F(NarrowWindowPagesTest, NoWidgetCarriesAStyleSheetOfItsOwn) {
  // Only the pages named here are opened by the loop below; the other cases, such as ErpScreen,
  // are skipped without a word. A name has to match Case::screen letter for letter, or its page is
  // skipped as well.
  const QSet<QByteArray> cleared{
      "DashboardScreen", "ClientBatimentsScreen", "BienDetailScreen",    "BienEditScreen",      "RevenueScreen",
      "ReglagesScreen",  "IaSettingsScreen",      "LeicaSettingsScreen", "EmailTemplatesScreen", "MissionsScreen",
      "MissionFormScreen", "CorbeilleScreen",     "MissionDetailScreen", "BienSelectorScreen",  "AuditLogScreen",
      "ClientsScreen",   "ClientDetailScreen",    "ClientEditScreen",    "DiagnostiqueursListScreen",
      "DiagnostiqueurFormScreen", "NamingMaskScreen", "TarifsScreen",    "SmtpSettingsScreen",
      "MesurageSimpleScreen", "MesurageTriangulationScreen", "CroquisEditorScreen", "MetreLaserTapScreen",
      "VoiceInputScreen", "LidarResultScreen", "LocalSendScreen", "BackupScreen"};
  for (const Case& c : cases()) {
    if (!cleared.contains(c.screen)) continue;
    SCOPED_TRACE(c.location.toStdString());
    Router router(scope);
    std::unique_ptr<QWidget> routed(router.widget());
    // One width is enough here: a style sheet is set on a widget and does not come out of its
    // layout.
    QWidget* page = open(router, routed.get(), c, 1000);
    // Unlike in forEachNarrowPage(), a page that does not open ends the whole test, so the cases
    // after it and the tools below are not reached.
    ASSERT_NE(page, nullptr);
    // Closed sections make their widgets when first opened.
    for (FormSectionCard* section : page->findChildren<FormSectionCard*>()) section->setExpanded(true);
    EXPECT_EQ(ownStyleSheets(page).join('\n').toStdString(), "");
    closeSheets(routed.get());
  }
  // The dashboard's tools, built and pushed as it opens them, in the states that show
  // each of their parts.
  const struct {
    // Used twice: to have the router build the page, and to check the class of the page that came
    // up.
    const char* screen;
    std::function<void(QWidget*)> show;
  } tools[] = {
      {"SurfaceCalculatorScreen",
       [](QWidget* page) {
         // static_cast checks nothing by itself: the class name asserted before show() is called
         // is what makes this type right. A 4 by 3 rectangle is added before the triangle is
         // selected, so the page is checked with one shape entered and another under way.
         auto* calculator = static_cast<SurfaceCalculatorScreen*>(page);
         calculator->selectShape("rectangle");
         calculator->setValue("longueur", "4");
         calculator->setValue("largeur", "3");
         calculator->add();
         calculator->selectShape("triangle");
       }},
      {"GlazingTestScreen",
       [](QWidget* page) {
         auto* glazing = static_cast<GlazingTestScreen*>(page);
         glazing->setReflets(4);
         glazing->setFace(2);
       }},
      {"BdnbScreen", [](QWidget*) {}},
      {"MemoNormesScreen", [](QWidget*) {}},
      {"RouteOptimizerScreen", [](QWidget*) {}},
      {"TemplatesScreen",
       [](QWidget* page) { ASSERT_TRUE(waitFor([page] { return static_cast<TemplatesScreen*>(page)->isReady(); })); }},
  };
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.screen);
    Router router(scope);
    std::unique_ptr<QWidget> routed(router.widget());
    routed->resize(1000, 640);
    routed->show();
    // These pages have no location in cases(), so they are built by class name and pushed as
    // widgets instead of being reached by a route.
    router.pushPage(router.buildScreen(QString::fromLatin1(tool.screen)));
    settle();
    QWidget* page = router.currentPage();
    ASSERT_EQ(QByteArray(page->metaObject()->className()), QByteArray(tool.screen));
    // An ASSERT inside one of these lambdas leaves only the lambda. If TemplatesScreen never gets
    // ready, the failure is recorded and the style sheet check below still runs.
    tool.show(page);
    settle();
    EXPECT_EQ(ownStyleSheets(page).join('\n').toStdString(), "");
  }
}

// The sheets and dialogs the pages open, over a window of 360 px and one of 1000 px, with
// the program's look and texts as long as the firm's: none shows a widget cut at the right,
// nor a button whose text is cut inside it.
TEST_F(NarrowWindowPagesTest, NoSheetOrDialogIsCut) {
  AppLookScope look;
  // The lambdas below hold this text by reference, so it has to be declared before them and live
  // until the last one has run.
  const QString longText = QString("Présence de matériaux susceptibles de contenir de l'amiante dans les conduits "
                                   "de fumée du logement et de la cave, sans accès au comble perdu.");
  const struct {
    const char* name;
    // Has to return with the sheet or dialog still up, since checkOpened() runs after it. That is
    // why the dialogs built here are opened with show(): exec() would wait for an answer that
    // nobody gives.
    std::function<void(QWidget* context)> open;
  } cases[] = {
      {"photo source",
       [this](QWidget* c) { PhotoService::pickAndStore(c, dossierDir(), "photo", [](auto) {}); }},
      {"trash",
       [](QWidget* c) {
         TrashSheet::open(
             c, "Corbeille des pièces",
             [] {
               return QList<TrashItem>{{"1", "Chambre parentale avec dressing et salle d'eau attenante",
                                        "2026-03-05T09:15:30.123456Z"},
                                       {"2", "Cuisine", "2026-03-05T09:16:30.123456Z"}};
             },
             [](const QString&) {});
       }},
      {"control help",
       [&longText](QWidget* c) {
         openControlHelpSheet(c, "B.3.3.6 a1", {"Fiche B.3.3.6", longText, longText, longText, longText, longText});
       }},
      {"estate synchronisation", [](QWidget* c) { showSyncPatrimoineModal(c); }},
      {"clients import", [this](QWidget* c) { showImportClientsModal(c, scope); }},
      {"properties import",
       [this](QWidget* c) { showImportBiensModal(c, scope, client); }},
      {"mission picker", [this](QWidget* c) { pickMission(c, scope, [](auto) {}); }},
      {"risk statement history",
       [this](QWidget* c) { ErpHistorySheet::open(c, dossierDir()); }},
      {"directory search", [](QWidget* c) { AnnuaireSearchSheet::open(c, [](auto) {}); }},
      {"company search", [](QWidget* c) { EntrepriseSearchSheet::open(c, [](auto) {}); }},
      {"rooms added at once",
       [this](QWidget* c) { showPieceMultiAddSheet(c, scope, "m1"); }},
      {"confirmation",
       [&longText](QWidget* c) {
         // Two paragraphs, the second twice as long as the first, so the label's height has to
         // count both the explicit break and the wrapped lines.
         confirmAction(c, "Supprimer définitivement la mission REF-m1 et tous ses diagnostics ?",
                       "Supprimer définitivement", {}, longText + "\n\n" + longText + ' ' + longText, true);
       }},
      {"new element left", [](QWidget* c) { confirmAbandonNewElement(c, [] {}); }},
      {"information",
       [&longText](QWidget* c) { showInfoDialog(c, "Locaux non visités", longText); }},
      {"alert", [&longText](QWidget* c) { showAlert(c, "Génération impossible", longText); }},
      {"progress",
       [](QWidget* c) {
         (new ProgressDialog(c, "Génération du rapport de repérage amiante en cours…", "progress"))->show();
       }},
      {"file shared",
       [this](QWidget* c) {
         (new ShareFileDialog({dossierDir() + "/REF-m1_Rapport_amiante_avant_vente_2026-03-05.pdf",
                               "application/pdf", "Rapport"},
                              c))
             ->show();
       }},
      {"certification",
       [](QWidget* c) {
         (new CertificationDialog(Json::object(), true, [] { return QString(); }, c))->show();
       }},
      {"price", [](QWidget* c) { (new TarifEditorDialog(std::nullopt, c))->show(); }},
      {"discount", [](QWidget* c) { (new RemiseDialog("percent", 10, c))->show(); }},
      {"report by e-mail",
       [&longText](QWidget* c) {
         (new ReportEmailDialog("Rapport de repérage amiante avant vente", "marie-francoise.delacroix@example.fr",
                                "Rapport de repérage amiante — 128 boulevard du Maréchal de Lattre de Tassigny",
                                longText, c))
             ->show();
       }},
      {"space login",
       [](QWidget* c) { (new EspaceLoginDialog("marie@example.fr", c))->show(); }},
      {"space registration", [](QWidget* c) { (new EspaceRegisterDialog(c))->show(); }},
      {"import confirmation",
       [&longText](QWidget* c) {
         ImportMessageDialog::confirm(c, longText, "Importer 128 clients", [] {});
       }},
      {"import done", [&longText](QWidget* c) { ImportMessageDialog::done(c, longText); }},
      {"import error", [&longText](QWidget* c) { ImportMessageDialog::error(c, longText); }},
  };
  // What opened over the window, checked, then the dialogs closed.
  const auto checkOpened = [](QWidget* window) {
    QList<QWidget*> opened;
    for (WindowOverlay* overlay : window->findChildren<WindowOverlay*>())
      if (overlay->isVisible()) opened << overlay;
    // A QDialog is a window of its own even when it has a parent, so it is sought among the
    // application's top-level widgets, while the overlays are found inside the window.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(top) && top->isVisible()) opened << top;
    // Without this, an entry that opens nothing would pass, as the loop below would have nothing
    // to check.
    EXPECT_FALSE(opened.isEmpty()) << "nothing opened";
    for (QWidget* shown : opened) {
      SCOPED_TRACE(shown->metaObject()->className());
      EXPECT_EQ(widgetsCutAtTheRight(shown).join('\n').toStdString(), "");
      EXPECT_EQ(buttonsWithTextCutInside(shown).join('\n').toStdString(), "");
      EXPECT_EQ(areasScrollingSideways(shown).join('\n').toStdString(), "");
      // A wrapped text gets the height its width asks, or its first and last lines are cut.
      for (QLabel* label : shown->findChildren<QLabel*>())
        if (label->isVisible() && label->wordWrap() && label->height() < label->heightForWidth(label->width()))
          ADD_FAILURE() << "text cut in its height: " << label->text().left(60).toStdString();
    }
    // Deleting a dialog also deletes the dialogs that are its children. Their QPointer then turns
    // null, and deleting null does nothing, where a plain pointer would be deleted twice. Hidden
    // dialogs are taken too, so that none stays behind for the next case.
    QList<QPointer<QDialog>> dialogs;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(top)) dialogs << dialog;
    for (const QPointer<QDialog>& dialog : dialogs) delete dialog.data();
  };
  // Those a page opens from one of its buttons.
  const struct {
    const char* name;
    Case page;
    // Compared with the button's whole text, so it has to follow any change of that label in the
    // page.
    const char* button;
  } fromPages[] = {
      {"mission export", {"/missions/m1", "MissionDetailScreen"}, "Export"},
      {"mission deletion", {"/missions/m1", "MissionDetailScreen"}, "Supprimer"},
  };
  for (const int width : {360, 1000}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + " px");
      QWidget window;
      window.resize(width, 700);
      // Plays the part of the page that opens the sheet. It is sized by hand, as the window has no
      // layout to stretch it. The window owns it and is destroyed at the end of each turn, taking
      // along the overlays inside it, so closeSheets() is not needed here.
      auto* context = new QWidget(&window);
      context->resize(window.size());
      window.show();
      c.open(context);
      settle();
      checkOpened(&window);
    }
    for (const auto& c : fromPages) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + " px");
      Router router(scope);
      std::unique_ptr<QWidget> routed(router.widget());
      QWidget* page = open(router, routed.get(), c.page, width);
      ASSERT_NE(page, nullptr);
      QAbstractButton* button = nullptr;
      // Hidden buttons with the same text are passed over; if several visible ones match, the last
      // one found is clicked.
      for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->text() == c.button && b->isVisible()) button = b;
      ASSERT_NE(button, nullptr);
      // Only the page's own button is clicked, and what it opens is deleted without an answer. The
      // mission has to outlive the deletion case, since both cases open it again at 1000 px.
      button->click();
      settle();
      // Searched from the router's widget rather than from the page, so that an overlay placed
      // beside the page is found as well.
      checkOpened(routed.get());
      closeSheets(routed.get());
    }
  }
}

}  // namespace
