/*
 * Drives the program's real main window through a table of forms and compares, as text, what a
 * field showed on leaving with what it shows once opened again. Each round builds an App, which
 * puts a window over the fixture's database file, goes to the form's route and opens its sheet;
 * the test types, leaves, answers the question if one appears, then builds a second App on the
 * same file. SetUp fills that database and the shared ids before any route or opening lambda uses
 * them. The database lasts for the whole test, so a round starts from what earlier rounds stored.
 * Two more tests reuse App for a discount typed over a new mission and for writes that are
 * refused.
 */
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/dossier/dossier_db.h"
#include "features/amiante/amiante_providers.h"
#include "features/croquis/croquis_editor_screen.h"
#include "features/croquis/croquis_list_screen.h"
#include "features/croquis/croquis_repository.h"
#include "features/dpeic/dpeic_inventaire.h"
#include "features/dpeic/dpeic_inventaire_screen.h"
#include "features/mesurage/descriptif_bien_screen.h"
#include "features/mesurage/descriptif_materiaux.h"
#include "features/mesurage/mesurage_triangulation_screen.h"
#include "features/mesurage/triangulation_canvas.h"
#include "features/metre_laser/metre_laser_assembly_canvas.h"
#include "features/metre_laser/metre_laser_assembly_screen.h"
#include "features/metre_laser/metre_laser_plan_screen.h"
#include "features/metre_laser/metre_laser_tap_screen.h"
#include "features/metre_laser/metre_repository.h"
#include "features/voice/voice_input_screen.h"
#include "features/amiante/amiante_repository.h"
#include "features/biens/bien_edit_screen.h"
#include "features/clients/client_edit_screen.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "features/diagnostiqueur/certification_dialog.h"
#include "features/diagnostiqueur/diagnostiqueur_form_screen.h"
#include "features/diagnostiqueur/tarif.h"
#include "features/diagnostiqueur/tarif_editor_dialog.h"
#include "features/diagnostiqueur/tarifs_repository.h"
#include "features/diagnostiqueur/tarifs_screen.h"
#include "features/dpe/audit/audit_screen.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_repository.h"
#include "features/dpe/screens/dpe_section_screen.h"
#include "features/dashboard/tools/route_optimizer_screen.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite_detail_screen.h"
#include "features/erp/erp_screen.h"
#include "features/gaz/gaz_providers.h"
#include "features/hap/hap_dashboard_screen.h"
#include "features/hap/hap_map_screen.h"
#include "features/hap/hap_providers.h"
#include "features/hap/hap_repository.h"
#include "features/gaz/gaz_repository.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/mesurage/piece_form_sheet.h"
#include "features/missions/mission_form_controller.h"
#include "features/missions/mission_form_screen.h"
#include "features/plomb/crep_providers.h"
#include "features/plomb/crep_repository.h"
#include "features/rapports/rapports_screen.h"
#include "features/rapports/templates/espace_dialogs.h"
#include "features/rapports/templates/templates_screen.h"
#include "features/reglages/ia_settings_screen.h"
#include "features/shared/dossier_page.h"
#include "features/missions/remise_dialog.h"
#include "features/shared/locaux_non_visites_card.h"
#include "features/termites/termites_home_screen.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "host/main_window.h"
#include "host/window_on_db.h"
#include "services/ai_service.h"
#include "services/providers.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/navigation/router.h"
#include "shared/edit_session.h"
#include "shared/page_scaffold.h"
#include "support/local_http_server.h"
#include "shared/text_format.h"
#include "support/main_db_fixture.h"
#include "support/type_text.h"
#include "support/wait_for.h"

// Every routed form and sheet of a stored element, typed in or not, then left by every way
// out: reopened from the database afterwards, in a window of its own, it shows what was
// typed (or what it showed, untouched); or the way out asked first, only when something was
// typed, and answered to stay, the form is still there as typed.

namespace stored_forms {

// The numeric values matter as well as the names: the value replaces %1 in the typed text, so Back
// types "Roux 0" and Quit "Roux 5". A different text for each way out keeps a value stored by an
// earlier round from passing for the one just typed. Texts such as "1%1:35" or "198%1" have room
// for one digit only, so no value may reach 10.
enum class Exit { Back, AnotherTab, AnotherMission, SheetDismissed, WindowClose, Quit };

// The switch has no default, so a compiler that checks enumerations can point at a way out left
// without a name. The names go into the failure traces only.
const char* nameOf(Exit e) {
  switch (e) {
    case Exit::Back: return "back";
    case Exit::AnotherTab: return "another tab";
    case Exit::AnotherMission: return "another mission";
    case Exit::SheetDismissed: return "sheet dismissed";
    case Exit::WindowClose: return "window closed";
    case Exit::Quit: return "quit";
  }
  return "";
}

// An answer of a page's own question on leaving, and what it does with what was typed.
enum class Effect { Stays, Stores, Drops };
// The label must equal the button's whole text, since App::answer() compares exactly. A null label
// stands for a form with no answers of its own: App::stay() then picks the button.
struct Answer {
  const char* label;
  Effect effect;
};
// The forms whose question on leaving has answers of its own, by name: each is tried (else
// the question's answer to stay). Dropped before stored, so that each finds the form's
// element as stored before.
const std::map<std::string, std::vector<Answer>> kOwnAnswers = {
    {"property",
     {{"Annuler", Effect::Stays},
      {"Quitter sans enregistrer", Effect::Drops},
      {"Enregistrer et quitter", Effect::Stores}}},
    {"laser level assembly",
     {{"Annuler", Effect::Stays},
      {"Quitter sans sauvegarder", Effect::Drops},
      {"Sauvegarder et quitter", Effect::Stores}}},
};

// The stored elements the forms edit.
struct Ids {
  QString appareil, zpso, prelevement, mesure, logement;
  QString triangulee, croquis, paroi, menuiserie, pont, niveau;
};
// Namespace-wide because the lambdas of kForms capture nothing and the table is built before any
// SetUp runs. They read these ids when they are called, so they get the ones of the current test;
// routes carry capital placeholders instead, which route() fills in.
Ids ids;

// The rows of kForms initialise these members by position, so their order is fixed and a new
// member belongs at the end with a default. An empty function tests as false and selects the
// ordinary behaviour: nothing to open, plain typing, the result read from the field itself.
struct Form {
  const char* name;
  // May hold a placeholder in capitals, such as APPAREIL, for an id known only once SetUp has run.
  const char* route;
  // The field typed in, on the form's page (or in its sheet).
  std::function<QWidget*(QWidget* page)> field;
  // The comparison after reopening is between texts, so this must be written as the field itself
  // shows a stored value: "2,%1%1" gives "2,44" for WindowClose, both markers being replaced by
  // the same number. A text with no %1, such as "coché", is used as it stands.
  const char* text = "Roux %1";  // what is typed, %1 the way out's number
  // The stored element opened on the page as the user opens it: in place, or in a sheet or
  // dialog (named sheet) where the field is looked for.
  std::function<void(QWidget* page, ProviderScope& scope)> open = {};
  // An object name, looked up in the whole window once open has run. Null means that the field is
  // on the page, and that dismissing a sheet is not tried for this form.
  const char* sheet = nullptr;
  // A new element, made only by its own button: typed, every way out asks; the program
  // quitting, where nobody can be asked, makes nothing.
  bool isNew = false;
  // What the page is opened with besides its route.
  QVariant extra = {};
  // How the input is made when it is not typed in the field (which then shows it).
  std::function<void(QWidget* field, const QString& text)> type = {};
  // Where what the dialog kept shows on its page, for a dialog that does not open on it.
  std::function<QString(QWidget* page)> kept = {};
  // open pushes a page of its own (a tool), which the field is on and the ways out leave.
  bool pushed = false;
};

// Read before typing, after typing and after reopening, so that all sides of a comparison go
// through the same conversion. A checked button reads as "coché", an unchecked one as empty. A
// null field fails every cast and also reads as empty, which lets a form that no longer shows its
// field be compared with an empty start.
QString textOf(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->toPlainText();
  if (auto* box = qobject_cast<QAbstractButton*>(field)) return box->isChecked() ? QStringLiteral("coché") : QString();
  if (auto* label = qobject_cast<QLabel*>(field)) return label->text();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) return spin->text();
  // The laser plan being assembled: how far down its last room was moved.
  if (auto* canvas = qobject_cast<AssemblyCanvas*>(field)) {
    // The canvas has no text of its own, so the position of the last room stands for it. One
    // decimal is enough for the "1,5" that is dragged to, and it absorbs the small error left by
    // rounding the drag to whole pixels.
    AssemblyEditorModel& model = canvas->window()->findChild<MetreLaserAssemblyScreen*>()->model();
    return text_format::french(model.placement(model.rooms().last().id)->translateZ, 1);
  }
  return {};
}

template <class Field>
std::function<QWidget*(QWidget*)> named(const char* name) {
  // Only the pointer is captured, so the name must outlive the function; the table passes string
  // literals. Both the class and the object name must match, otherwise the result is null and the
  // tests stop at their assertion on the field.
  return [name](QWidget* p) -> QWidget* { return p->findChild<Field*>(name); };
}

// The reports page of m1, as its mission's page opens it, once its lines are shown.
RapportsScreen* openReports(QWidget* missionPage) {
  // The button is found by its visible text. The reports page is then looked for from the window,
  // since it is a page of its own and not a child of the mission's page. Null is returned when it
  // did not open, which callers test before going on.
  for (QPushButton* b : missionPage->findChildren<QPushButton*>())
    if (b->text() == "Impression des rapports") QTest::mouseClick(b, Qt::LeftButton);
  auto* reports = missionPage->window()->findChild<RapportsScreen*>();
  if (reports) waitFor([&] { return reports->findChild<QWidget*>("document") != nullptr; });
  return reports;
}

// The template space page, as the reports page opens it.
void openTemplateSpace(QWidget* missionPage, const QString& button) {
  RapportsScreen* reports = openReports(missionPage);
  if (!reports) return;
  // Three pages deep: the mission's page, the reports, then the templates. Pending events are
  // processed after the click so that the templates page can be found before one of its buttons is
  // looked for. Any step that finds no page ends the opening there, and the missing dialog then
  // fails the test's assertion.
  QTest::mouseClick(reports->findChild<QWidget*>("templatesCard"), Qt::LeftButton);
  QCoreApplication::processEvents();
  auto* templates = missionPage->window()->findChild<TemplatesScreen*>();
  if (!templates) return;
  for (QPushButton* b : templates->findChildren<QPushButton*>())
    if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
}

// The AI settings page with that provider chosen (once: the choice is kept).
std::function<void(QWidget*, ProviderScope&)> withProvider(const char* provider) {
  return [provider](QWidget* p, ProviderScope&) {
    auto* settings = static_cast<IaSettingsScreen*>(p);
    // Skipped when the provider is already the one wanted, so that a reopened window is read with
    // the settings it loaded and not after a fresh selection.
    if (settings->provider() != provider) settings->selectProvider(provider);
  };
}

// The client's contacts, folded when the form opens.
void openContacts(QWidget* p, ProviderScope&) {
  static_cast<ClientEditScreen*>(p)->section("contacts")->setExpanded(true);
}

// All rows work on the same database, one after the other. A row marked isNew normally adds
// nothing to it, since its question is answered to stay and quitting makes nothing; the laser
// level assembly is the exception, as one of its own answers stores. That is why rows for new
// elements can stand before rows that open the first stored element of the same kind.
const Form kForms[] = {
    {"client", "/clients/c1/modifier",
     [](QWidget* p) { return static_cast<ClientEditScreen*>(p)->field(ClientFormModel::Field::Nom); }},
    // Typed and not added with its button: shown in the contacts once the form is opened again.
    {"client's phone not added", "/clients/c1/modifier", named<QLineEdit>("phone"), "06 0%1", openContacts, nullptr,
     false, {},
     {}, [](QWidget* p) {
       // The last number of the model is the one compared: each way out may add another, so after
       // "06 00" and "06 01" only the last tells whether the latest text was taken. A client with
       // no number reads as empty.
       const auto& phones = static_cast<ClientEditScreen*>(p)->model().telephones();
       return phones.isEmpty() ? QString() : phones.last().valeur;
     }},
    {"client's e-mail not added", "/clients/c1/modifier", named<QLineEdit>("email"), "roux%1@exemple.fr", openContacts,
     nullptr, false, {}, {}, [](QWidget* p) {
       const auto& emails = static_cast<ClientEditScreen*>(p)->model().emails();
       return emails.isEmpty() ? QString() : emails.last().valeur;
     }},
    {"property", "/biens/b1/modifier",
     [](QWidget* p) { return static_cast<BienEditScreen*>(p)->field(BienEditScreen::Field::Residence); }},
    {"mission", "/missions/m1/modifier", [](QWidget* p) { return static_cast<MissionFormScreen*>(p)->notesEdit(); }},
    {"diagnostician", "/reglages/diagnostiqueurs/d1",
     [](QWidget* p) { return static_cast<DiagnostiqueurFormScreen*>(p)->lineField("nom"); }},
    {"naming mask", "/reglages/nommage", [](QWidget* p) { return p->findChild<QLineEdit*>("mainMask"); }},
    {"e-mail template", "/reglages/templates-email",
     [](QWidget* p) { return p->findChild<QLineEdit*>("templateSubject"); }},
    {"DPE general data", "/missions/m1/dpe/generalites",
     [](QWidget* p) { return p->findChild<QLineEdit*>("annee_construction"); }, "198%1"},
    {"asbestos conclusion", "/missions/m1/amiante/DTA/conclusion",
     [](QWidget* p) { return p->findChild<QLineEdit*>("laboratoire"); }},
    {"road coating survey", "/missions/m1/hap", [](QWidget* p) { return p->findChild<QLineEdit*>("accompagnateur"); }},
    {"gas appliance", "/missions/m1/gaz/appareil/APPAREIL",
     [](QWidget* p) { return p->findChild<QLineEdit*>("marque"); }},
    {"lead home", "/missions/m1/plomb/CREP",
     [](QWidget* p) { return p->findChild<QLineEdit*>("etalonnage_entree"); }, "%1,25"},
    {"termite survey", "/missions/m1/termites",
     [](QWidget* p) -> QWidget* { return p->findChild<QLineEdit*>("traitements_anterieurs"); }},
    {"termite finding", "/missions/m1/termites/zone/divers",
     [](QWidget* p) -> QWidget* {
       // Matched by the start of the name, whatever follows it. The first match is taken, and with
       // no match the null makes the test stop at its assertion.
       const auto fields = p->findChildren<QLineEdit*>(QRegularExpression("^materiau_"));
       return fields.isEmpty() ? nullptr : fields.first();
     }},
    {"asbestos zone", "/missions/m1/amiante/DTA/zpso/ZPSO", named<QLineEdit>("localisation")},
    {"asbestos sample", "/missions/m1/amiante/DTA/prelevement/PRELEVEMENT", named<QLineEdit>("localisation")},
    {"gas installation", "/missions/m1/gaz", named<QLineEdit>("numero_compteur")},
    {"gas pipework", "/missions/m1/gaz/scope/tuyauterie", named<QPlainTextEdit>("obs_1")},
    {"gas appliance check", "/missions/m1/gaz/appareil/APPAREIL/controle", named<QPlainTextEdit>("obs_15")},
    {"electrical installation", "/missions/m1/electricite", named<QLineEdit>("numero_compteur")},
    {"collective DPE building", "/missions/m1/dpeic", named<QLineEdit>("adresse")},
    {"SMTP settings", "/reglages/smtp", named<QLineEdit>("smtpFromName")},
    {"mission's properties", "/missions/m1/biens", named<QLineEdit>("prixField"), "5%1,5"},
    {"road coating core (sheet)", "/missions/m1/hap", named<QLineEdit>("reference"), "C-%1",
     [](QWidget* p, ProviderScope&) { static_cast<HapDashboardScreen*>(p)->openCarotte(0); }, "hapCarotteEditSheet"},
    {"measured room (sheet)", "/missions/m1/mesurage", named<QLineEdit>("niveau"), "R+%1",
     [](QWidget* p, ProviderScope& scope) { showPieceFormSheet(p, scope, "m1", ids.mesure); }, "pieceFormSheet"},
    {"diagnostician's certification (dialog)", "/reglages/diagnostiqueurs/d1",
     [](QWidget* d) { return static_cast<CertificationDialog*>(d)->numeroField(); }, "N-%1",
     [](QWidget* p, ProviderScope&) { static_cast<DiagnostiqueurFormScreen*>(p)->editCertification(0); },
     "certificationDialog"},
    {"price (dialog)", "/reglages/tarifs", [](QWidget* d) { return static_cast<TarifEditorDialog*>(d)->labelField(); },
     "Visite %1",
     [](QWidget* p, ProviderScope& scope) {
       // Read from the window's own database at each opening, so the editor receives the label
       // stored by the previous way out and not the "Visite 0" that SetUp wrote.
       const auto row = scope.read(driftDbProvider)->db().selectOne("SELECT * FROM tarifs");
       static_cast<TarifsScreen*>(p)->openEditor(Tarif::fromRow(row->toMap()));
     },
     "tarifEditor"},
    {"new price (dialog)", "/reglages/tarifs",
     [](QWidget* d) { return static_cast<TarifEditorDialog*>(d)->labelField(); }, "Visite %1",
     [](QWidget* p, ProviderScope&) { static_cast<TarifsScreen*>(p)->openEditor(); }, "tarifEditor", true},
    {"new certification (dialog)", "/reglages/diagnostiqueurs/d1",
     [](QWidget* d) { return static_cast<CertificationDialog*>(d)->numeroField(); }, "N-%1",
     [](QWidget* p, ProviderScope&) { static_cast<DiagnostiqueurFormScreen*>(p)->editCertification(-1); },
     "certificationDialog", true},
    {"new DPE wall", "/missions/m1/dpe/murs", named<QLineEdit>("epaisseur_cm"), "2%1,5", {}, nullptr, true},
    {"new gas appliance", "/missions/m1/gaz/appareil/nouveau", named<QLineEdit>("marque"), "Roux %1", {}, nullptr, true},
    {"new property", "/biens/nouveau",
     [](QWidget* p) { return static_cast<BienEditScreen*>(p)->field(BienEditScreen::Field::Residence); }, "Roux %1", {},
     nullptr, true},
    {"new measured room", "/missions/m1/mesurage/simple", named<QLineEdit>("nom"), "Roux %1", {}, nullptr, true},
    {"collective DPE dwelling visit", "/missions/m1/dpeic/visites/LOGEMENT", named<QPlainTextEdit>("notesConformite")},
    {"collective DPE dwelling heating (sheet)", "/missions/m1/dpeic/visites/LOGEMENT", named<QLineEdit>("modele"),
     "Roux %1", [](QWidget* p, ProviderScope&) { static_cast<DpeicVisiteDetailScreen*>(p)->openSysteme("chauffage"); },
     "systemeSheet"},
    {"DPE wall", "/missions/m1/dpe/murs", named<QLineEdit>("epaisseur_cm"), "2%1,5",
     [](QWidget* p, ProviderScope& scope) {
       // The rows are read again at each opening, so a thickness stored by the previous window is
       // what the editor starts from. SetUp inserts one wall, with a thickness of 20; the ways out
       // then type "20,5" to "25,5".
       for (const Json& wall : scope.read(dpeRepoProvider, QString("m1"))->list("dpe_murs"))
         static_cast<DpeSectionScreen*>(p)->editRow(wall);
     }},

    // Settings, the DPE's quick entry and audit, the risk report, the lead room.
    {"DPE quick entry", "/missions/m1/dpe/saisie-rapide", named<QLineEdit>("surface"), "8%1", {}, nullptr, true},
    {"DPE audit scenario", "/missions/m1/dpe/audit", named<QAbstractButton>("action_vmc_hygro"), "coché", {}, nullptr,
     true},
    {"AI access request", "/reglages/ia", named<QLineEdit>("nom"), "Roux %1", {}, nullptr, true},
    {"AI key", "/reglages/ia", named<QLineEdit>("cleApi"), "sk-%1", withProvider("openai")},
    {"AI model", "/reglages/ia", named<QLineEdit>("modele"), "gpt-%1", withProvider("openai")},
    {"AI local server", "/reglages/ia", named<QLineEdit>("urlServeur"), "http://127.0.0.1:1143%1",
     withProvider("ollama")},
    {"risk report's parties (dialog)", "/missions/m1/erp", named<QLineEdit>("erpVendeurField"), "Roux %1",
     [](QWidget* p, ProviderScope&) { static_cast<ErpScreen*>(p)->askPartiesAndGenerate(); }, "erpPartiesDialog",
     true},
    {"lead room's unit", "/missions/m1/plomb/CREP/piece/Salon", named<QLineEdit>("mesure1_ud1"), "%1,25"},
    {"electrical domain", "/missions/m1/electricite/domaine/B3", named<QPlainTextEdit>("obs_B3.3.6.1"), "Roux %1",
     [](QWidget* p, ProviderScope&) {
       // The cards are made first, since the search below goes through the page's existing
       // children. The answer "N" is given while opening, before the starting text is read, so it
       // belongs to the form's starting state and not to what was typed. Once stored, the
       // observation field is already there and the button is left alone.
       static_cast<DossierPage*>(p)->makeEveryCard();
       // An anomaly has its observations: the point is answered "N" once.
       for (QWidget* card : p->findChildren<QWidget*>("elecPointCard"))
         if (card->property("code") == "B3.3.6.1" && !card->findChild<QPlainTextEdit*>("obs_B3.3.6.1"))
           card->findChild<QPushButton*>("statut_N")->click();
       // Lets the card finish its change after the click, so that the observation field can be
       // found by name when the test asks for it.
       QCoreApplication::processEvents();
     }},
    {"asbestos zone's decision without sample (dialog)", "/missions/m1/amiante/DTA", named<QLineEdit>("reference"),
     "R-%1",
     [](QWidget* p, ProviderScope&) {
       // As for the electrical points, the cards must exist before the search. The dialog's list
       // is then looked for under the page, and choosing its last entry comes before the test
       // looks for the reference field.
       static_cast<DossierPage*>(p)->makeEveryCard();
       // The zone with no sample is the one that offers it.
       for (auto* statuer : p->findChildren<QPushButton*>("statuerSansPrelevement"))
         if (statuer->isVisibleTo(p)) statuer->click();
       // A decision that rests on a document, whose reference is then asked.
       if (auto* decision = p->findChild<QComboBox*>("decision")) decision->setCurrentIndex(decision->count() - 1);
     },
     "statuerDialog", true},
    {"new road coating core (map dialog)", "/missions/m1/hap/carte", named<QLineEdit>("referenceNouvelleCarotte"),
     "C-%1", [](QWidget* p, ProviderScope&) { static_cast<HapMapScreen*>(p)->addCarotteAt({43.84, 4.36}); },
     "nouvelleCarotteDialog", true},
    // Room measures and descriptions, the laser plan, sketches, dictation, the collective DPE inventory.
    {"triangulated room", "/missions/m1/mesurage/triangulation?piece=TRIANGULEE", named<QPlainTextEdit>("notes")},
    {"new triangulated room", "/missions/m1/mesurage/triangulation", named<QLineEdit>("longueur"), "2,%1", {},
     nullptr, true, {}, [](QWidget* field, const QString& length) {
       // This function receives only the field, so the screen is reached through the field's
       // window. The drawing comes first and the length last: the test checks that the field is
       // visible, and shows the typed text, only after this function has returned.
       auto* screen = field->window()->findChild<MesurageTriangulationScreen*>();
       // Four canvas points, in pixels, taken round a rectangle 200 wide and 160 high, so
       // consecutive sides do not cross. The outline is then closed and confirmed with the
       // screen's own buttons, in that order, before the length is typed.
       for (QPoint corner : {QPoint(60, 60), QPoint(260, 60), QPoint(260, 220), QPoint(60, 220)})
         QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, corner);
       screen->findChild<QPushButton*>("fermer")->click();
       screen->findChild<QPushButton*>("valider")->click();
       typeText(field, length);
     }},
    {"room description", "/missions/m1/mesurage/piece/MESURE/descriptif", named<QLineEdit>("plafond")},
    {"room element (sheet)", "/missions/m1/termites/descriptif", named<QLineEdit>("description"), "Roux %1",
     [](QWidget* p, ProviderScope& scope) {
       // The stored JSON is parsed and turned into rows again at each opening, and row 0 is
       // edited. SetUp puts a "sol" element in this room, so there is a row even when this form is
       // the first to touch the description.
       const auto room = scope.read(mesurageRepoProvider, QString("m1"))->byId(ids.mesure);
       const auto elements = descriptif::buildRows(descriptif::parseDescriptif(room->value("descriptif_json")));
       static_cast<DescriptifBienScreen*>(p)->openSheet(ids.mesure, elements.value(0));
     },
     "descriptifElementSheet"},
    {"new room element (sheet)", "/missions/m1/termites/descriptif", named<QLineEdit>("description"), "Roux %1",
     [](QWidget* p, ProviderScope&) { static_cast<DescriptifBienScreen*>(p)->openSheet(ids.mesure, std::nullopt); },
     "descriptifElementSheet", true},
    {"laser room name (dialog)", "/missions/m1/metre-laser", named<QLineEdit>("nom"), "Roux %1",
     [](QWidget* p, ProviderScope& scope) {
       auto* plan = static_cast<MetreLaserPlanScreen*>(p);
       // The room is read afresh from the database, so the dialog opens on the name stored by the
       // previous way out. Taking the first room each time makes the first and the reopened window
       // edit the same one.
       plan->renameRoom(MetreRepository(*scope.read(driftDbProvider)).pieces(plan->niveauId()).value(0));
     },
     "renommerDialog"},
    {"laser room height (dialog)", "/missions/m1/metre-laser", named<QLineEdit>("hauteur"), "2,%1%1",
     [](QWidget* p, ProviderScope& scope) {
       auto* plan = static_cast<MetreLaserPlanScreen*>(p);
       plan->editCeilingHeight(MetreRepository(*scope.read(driftDbProvider)).pieces(plan->niveauId()).value(0));
     },
     "hspDialog"},
    {"new sketch (sheet)", "/missions/m1/croquis", named<QLineEdit>("titreLibre"), "Roux %1",
     [](QWidget* p, ProviderScope&) { static_cast<CroquisListScreen*>(p)->create(); }, "croquisCreateSheet", true},
    {"new sketch text (dialog)", "/missions/m1/croquis/CROQUIS", named<QLineEdit>("textField"), "Roux %1",
     [](QWidget* p, ProviderScope&) { static_cast<CroquisEditorScreen*>(p)->promptText(QPointF(120, 120)); },
     "textDialog", true},
    {"new dictation", "/missions/m1/mesurage/dictee", named<QPlainTextEdit>("transcription"), "Roux %1",
     [](QWidget* p, ProviderScope&) { static_cast<VoiceInputScreen*>(p)->setEditing(true); }, nullptr, true},
    {"collective DPE thermal bridge", "/missions/m1/dpeic/inventaire", named<QLineEdit>("longueur"), "1%1,5",
     [](QWidget* p, ProviderScope&) {
       // The tab is made current before the field is looked for, and before the test checks that
       // it can be seen.
       static_cast<DpeicInventaireScreen*>(p)->setCurrentTab(DpeicInventaireScreen::ponts);
     }},
    {"collective DPE wall type (sheet)", "/missions/m1/dpeic/inventaire", named<QPlainTextEdit>("notes"), "Roux %1",
     [](QWidget* p, ProviderScope&) { static_cast<DpeicInventaireScreen*>(p)->editParoi(ids.paroi, "mur"); },
     "paroiSheet"},
    {"collective DPE window type (sheet)", "/missions/m1/dpeic/inventaire", named<QPlainTextEdit>("notes"),
     "Roux %1", [](QWidget* p, ProviderScope&) { static_cast<DpeicInventaireScreen*>(p)->editMenuiserie(ids.menuiserie); },
     "menuiserieSheet"},
    {"new rooms from a dictation", "/missions/m1/mesurage/dictee/apercu", named<QLineEdit>("nom"), "Roux %1", {},
     nullptr, true, QVariantList{QVariantMap{{"nom", "Cuisine"}, {"niveau", "RDC"}}}},
    {"new laser room", "/missions/m1/metre-laser/tap?niveauId=NIVEAU&count=1", named<QLabel>("saisie"), "2.%1", {},
     nullptr, true, {}, [](QWidget* display, const QString& length) {
       // The label only displays the entry and takes no keys itself. The three corners are tapped,
       // the outline closed with its button, and the digits sent to the screen; the label is what
       // the test then reads.
       auto* tap = display->window()->findChild<MetreLaserTapScreen*>();
       for (const QPointF corner : {QPointF(0, 0), QPointF(3, 0), QPointF(3, 2)}) tap->tapAt(corner);
       tap->findChild<QPushButton*>("fermer")->click();
       QTest::keyClicks(tap, length);
     }},
    // Saved on demand: while something is not saved, every way out asks what to do; the
    // program quitting, where nobody can be asked, saves nothing.
    {"laser level assembly", "/missions/m1/metre-laser/assembly?niveauId=NIVEAU&bienId=b1",
     [](QWidget* p) { return static_cast<MetreLaserAssemblyScreen*>(p)->canvas(); }, "%1,5", {}, nullptr, true, {},
     [](QWidget* canvas, const QString& down) {
       // The drag has to end with the room at the typed distance, wherever an earlier round left
       // it. The press is 0.1 below the room's top edge and the release 0.1 below the wanted
       // position, so the two offsets cancel out. With "1,5" the pointer ends at 1.6 and
       // translateZ at 1.5, which textOf() shows as "1,5". The 1.5 added across is half the width,
       // 3, of the "Chambre" that SetUp inserts.
       AssemblyEditorModel& model = canvas->window()->findChild<MetreLaserAssemblyScreen*>()->model();
       // Copied, not referenced: the position must remain the one before the drag while the points
       // are computed.
       const RoomPlacement at = *model.placement(model.rooms().last().id);
       // From the middle of its top wall, straight down.
       const QPointF from(at.translateX + 1.5, at.translateZ + 0.1);
       const QPoint a = model.toScreen(from).toPoint();
       const QPoint b = model.toScreen({from.x(), text_format::parseDecimal(down).value() + 0.1}).toPoint();
       QTest::mousePress(canvas, Qt::LeftButton, {}, a);
       // The moves are built by hand so that they carry the left button as held, which is what
       // makes them a drag. A first move to the middle gives the canvas an intermediate position
       // before the final one.
       for (const QPoint to : {(a + b) / 2, b}) {
         QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
         QApplication::sendEvent(canvas, &move);
       }
       QTest::mouseRelease(canvas, Qt::LeftButton, {}, b);
     }},
    // Dialogs over the mission's pages, and the tools.
    {"mission's discount (dialog)", "/missions/m1/modifier",
     [](QWidget* d) { return static_cast<RemiseDialog*>(d)->valueField(); }, "1%1",
     [](QWidget* p, ProviderScope&) { p->findChild<QPushButton*>("remiseButton")->click(); }, "remiseDialog"},
    {"mission's discount from its page (dialog)", "/missions/m1",
     [](QWidget* d) { return static_cast<RemiseDialog*>(d)->valueField(); }, "1%1",
     [](QWidget* p, ProviderScope&) { p->findChild<QPushButton*>("remiseButton")->click(); }, "remiseDialog"},
    {"new room not visited (dialog)", "/missions/m1/electricite", named<QLineEdit>("piece"), "Cave %1",
     [](QWidget* p, ProviderScope&) { p->findChild<LocauxNonVisitesCard*>()->ask(); }, "localNonVisiteDialog", true},
    {"new part not visited, termites (dialog)", "/missions/m1/termites", named<QLineEdit>("partie"), "Combles %1",
     [](QWidget* p, ProviderScope&) { static_cast<TermitesHomeScreen*>(p)->addNonVisitee(); }, "nonVisiteeDialog",
     true},
    {"diagnostician under the directory sheet", "/reglages/diagnostiqueurs/d1",
     [](QWidget* p) { return static_cast<DiagnostiqueurFormScreen*>(p)->lineField("nom"); }, "Roux %1",
     [](QWidget* p, ProviderScope&) { static_cast<DiagnostiqueurFormScreen*>(p)->openAnnuaireSheet(); }},
    {"mission's hour (dialog)", "/missions/m1/modifier", named<QAbstractSpinBox>("heureEdit"), "1%1:35",
     [](QWidget* p, ProviderScope&) { static_cast<MissionFormScreen*>(p)->button("Autre")->click(); }, "heureDialog",
     false, {}, {},
     [](QWidget* p) {
       // The dialog's field is not on the page that opens it, so the hour is read from the form's
       // state. With no hour set it reads as empty. The typed text, for instance "12:35", must
       // equal the stored one character for character.
       return static_cast<MissionFormScreen*>(p)->controller()->state().heureRdv.value_or(QString());
     }},
    // A message not sent yet, and the template space's accounts: new elements.
    {"report e-mail (dialog)", "/missions/m1", named<QLineEdit>("sujet"), "Rapport %1",
     [](QWidget* p, ProviderScope&) {
       // The message is opened from the first line of the reports. If the reports page did not
       // open nothing is clicked, and the missing dialog is reported by the test.
       if (RapportsScreen* reports = openReports(p))
         QTest::mouseClick(reports->findChild<QWidget*>("document")->findChild<QToolButton*>("email"), Qt::LeftButton);
     },
     "reportEmailDialog", true, {}, {}, {}, true},
    {"template space login (dialog)", "/missions/m1",
     [](QWidget* d) { return static_cast<EspaceLoginDialog*>(d)->emailField(); }, "roux%1@example.org",
     [](QWidget* p, ProviderScope&) { openTemplateSpace(p, "Se connecter"); }, "espaceLoginDialog", true, {}, {}, {},
     true},
    {"template space account (dialog)", "/missions/m1",
     [](QWidget* d) { return static_cast<EspaceRegisterDialog*>(d)->nomField(); }, "Roux %1",
     [](QWidget* p, ProviderScope&) { openTemplateSpace(p, "Créer un compte"); }, "espaceRegisterDialog", true, {}, {},
     {}, true},
    // Stores nothing: the points entered are a new element, asked about on every way out.
    {"route optimizer's start (tool)", "/dashboard", named<QLabel>("departLabel"), "Roux %1",
     [](QWidget* p, ProviderScope&) {
       // Tiles share one object name, so the label property tells which one to click.
       for (QWidget* tile : p->findChildren<QWidget*>("toolTile"))
         if (tile->property("label") == "Optimisateur de trajet") QTest::mouseClick(tile, Qt::LeftButton);
     },
     nullptr, true, {},
     [](QWidget* label, const QString& address) {
       // The address service finds every address, for this entry only.
       LocalHttpServer geocoder([](const LocalHttpServer::Request&) {
         // One feature, whatever was asked for. The coordinates follow GeoJSON order, longitude
         // first.
         return LocalHttpServer::Response{200, R"({"features":[{"geometry":{"coordinates":[4.36,43.84]}}]})"};
       });
       // Written before the dialog is opened, so that the search started by its button goes to
       // this server.
       ServiceUrls::write(ServiceUrls::kAddressServiceKey, geocoder.baseUrl());
       auto* screen = label->window()->findChild<RouteOptimizerScreen*>();
       QTest::mouseClick(screen->findChild<QWidget*>("depart"), Qt::LeftButton);
       QCoreApplication::processEvents();
       auto* dialog = screen->findChild<QDialog*>("adressePrompt");
       typeText(dialog->findChild<QLineEdit*>("adresse"), address);
       dialog->findChild<QPushButton*>("ajouter")->click();
       // The answer arrives through the event loop. The server is a local of this function, so the
       // wait must be over before the function returns, or the request would lose its server.
       waitFor([&] { return static_cast<QLabel*>(label)->text() == address; });
       // Back to the closed port that SetUp chose, so that no later form depends on a server that
       // has gone.
       ServiceUrls::write(ServiceUrls::kAddressServiceKey, "http://127.0.0.1:9");
     },
     {}, true},
};

// The program's window over one main database holding a client, a property, two missions
// and a diagnostician.
struct App {
  MainDbFixture& main;
  // Owned here, and emptied by the quit way out. Code that runs after leave() must test it before
  // calling question() or router(), which both go through it.
  std::unique_ptr<MainWindow> window;
  // Becomes null by itself when the page is deleted, which the tests rely on to tell a page that
  // stayed from one that went. For a pushed tool it is the tool's page, not the page of the route.
  QPointer<QWidget> page;

  // Tells question() which dialog is the form itself. A test that opens a dialog without form()
  // must set it, or the dialog would be taken for a question.
  QPointer<QWidget> sheet;

  explicit App(MainDbFixture& m, const QString& route, const QVariant& extra = {}) : main(m) {
    // A new DriftDb on the same file, so the second window of a round shows what was written to
    // the database and not what the first one held in memory.
    window = windowOnDb(std::make_shared<DriftDb>(main.path()));
    router().go(route, extra);
    // Both conditions are needed: the location can only be trusted as reached when there is also a
    // page to show for it. A wait that fails is not reported here; the tests assert on page.
    waitFor([&] { return router().location() == route && router().currentPage(); });
    page = router().currentPage();
  }
  // Where the form's field is: the page, or its sheet once opened.
  QWidget* form(const Form& f) {
    if (!f.open || !page) return page;
    // Opens the sheet on the first call only. The tests call form() again after an answer to stay,
    // and must then get the sheet already there, with what was typed in it, not a new one.
    if (!opened) {
      opened = true;
      f.open(page, window->app()->scope());
      QCoreApplication::processEvents();
      // From here on the tool's page is the form: Back uses its button, and the checks on the
      // current page compare with it.
      if (f.pushed) page = router().currentPage();
      if (f.sheet) sheet = window->findChild<QWidget*>(f.sheet);
    }
    // Null when the named sheet was not found or has been destroyed since.
    return f.sheet ? sheet.data() : page.data();
  }
  bool opened = false;
  Router& router() const { return window->app()->router(); }
  // A sheet may itself be a visible dialog, so it is left out and the first other visible one is
  // the question. Hidden dialogs that are still children of the window do not count. Needs a
  // window, so it must not be called after quitting.
  QDialog* question() const {
    for (QDialog* d : window->findChildren<QDialog*>())
      if (d->isVisible() && d != sheet) return d;
    return nullptr;
  }
  // The answer that loses nothing: the one that is not the question's action.
  void stay() {
    // There must be a question: callers test for one first.
    QDialog* asked = question();
    for (QPushButton* b : asked->findChildren<QPushButton*>())
      if (b->objectName() != "confirmButton" && b->text() != "Oui") {
        // The loop ends at the first click, because the answer may close the dialog and with it
        // the buttons still in the list.
        b->click();
        break;
      }
    QCoreApplication::processEvents();
  }
  // The answer that says label.
  void answer(const char* label) {
    // Same precondition and same early end as stay(). When no button has this text nothing is
    // clicked and the question remains, which the caller reports as "asked again".
    QDialog* asked = question();
    for (QPushButton* b : asked->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(label)) {
        b->click();
        break;
      }
    QCoreApplication::processEvents();
  }
  // Takes one way out and lets its events run, so that a question, a page change or a deletion has
  // happened before the caller looks. It answers nothing itself. After Exit::Quit the window is
  // null.
  void leave(Exit exit) {
    switch (exit) {
      // The click is made on the button directly, so it works the same with a sheet lying over the
      // page. The page must be a PageScaffold.
      case Exit::Back: static_cast<PageScaffold*>(page.data())->backButton()->click(); break;
      case Exit::AnotherTab: router().go("/dashboard"); break;
      case Exit::AnotherMission: router().go("/missions/m2"); break;
      // Sent to the widget that has the focus, as a real key would be: the field after typing, or
      // whatever the sheet focused when nothing was typed.
      case Exit::SheetDismissed: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
      case Exit::WindowClose: window->close(); break;
      // Destroys the window without calling close(), so there is no moment at which a question
      // could be shown.
      case Exit::Quit: window.reset(); break;
    }
    QCoreApplication::processEvents();
  }
};

class StoredFormsWaysOutTest : public ::testing::Test {
 protected:
  // Runs before each test and gives every row of kForms an element to open. The order matters
  // where one element needs another: the sample needs its zone, the description its room, the
  // laser rooms their level. A failed assertion here keeps the test body from running.
  void SetUp() override {
    auto db = main.open();
    db->execute(
        "INSERT INTO clients (id, updated_at, nom, prenom, type_client) VALUES ('c1', ?, 'Martin', 'Anne', "
        "'Particulier')",
        {kStamp});
    db->execute(
        "INSERT INTO biens (id, updated_at, client_id, adresse_numero, adresse_rue, code_postal, ville) VALUES "
        "('b1', ?, 'c1', '4', 'rue des Lilas', '30000', 'Nîmes')",
        {kStamp});
    // Both missions hold the same property. m1 carries the forms; m2 is only somewhere to go for
    // the "another mission" way out.
    for (const char* id : {"m1", "m2"})
      db->execute(
          "INSERT INTO missions (id, updated_at, client_id, reference, date_rdv, biens) VALUES (?, ?, 'c1', ?, "
          "'2026-03-05', '[{\"bien_id\":\"b1\"}]')",
          {id, kStamp, QString("REF-") + id});
    db->execute(
        "INSERT INTO diagnostiqueur (id, updated_at, nom, prenom, certifications_json) VALUES ('d1', ?, 'Durand', "
        "'Paul', '[{\"type\":\"DPE\",\"organisme\":\"Bureau Veritas\",\"numero\":\"N-0\"}]')",
        {kStamp});
    // A scope of its own over the same file, used to create elements through the repositories. It
    // ends with SetUp, before any window is opened.
    ProviderScope scope;
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    ids.appareil = scope.read(gazRepoProvider, QString("m1"))->addAppareil("Chaudière");
    scope.read(termitesRepoProvider, QString("m1"))->addConstat("Cave", std::nullopt, "divers");
    auto amiante = scope.read(amianteRepoProvider, MissionTypeKey{"m1", "DTA"});
    ids.zpso = amiante->addZpso();
    ids.prelevement = amiante->addPrelevement(ids.zpso);
    amiante->addZpso();  // a zone with no sample
    ids.mesure = scope.read(mesurageRepoProvider, QString("m1"))->insert({{"nom", "Chambre"}, {"niveau", "RDC"}});
    TarifInput price;
    price.label = "Visite 0";
    price.prixHt = 90;
    scope.read(tarifsRepositoryProvider)->create(price);
    // One core, which the road coating sheet opens by its index, 0.
    scope.read(hapRepoProvider, QString("m1"))->saveCarottes({HapRepository::newCarotte(1)});
    auto dpeic = scope.read(dpeicRepoProvider, QString("m1"));
    ids.logement = dpeic->insert(DpeicRepository::kLogements, {{"numero_lot", "1"}, {"ordre", 1}});
    dpeic->updateReleve(ids.logement, {{"conformite_syndic", "anomalie"}});
    scope.read(dpeRepoProvider, QString("m1"))->insert("dpe_murs", Json{{"nom", "Mur nord"}, {"epaisseur_cm", 20}});
    // A DPE calculated, for its audit.
    scope.read(dpeRepoProvider, QString("m1"))->updateDiag(Json{{"classe_dpe", "E"}, {"cep_m2_an", 280}});
    // Its values are part of the table: the route of the lead room ends in "Salon", and the field
    // typed in is named "mesure1_ud1" after the unit's id. Changing either here means changing
    // that row too.
    UniteDiagCrep unit;
    unit.id = "ud1";
    unit.pieceNom = "Salon";
    unit.numUd = 1;
    unit.nomUd = "Mur";
    unit.nomUdLabel = "Mur A";
    scope.read(crepRepoProvider, MissionTypeKey{"m1", "CREP"})->addUds({unit});
    // The risk report as gathered before, whole; maps and addresses are asked of a closed port
    // of this machine, and the vendor's service is out of reach (the AI settings know it at once).
    QFile cache(scope.read(dossierDbProvider, QString("m1"))->dir() + "/erp_cache.json");
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write(R"({"avis": {}, "lookup": {"label": "4 rue des Lilas 30000 Nîmes"}})");
    cache.close();
    for (const char* key : {ServiceUrls::kOsmWmsKey, ServiceUrls::kRiskMapServerKey, ServiceUrls::kPlanTilesKey,
                            ServiceUrls::kSatelliteTilesKey, ServiceUrls::kAddressServiceKey})
      main.docs.preferences->setString(key, "http://127.0.0.1:9");
    // The .invalid domain is reserved and never resolves, so no request can reach a real server.
    main.docs.preferences->setString(VendorService::kBaseUrlKey, "http://vendor.invalid");
    auto mesurage = scope.read(mesurageRepoProvider, QString("m1"));
    // The outline and the surface agree: a rectangle of 4 by 3 gives 12. Keep them in step when
    // changing the points.
    ids.triangulee = mesurage->insert(
        {{"nom", "Séjour"},
         {"niveau", "RDC"},
         {"methode", "triangulation"},
         {"points_triangulation", R"([{"x":0,"y":0},{"x":4,"y":0},{"x":4,"y":3},{"x":0,"y":3}])"},
         {"surface_brute", 12}});
    // Built with the same function that saves an element on its page, then written over the room's
    // description. No existing element is named, so "Carrelage" is added as a new one.
    Json descriptif = Json::object();
    descriptif::saveElement(descriptif, std::nullopt, {"sol", {}, "Carrelage", {}, {}});
    mesurage->update(ids.mesure, {{"descriptif_json", json::dump(descriptif)}});
    MetreRepository metre(*scope.read(driftDbProvider));
    ids.niveau = metre.ensureNiveau("b1").value("id").toString();
    // The figures after the height follow from the corners: 4 by 3 gives an area of 12 and a
    // perimeter of 14, and the next room, 3 by 2, gives 6 and 10. Two rooms are needed so that the
    // assembly has one to move relative to the other.
    metre.insertPiece(ids.niveau, "Salon", {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, 2.5, 12, 14, 0);
    metre.insertPiece(ids.niveau, "Chambre", {{0, 0}, {3, 0}, {3, 2}, {0, 2}}, 2.5, 6, 10, 1);
    ids.croquis = CroquisRepository(*scope.read(driftDbProvider)).create("m1", "b1", "Plan RDC");
    DpeicInventaire inventaire(*dpeic);
    ids.paroi = dpeic->insert(DpeicRepository::kParoisTypes, {{"code", "M1"}, {"notes", "Enduit"}});
    ids.menuiserie = dpeic->insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}, {"notes", "Bois"}});
    ids.pont = inventaire.ajouterPont("refend");
    // A report generated for m1, with its file, for the page that sends it.
    const QString reports = scope.read(dossierDbProvider, QString("m1"))->dir() + "/rapports";
    // Succeeds when the directory is already there, and creates the missing parents otherwise.
    ASSERT_TRUE(QDir().mkpath(reports));
    QFile pdf(reports + "/Rapport Gaz.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    // These are 15 bytes, 9 for the first line and 6 for the second, the same number as the
    // file_size inserted below. Changing the content means changing that number.
    pdf.write("%PDF-1.4\n%%EOF\n");
    pdf.close();
    db->execute(
        "INSERT INTO documents_generes (id, updated_at, mission_id, bien_id, type_document, label, file_uri, "
        "file_size, format, created_at) VALUES ('r1', ?, 'm1', 'b1', 'rapport_pdf', 'Rapport Gaz', ?, 15, 'pdf', ?)",
        {kStamp, pdf.fileName(), kStamp});
  }
  // The replacement is case-sensitive, which is what makes it work: in "gaz/appareil/APPAREIL"
  // only the second word is replaced, and "niveauId=NIVEAU" keeps its parameter name. Placeholders
  // must therefore stay in capitals. Must be called after SetUp, which sets the ids.
  static QString route(const Form& form) {
    return QString(form.route)
        .replace("APPAREIL", ids.appareil)
        .replace("ZPSO", ids.zpso)
        .replace("PRELEVEMENT", ids.prelevement)
        .replace("MESURE", ids.mesure)
        .replace("LOGEMENT", ids.logement)
        .replace("TRIANGULEE", ids.triangulee)
        .replace("CROQUIS", ids.croquis)
        .replace("NIVEAU", ids.niveau);
  }

  // One per test, and outlives every App built on it, each of which keeps a reference to it.
  MainDbFixture main;
};

TEST_F(StoredFormsWaysOutTest, WhatIsTypedIsStoredOrAskedForOnEveryWayOut) {
  // A misspelt name in kOwnAnswers would otherwise go unnoticed: the lookup below would find
  // nothing and the form's own answers would never be tried.
  for (const auto& own : kOwnAnswers)
    EXPECT_TRUE(std::any_of(std::begin(kForms), std::end(kForms), [&](const Form& f) { return own.first == f.name; }))
        << own.first << " names no form";
  for (const Form& form : kForms) {
    for (const Exit exit :
         {Exit::Back, Exit::AnotherTab, Exit::AnotherMission, Exit::SheetDismissed, Exit::WindowClose, Exit::Quit}) {
      if (exit == Exit::SheetDismissed && !form.sheet) continue;
      // Typed first, then untouched, so the untouched round starts from an element that may
      // already hold a typed value and checks that merely opening and leaving does not alter it.
      for (const bool typing : {true, false}) {
        // Each answer of the page's own question, when one is asked.
        const auto own = kOwnAnswers.find(form.name);
        // Several rounds only where the question is expected. Otherwise there is one round, whose
        // answer is to stay, and it is used only if a question appears.
        const bool asksItsOwn = typing && exit != Exit::Quit && own != kOwnAnswers.end();
        for (const Answer& answer : asksItsOwn ? own->second : std::vector<Answer>{{nullptr, Effect::Stays}}) {
          SCOPED_TRACE(std::string(form.name) + ", " + nameOf(exit) + (typing ? ", typed" : ", untouched") +
                       (answer.label ? std::string(", ") + answer.label : std::string()));
          QString typed = QString::fromUtf8(form.text);
          // The test for %1 avoids calling arg() on a text with no marker, which Qt reports as a
          // warning.
          if (typed.contains("%1")) typed = typed.arg(int(exit));
          // Declared outside the block because it must outlive the first window, which is
          // destroyed before the second one is opened.
          QString shown;
          {
            App app(main, route(form), form.extra);
            ASSERT_NE(app.page, nullptr);
            QWidget* in = app.form(form);
            ASSERT_NE(in, nullptr);
            QWidget* field = form.field(in);
            ASSERT_NE(field, nullptr);
            // A field that comes with its input (corners tapped) is seen once it is typed.
            if (!form.type) EXPECT_TRUE(field->isVisibleTo(field->window())) << "typed where it cannot be seen";
            // Both start as what the form shows before any input. The first is kept for the cases
            // where the input must not survive; the second follows what reopening is expected to
            // show.
            const QString before = shown = form.kept ? form.kept(app.page) : textOf(field);
            if (typing) {
              // The window is made active first, since focus given inside an inactive window does
              // not take effect at once.
              app.window->activateWindow();
              field->setFocus();
              if (auto* box = qobject_cast<QAbstractButton*>(field)) {
                // Goes from unchecked to checked. If the button were already checked the click
                // would clear it, and the comparison with "coché" below would fail.
                box->click();
              } else if (form.type) {
                form.type(field, typed);
              } else if (qobject_cast<QAbstractSpinBox*>(field)) {
                // A time field opens on its first section, and reads the keys, not only their text.
                QTest::keyClicks(field, typed);
              } else {
                // Selects the stored text so that the typed one replaces it instead of being added
                // to it.
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                typeText(field, typed);
              }
              EXPECT_TRUE(field->isVisibleTo(field->window())) << "typed where it cannot be seen";
              // A mask field shows its letters in capitals.
              ASSERT_EQ(textOf(field).compare(typed, Qt::CaseInsensitive), 0) << textOf(field).toStdString();
              // Taken from the field and not from the typed text, so that capitals put in by the
              // field are expected after reopening too.
              shown = textOf(field);
            }
            app.leave(exit);
            // An element not created yet cannot be stored silently, so leaving must ask. Quitting
            // is excluded here and handled on the next line, where the expected value goes back to
            // the starting one.
            if (form.isNew && typing && exit != Exit::Quit) EXPECT_TRUE(app.window && app.question()) << "not asked";
            if (form.isNew && exit == Exit::Quit) shown = before;
            // The window is tested first because quitting has destroyed it. A form that asks
            // nothing skips this block and must have stored its input by itself, which the
            // reopened window checks.
            if (app.window && app.question()) {
              EXPECT_TRUE(typing) << "asked with nothing typed";
              if (answer.effect == Effect::Stays) {
                // Asked: staying keeps the form as typed.
                if (answer.label) app.answer(answer.label);
                else app.stay();
                ASSERT_TRUE(app.page);
                EXPECT_EQ(app.router().currentPage(), app.page.data());
                // form() returns the sheet already open, so this reads the field that was typed
                // in. The round then ends without opening a second window: with an answer to stay
                // there is no stored result to expect yet.
                EXPECT_EQ(textOf(form.field(app.form(form))), shown);
                continue;
              }
              app.answer(answer.label);
              EXPECT_FALSE(app.question()) << "asked again";
              // Closing leaves the page in place inside a hidden window, so the window is what is
              // checked. The other ways out must have changed the current page; if the old one was
              // deleted its pointer is null and differs as well.
              if (exit == Exit::WindowClose) EXPECT_FALSE(app.window->isVisible()) << "the window stays";
              else EXPECT_NE(app.router().currentPage(), app.page.data()) << "still on the page";
              // Dropped input must leave what was stored before. With Effect::Stores the typed
              // text remains the expected one.
              if (answer.effect == Effect::Drops) shown = before;
            }
          }
          App reopened(main, route(form), form.extra);
          ASSERT_NE(reopened.page, nullptr);
          QWidget* in = reopened.form(form);
          ASSERT_NE(in, nullptr);
          // Read the same way as at the start: from the page for a form with kept, from the field
          // otherwise.
          EXPECT_EQ(form.kept ? form.kept(reopened.page) : textOf(form.field(in)), shown);
        }
      }
    }
  }
}

// A discount typed over a new mission's form belongs to that mission: leaving the form asks
// first; Escape hands it to the form, which stays.
TEST_F(StoredFormsWaysOutTest, ADiscountTypedForANewMissionIsAskedAboutWithIt) {
  // Quitting is left out, as there would be neither a window nor a page left to examine.
  for (const Exit exit : {Exit::Back, Exit::AnotherTab, Exit::AnotherMission, Exit::WindowClose, Exit::SheetDismissed}) {
    SCOPED_TRACE(nameOf(exit));
    App app(main, "/missions/nouvelle");
    ASSERT_NE(app.page, nullptr);
    app.page->findChild<QPushButton*>("remiseButton")->click();
    QCoreApplication::processEvents();
    auto* dialog = app.window->findChild<RemiseDialog*>("remiseDialog");
    ASSERT_NE(dialog, nullptr);
    // Set by hand because the dialog is opened here without form(). Without it question() would
    // return this dialog and the checks below would pass or fail on the wrong one.
    app.sheet = dialog;
    dialog->valueField()->setFocus();
    typeText(dialog->valueField(), "15");
    app.leave(exit);
    auto* form = static_cast<MissionFormScreen*>(app.page.data());
    if (exit == Exit::SheetDismissed) {
      EXPECT_FALSE(app.question());
      // Escape closes the dialog but is not a refusal: the 15 typed must have reached the form's
      // state, and nothing is asked since the form is not being left.
      EXPECT_EQ(form->controller()->state().remiseValeur, 15.0);
      continue;
    }
    ASSERT_NE(app.question(), nullptr) << "not asked";
    app.stay();
    EXPECT_EQ(app.router().currentPage(), form);
    // After the answer to stay, the discount must be in the form's own state, whether or not its
    // dialog is still open.
    EXPECT_EQ(form->controller()->state().remiseValeur, 15.0);
  }
}

// Writes refused (the databases and the keyring refuse every write): whatever way out is
// taken, what was typed is not lost. The form stays as typed with its edit held (its failure
// said), or the way out asks (answered to stay); a form whose store the refusal does not
// reach (preferences) may leave once it has stored.
TEST_F(StoredFormsWaysOutTest, WhatIsTypedIsKeptOnEveryWayOutWhileWritesAreRefused) {
  for (const Form& form : kForms) {
    // Quitting is left out: the result is judged from the window, which must still exist after
    // leaving.
    for (const Exit exit : {Exit::Back, Exit::AnotherTab, Exit::AnotherMission, Exit::SheetDismissed, Exit::WindowClose}) {
      if (exit == Exit::SheetDismissed && !form.sheet) continue;
      SCOPED_TRACE(std::string(form.name) + ", " + nameOf(exit) + ", writes refused");
      QString typed = QString::fromUtf8(form.text);
      if (typed.contains("%1")) typed = typed.arg(int(exit));
      QString shown;
      bool held = false;
      {
        App app(main, route(form), form.extra);
        ASSERT_NE(app.page, nullptr);
        QWidget* in = app.form(form);
        ASSERT_NE(in, nullptr);
        // The way out may destroy the field together with its sheet. The pointer then becomes null
        // and can still be tested below.
        QPointer<QWidget> field = form.field(in);
        ASSERT_NE(field, nullptr);
        // From now on every write is refused.
        ProviderScope& scope = app.window->app()->scope();
        // The setting applies to a connection, not to the file, so it is given to the window's own
        // connections, taken from its scope: the main database and the dossier of m1. The keyring
        // is refused by a non-empty failure message and allowed again by an empty one.
        const auto refuse = [&](bool on) {
          const QString pragma = QString("PRAGMA query_only = %1").arg(on ? "ON" : "OFF");
          scope.read(driftDbProvider)->db().execute(pragma);
          scope.read(dossierDbProvider, QString("m1"))->db().execute(pragma);
          main.docs.secureStore->failWith = on ? "trousseau verrouillé" : "";
        };
        // Only after the form is open and its field found, because opening may itself write, as
        // with the electrical point answered "N" or the AI provider chosen. Before the typing, so
        // that a form which stores as it goes is refused too.
        refuse(true);
        app.window->activateWindow();
        field->setFocus();
        if (auto* box = qobject_cast<QAbstractButton*>(field.data())) {
          box->click();
        } else if (form.type) {
          form.type(field, typed);
        } else if (qobject_cast<QAbstractSpinBox*>(field.data())) {
          QTest::keyClicks(field, typed);
        } else {
          QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
          typeText(field, typed);
        }
        // Read back without being checked against the typed text, as the first test does that. It
        // is what both outcomes below are compared with.
        shown = textOf(field);
        app.leave(exit);
        if (app.question()) app.stay();
        bool holds = false;
        // One unsaved session anywhere in the window is enough, since the typed value may be held
        // by the page or by its sheet.
        for (const EditSession* session : app.window->findChildren<EditSession*>()) holds = holds || session->isDirty();
        // Still there as typed, to be stored by a later way out.
        held = app.page && holds && app.window->isVisible() &&
               (exit == Exit::AnotherTab || exit == Exit::AnotherMission ||
                app.router().currentPage() == app.page.data()) &&
               (!field || textOf(field) == shown);
        // Writes are allowed again before the edits are reverted and the window goes, so the
        // refusal does not weigh on the clean-up. Reverting keeps this round's leftover input from
        // being carried into the next one.
        refuse(false);
        if (held) EditSession::revertAll(app.window.get());
      }
      // Nothing to look for in the database when the form still holds the text. An answer to stay
      // does not suffice by itself: without an unsaved session the form falls through to the check
      // of what was stored.
      if (held) continue;
      // Gone from the screen: it must have been stored.
      App reopened(main, route(form), form.extra);
      ASSERT_NE(reopened.page, nullptr);
      QWidget* in = reopened.form(form);
      ASSERT_NE(in, nullptr);
      EXPECT_EQ(form.kept ? form.kept(reopened.page) : textOf(form.field(in)), shown) << "neither kept nor stored";
    }
  }
}

}  // namespace stored_forms
