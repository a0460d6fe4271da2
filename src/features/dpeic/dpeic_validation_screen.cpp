/*
 * Shows how far the dwellings chosen or visited cover the sampling quotas, lets the user change
 * that choice, and exports the survey as PDF or ZIP. held_ keeps the building and dwelling rows;
 * showStored lays the unsaved ticks over a copy of them, has the repository work out the coverage,
 * and updates the widgets where they stand. build reads the rows in full, patch follows changes
 * handed to the page, and changed follows the page's own writes. Ticks and plan commands go
 * through the page's edits, while the exports read the repository afresh when asked for.
 */
#include "features/dpeic/dpeic_validation_screen.h"

#include "data/db/sqlite_db.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/clients/clients_repository.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "features/dpeic/dpeic_logiciel_export.h"
#include "features/dpeic/dpeic_numeros_lot.h"
#include "features/dpeic/dpeic_pdf_report.h"
#include "features/dpeic/dpeic_plan_logements.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite.h"
#include "features/dpeic/dpeic_vocabulaire.h"
#include "features/missions/missions_repository.h"
#include "features/shared/documents_dir_provider.h"
#include "features/shared/survey_widgets.h"
#include "shared/confirm_dialog.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_dialog.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

// A missing value reads "?", so a dwelling without a surface shows "? m²" and not a surface of 0.
QString validationOrNull(const QVariant& v, bool decimal = false) {
  if (v.isNull()) return "?";
  return decimal ? text_format::frenchShort(v.toDouble(), 3) : v.toString();
}

// "<title> (<covered>/<required>)" and the values still missing, by their labels.
DpeicValidationScreen::Ligne validationSet(const QString& title, const DpeicCouverture::Sets& sets,
                                           const QList<dpeic::KeyLabel>* labels) {
  // Only required values are counted, so covering something not required adds nothing. With T2, T3
  // and T4 required and T2 and T5 covered, the title ends in "(1/3)" and the detail reads "Manque
  // : T3, T4". With nothing required it ends in "(0/0)" and the line counts as satisfied.
  int couverts = 0;
  QStringList manque;
  for (const QString& v : sets.requis) {
    if (sets.couverts.contains(v)) ++couverts;
    else manque << (labels ? dpeic::labelOf(*labels, v) : v);
  }
  DpeicValidationScreen::Ligne ligne;
  ligne.titre = title + " (" + QString::number(couverts) + "/" + QString::number(sets.requis.size()) + ")";
  ligne.satisfaite = manque.isEmpty();
  if (!manque.isEmpty()) ligne.detail = "Manque : " + manque.join(", ");
  return ligne;
}

// A figure of the sample over its caption; figure gets the label of the value.
QFrame* validationCounter(const QString& name, const QString& caption, QPointer<QLabel>* figureOut) {
  // card() sets col to the column inside the card. The figure starts empty and is filled by
  // showStored through the pointer handed out, which becomes null if the label is destroyed.
  QVBoxLayout* col = nullptr;
  QFrame* card = survey_widgets::card(name, &col);
  QLabel* figure = form_fields::text(QString(), "headlineSmall");
  *figureOut = figure;
  figure->setObjectName("valeur");
  figure->setAlignment(Qt::AlignCenter);
  col->addWidget(figure);
  QLabel* label = form_fields::caption(caption);
  label->setAlignment(Qt::AlignCenter);
  col->addWidget(label);
  return card;
}

}  // namespace

// Lines come out in the order shown. The text before " (" must differ from line to line, because
// showStored uses it as the row's key. The last value of a Ligne marks a recommendation: unmet, it
// gets a warning sign instead of an error sign.
QList<DpeicValidationScreen::Ligne> DpeicValidationScreen::lignes(const DpeicCouverture& c) {
  QList<Ligne> out;
  out << validationSet("Typologies", c.typologies, nullptr);
  out << validationSet("Planchers bas", c.planchersBas, &dpeic::planchersBas());
  out << validationSet("Planchers hauts / toitures", c.planchersHauts, &dpeic::planchersHauts());
  // This line exists only when the building requires an intermediate floor, so the number of rows
  // can change from one refresh to the next.
  if (c.interRequis) out << Ligne{"Étage intermédiaire", {}, c.interCouvert, false};
  out << Ligne{"Quantitatif (" + QString::number(c.nbSelectionnes) + "/" + QString::number(c.quotaQuantitatif) + ")",
               "Stratégie : 1 RDC + 1 inter + 1 dernier", c.nbSelectionnes >= c.quotaQuantitatif, false};
  out << Ligne{"RDC visité (recommandé)", {}, c.rdcCouvert, true};
  out << Ligne{"Dernier étage visité (recommandé)", {}, c.dernierCouvert, true};
  return out;
}

// rebuild comes last and is called from this constructor, not left to the base's: during the
// base's constructor a virtual call would not yet reach this class's build.
DpeicValidationScreen::DpeicValidationScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeicValidationScreen");
  QToolButton* pdf = addAction("picture_as_pdf", "Rapport PDF (ressaisie logiciel)");
  pdf->setObjectName("exportPdfButton");
  connect(pdf, &QToolButton::clicked, this, &DpeicValidationScreen::exporterPdf);
  QToolButton* zip = addAction("folder_zip", "Export ZIP (logiciel validé)");
  zip->setObjectName("exportZipButton");
  connect(zip, &QToolButton::clicked, this, &DpeicValidationScreen::exporterZip);
  rebuild();
}

// A mission, client or profile that isn't found leaves its field empty and doesn't stop the
// report. The client is looked up only through the mission. A company name wins over the person's
// name, and trimming drops the stray space when only one of first name and surname is filled in.
DpeicReportContext DpeicValidationScreen::reportContext() {
  DpeicReportContext context;
  if (const auto mission = scope_.read(missionsRepositoryProvider)->byId(missionId_)) {
    context.missionReference = mission->reference;
    if (const auto client = scope_.read(clientsRepositoryProvider)->byId(mission->clientId))
      context.clientName = !client->raisonSociale.isEmpty() ? client->raisonSociale
                                                            : (client->prenom + ' ' + client->nom).trimmed();
  }
  if (const auto profile = scope_.read(diagnostiqueurRepositoryProvider)->current())
    context.diagnostiqueurName =
        text_format::joinNonEmpty({profile->civilite.trimmed(), profile->prenom.trimmed(), profile->nom.trimmed()}, " ");
  return context;
}

// Failure can come as an exception or through the report's callback. Both end in finished, which
// closes the dialog and then says the error, if there is one.
void DpeicValidationScreen::exporterPdf() {
  auto* progress = new ProgressDialog(this, "Génération du rapport…", "rapportEnCours");
  progress->open();
  // The dialog may be gone before the export ends; the guarded pointer then reads null and finish
  // is skipped.
  const QPointer<ProgressDialog> shown(progress);
  const auto finished = [this, shown](const QString& error) {
    if (shown) shown->finish();
    if (!error.isEmpty()) SnackBar::showMessage(this, "Export impossible : " + error);
  };
  // The dialog shows before the document is put together.
  QTimer::singleShot(0, this, [this, finished] {
    try {
      const auto repo = scope_.read(dpeicRepoProvider, missionId_);
      DpeicPdfReport report(*repo, reportContext(), *scope_.read(documentsDirProvider));
      report.exportPdf(this, [finished](const QString&, const QString& error) { finished(error); });
    } catch (...) {
      finished(errorText(std::current_exception()));
    }
  });
}

// The lot number is settled before the exporter is made, so the export works with a building that
// has one. exporterZip calls this to learn the path and the name, and ecrireZip calls it again to
// write, so what is written comes from the state after the user's answer.
DpeicLogicielExport DpeicValidationScreen::logicielExport() {
  const QString reference = dpeicMissionReference(scope_, missionId_);
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  // A building that never showed its screen gets its number now, free among the firm's.
  dpeicNumerosLot(scope_).pourExport(*repo, missionId_, reference);
  return DpeicLogicielExport(*repo, reference, kVersionLogiciel,
                             DpeicOperateur::fromCurrentProfile(*scope_.read(diagnostiqueurRepositoryProvider)));
}

void DpeicValidationScreen::exporterZip() {
  // An export of the same day and building carries the same name: never replaced unasked.
  QString target;
  QString batiment;
  // The conflict is thrown so that it leaves by the same catch as a failed read: one message, and
  // no ZIP is started.
  try {
    // Shared lots stop the export: said before any question about an earlier file.
    if (const auto why = DpeicLogicielExport::conflitLots(scope_.read(dpeicRepoProvider, missionId_)->logements()))
      throw std::runtime_error(why->toStdString());
    DpeicLogicielExport exporter = logicielExport();
    target = exporter.targetPath();
    batiment = exporter.designation();
  } catch (...) {
    SnackBar::showMessage(this, "Export ZIP impossible : " + errorText(std::current_exception()));
    return;
  }
  // Without an earlier file there is nothing to lose, so the export starts without a question.
  // Otherwise it runs only once the user has confirmed.
  if (!QFileInfo::exists(target)) {
    ecrireZip();
    return;
  }
  confirmAction(this, "Remplacer l'export existant ?", "Remplacer", [this] { ecrireZip(); },
                "L'immeuble " + batiment + " a déjà un export de ce jour : " + QFileInfo(target).fileName() +
                    ". Le remplacer efface ce fichier.");
}

// Runs directly or after the confirmation in exporterZip. The exporter is made inside the try, so
// an error in preparing it is reported like one in writing it.
void DpeicValidationScreen::ecrireZip() {
  auto* progress = new ProgressDialog(this, "Génération du ZIP…", "zipEnCours");
  progress->open();
  const QPointer<ProgressDialog> shown(progress);
  // The dialog shows before the export holds the event loop.
  QTimer::singleShot(0, this, [this, shown] {
    QString path;
    QString error;
    try {
      path = logicielExport().exportZip();
    } catch (...) {
      error = errorText(std::current_exception());
    }
    // The dialog is closed before the snack or the sharing starts, so that it doesn't stay over
    // them. Sharing happens only when no error was caught, so path has been set by then.
    if (shown) shown->finish();
    if (!error.isEmpty())
      SnackBar::showMessage(this, "Export ZIP impossible : " + error);
    else
      DpeicLogicielExport::share(this, path);
  });
}

// The repository is fetched after the user agrees, not when the question opens; if that fails,
// read reports it and nothing is written.
void DpeicValidationScreen::suggererPlan() {
  confirmAction(this, "Suggérer un plan ?", "Suggérer", [this] {
    std::shared_ptr<DpeicRepository> repo;
    if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
    // The write may wait and succeed on a later try, so the completion holds a guarded pointer and
    // does nothing if the page is gone. The repository is held by shared pointer for the same
    // reason.
    const QPointer<DpeicValidationScreen> self(this);
    write("plan", [repo] { repo->genererPlanVisite(); }, [self] {
      if (self) self->changed();
    });
  }, "La sélection automatique couvre les quotas de l'arrêté (typologies, planchers, étages).");
}

void DpeicValidationScreen::reinitialiser() {
  confirmAction(this, "Réinitialiser ?", "Réinitialiser", [this] {
    std::shared_ptr<DpeicRepository> repo;
    if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
    const QPointer<DpeicValidationScreen> self(this);
    // Under the same key as the plan suggested: the later of the two is the one meant.
    write("plan", [repo] { repo->reinitialiserPlan(); }, [self] {
      if (self) self->changed();
    });
  });
}

// Replaces the held rows with a full read, where patch and changed only bring them up to date.
void DpeicValidationScreen::build() {
  held_.read(*scope_.read(dpeicRepoProvider, missionId_));
  showStored();
}

// Returns false when the content was never made or the body shows another widget; the change can't
// be shown in place then. The test comes before follow and showStored, so neither runs in that
// case.
bool DpeicValidationScreen::patch(const TableChanges& changes) {
  if (!logements_ || body() != content_.widget()) return false;
  held_.follow(*scope_.read(dpeicRepoProvider, missionId_), changes);
  showStored();
  return true;
}

void DpeicValidationScreen::changed() {
  // The page's writes reach the others, and the held rows, before they are read.
  bumpOthers();
  // A failed read says why in the snack; the page stays as it was.
  read([this] {
    held_.follow(*scope_.read(dpeicRepoProvider, missionId_));
    showStored();
  });
}

// Makes the fixed frame of the page and keeps pointers to the parts that vary. No stored value is
// set here: counters, rows and the dwelling list stay empty until showStored fills them, right
// after this returns.
void DpeicValidationScreen::makeContent(QVBoxLayout* col) {
  banner_ = KeyedWidgets::inColumn(col, "conformite", 0);
  auto* counters = new QHBoxLayout;
  counters->setSpacing(8);
  counters->addWidget(validationCounter("aVisiterCounter", "À visiter", &aVisiter_), 1);
  counters->addWidget(validationCounter("visitesCounter", "Visités", &visites_), 1);
  counters->addWidget(validationCounter("totalCounter", "Total", &total_), 1);
  col->addLayout(counters);

  col->addWidget(new SectionHeader("Couverture des quotas"));
  couverture_ = KeyedWidgets::inColumn(col, "couverture", col->spacing());

  auto* suggerer = new QPushButton("Suggérer un plan");
  suggerer->setObjectName("suggererButton");
  suggerer->setProperty("variant", "tonal");
  connect(suggerer, &QPushButton::clicked, this, &DpeicValidationScreen::suggererPlan);
  auto* reinit = new QPushButton("Réinit.");
  reinit->setObjectName("reinitButton");
  reinit->setProperty("variant", "text");
  connect(reinit, &QPushButton::clicked, this, &DpeicValidationScreen::reinitialiser);
  col->addWidget(new SectionHeader("Plan de visite", {suggerer, reinit}));

  logementsHeader_ = new SectionHeader("Logements (0)");
  logementsHeader_->setObjectName("logementsHeader");
  col->addWidget(logementsHeader_);
  logements_ = new DpeicPlanLogements;
  // The list only asks for a tick; the box changes when showStored sets the lines again. The
  // connection is queued so that this happens after the list has finished handling the click.
  connect(logements_->lignes(), &DpeicPlanLogementsModel::cocheDemandee, this, [this](const QString& id, bool on) {
    std::shared_ptr<DpeicRepository> repo;
    if (!read(this, [&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
    // A refused tick stays shown as set and waits to be tried again.
    edits()->storeColumns("logement/" + id, {{"a_visiter", on ? 1 : 0}}, [repo, id](const ColumnValues& set) {
      repo->update(DpeicRepository::kLogements, id, set);
    });
    // Runs whether or not the write went through: showStored reads a waiting tick from the page's
    // edits, so a refused one still shows and counts.
    changed();
  }, Qt::QueuedConnection);
  col->addWidget(logements_);
  col->addStretch(1);

  auto* inventaire = new QPushButton("Inventaire");
  inventaire->setObjectName("inventaireButton");
  inventaire->setProperty("variant", "outlined");
  connect(inventaire, &QPushButton::clicked, this, [this] {
    if (Router* router = Router::of(this)) router->go("/missions/" + missionId_ + "/dpeic/inventaire");
  });
  // Kept as a member because showStored enables or disables it as the selection changes.
  demarrer_ = new QPushButton("Démarrer visites");
  demarrer_->setObjectName("demarrerButton");
  demarrer_->setProperty("variant", "filled");
  connect(demarrer_, &QPushButton::clicked, this, [this] {
    if (Router* router = Router::of(this)) router->push("/missions/" + missionId_ + "/dpeic/visites");
  });
  auto* barBox = new QWidget;
  auto* barRow = new QHBoxLayout(barBox);
  barRow->setContentsMargins(16, 8, 16, 8);
  barRow->addWidget(inventaire, 1);
  barRow->addWidget(demarrer_, 1);
  setBottomBar(barBox);
}

// Every refresh ends here, whether the content is new or already standing. The order matters:
// waiting edits first, then coverage and counts, then the widgets, so that all of them show the
// same state.
void DpeicValidationScreen::showStored() {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  const SqlRow& immeuble = held_.immeuble();
  // A copy, so that the waiting edits laid over it below don't alter the held rows.
  std::vector<SqlRow> logements = held_.logements();
  for (SqlRow& l : logements) {
    // The key must match the one used when a tick is stored in makeContent. For a dwelling stored
    // with a_visiter 0 whose tick to 1 was refused, this gives a_visiter 1, and the coverage, the
    // counters and the box all use it.
    const QVariantMap shown = edits()->over("logement/" + l.value("id").toString(), {});
    for (auto it = shown.begin(); it != shown.end(); ++it) setColumn(l, it.key(), it.value());
  }
  const DpeicCouverture couverture = repo->couverture(immeuble, logements);
  // Only a whole number equal to 1 counts as set; null, or a value that doesn't read as a whole
  // number, counts as 0.
  auto flag = [](const SqlRow& l, const char* column) {
    return DpeicRepository::wholeNumber(l.value(column)).value_or(0) == 1;
  };
  // A visited dwelling counts as selected even without its tick. With four ticked, two of them
  // visited, and a fifth visited but not ticked, selectionnes is 5 and visites 3, so "À visiter"
  // shows 2.
  int selectionnes = 0;
  int visites = 0;
  for (const SqlRow& l : logements) {
    if (flag(l, "a_visiter") || flag(l, "visite")) ++selectionnes;
    if (flag(l, "visite")) ++visites;
  }
  setTitle(kTitle);
  // renew gives a column only when the content has to be made; otherwise the standing widgets are
  // kept. This must come before the lines below, which use the pointers that makeContent sets.
  if (QVBoxLayout* col = content_.renew(body(), QMargins(16, 16, 16, 32), 12, this)) {
    makeContent(col);
    setBody(content_.widget(), true);
  }

  // The second argument names the state shown, so the banner is made again when conformity changes
  // and left standing when it doesn't.
  banner_->place("banner", couverture.conforme ? "conforme" : "non conforme", [&]() -> QWidget* {
    auto* banner = couverture.conforme
                       ? new InfoBanner("Échantillon conforme aux exigences réglementaires", BannerKind::success)
                       : new InfoBanner("Quotas obligatoires non couverts", BannerKind::warning);
    banner->setObjectName("conformiteBanner");
    return banner;
  });
  banner_->finish();
  // Unchanged text isn't set again, which spares a needless update, and a counter label that no
  // longer exists is skipped.
  auto setText = [](QLabel* label, const QString& text) {
    if (label && label->text() != text) label->setText(text);
  };
  setText(aVisiter_, QString::number(selectionnes - visites));
  setText(visites_, QString::number(visites));
  setText(total_, QString::number(logements.size()));

  const AppTheme& theme = appTheme();
  // The key is the title up to " (": "Typologies (1/3)" and "Typologies (2/3)" both give
  // "Typologies", so the row stays in place while its count moves.
  for (const Ligne& ligne : lignes(couverture)) {
    // Keyed by what the row counts: made once, its sign and texts set where they stand.
    QWidget* row = couverture_->place(ligne.titre.section(" (", 0, 0), {}, [&] {
      auto* row = new QWidget;
      row->setObjectName("couvertureRow");
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 2, 0, 2);
      auto* sign = new QLabel;
      sign->setObjectName("signe");
      line->addWidget(sign, 0, Qt::AlignTop);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(0);
      QLabel* titre = form_fields::text(QString(), "titleSmall");
      titre->setObjectName("titre");
      texts->addWidget(titre);
      QLabel* detail = form_fields::text(QString(), "bodySmall");
      detail->setObjectName("detail");
      texts->addWidget(detail);
      line->addLayout(texts, 1);
      return row;
    });
    row->setProperty("satisfaite", ligne.satisfaite);
    auto* sign = row->findChild<QLabel*>("signe");
    // Satisfied is tested first, so a recommendation that is met gets the same sign as a quota
    // that is met.
    const QString icon = ligne.satisfaite ? "check_circle" : ligne.recommandation ? "warning_amber" : "error_outline";
    // The icon's name is kept on the label, so the pixmap is drawn again only when the sign
    // changes. The colour is chosen by the same two flags as the icon.
    if (sign->property("icon").toString() != icon) {
      const QColor colour = ligne.satisfaite      ? theme.semantic.success
                            : ligne.recommandation ? theme.semantic.onWarningContainer
                                                   : theme.semantic.danger;
      sign->setPixmap(MaterialIcons::pixmap(icon, 22, colour));
      sign->setProperty("icon", icon);
    }
    setText(row->findChild<QLabel*>("titre"), ligne.titre);
    auto* detail = row->findChild<QLabel*>("detail");
    setText(detail, ligne.detail);
    // Hidden when empty, so that a line without detail doesn't keep an empty row of text under its
    // title.
    detail->setVisible(!ligne.detail.isEmpty());
  }
  couverture_->finish();

  const QString header = "Logements (" + QString::number(logements.size()) + ")";
  if (logementsHeader_->title() != header) logementsHeader_->setTitle(header);
  // Each dwelling a line: only the lines whose texts or box changed are drawn again.
  QList<DpeicPlanLigne> lignes;
  lignes.reserve(qsizetype(logements.size()));
  for (const SqlRow& l : logements) {
    const bool visite = flag(l, "visite");
    const QString porte = l.value("numero_porte").toString();
    DpeicPlanLigne ligne;
    ligne.id = l.value("id").toString();
    // The door number names the dwelling, and the lot number stands in when there is none: door
    // "12B" with type T3 gives "12B · T3", and lot 7 without a door gives "Lot 7 · T3".
    ligne.titre = (porte.isEmpty() ? "Lot " + l.value("numero_lot").toString() : porte) + " · " +
                  validationOrNull(l.value("typologie"));
    if (visite) ligne.titre += "  ✓ visité";
    ligne.sousTitre = "Étage " + validationOrNull(l.value("etage")) + " · " + validationOrNull(l.value("surface"), true) +
                      " m² · " + repo->positionEtage(l, immeuble);
    // The same rule as for selectionnes, so the ticked boxes agree with the counters. visite is
    // passed on separately, because coche alone doesn't tell a visited dwelling from one merely
    // chosen.
    ligne.coche = visite || flag(l, "a_visiter");
    ligne.visite = visite;
    lignes << ligne;
  }
  logements_->lignes()->setLines(lignes);
  // Visited dwellings are part of selectionnes, so the button stays enabled once every chosen
  // dwelling has been visited.
  demarrer_->setEnabled(selectionnes > 0);
}

// The two tables behind the rows shown here. Mission, client and profile are left out because the
// exports read them at the moment they run.
bool DpeicValidationScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"immeubles_dpeic", "logements_dpeic"});
}
