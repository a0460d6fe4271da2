/*
 * Shows and edits one row of conclusions, under a banner computed from the zones and their
 * samples. build() makes the widgets when needed and then fills them; patch() refills only the
 * part whose tables were written. Edits leave through writeDiag(), which hands them to the edit
 * session, and showDiag() lays what still waits there over the stored row before showing it. Both
 * must therefore use the same session key, "diag". Closing the diagnostic goes through write()
 * instead and ends by closing the page.
 */
#include "features/amiante/amiante_conclusion_screen.h"

#include <algorithm>

#include "data/db/sqlite_db.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_releve.h"
#include "features/shared/locaux_non_visites_card.h"
#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "features/shared/survey_conclusion.h"
#include "shared/info_banner.h"
#include "shared/mic_text_field.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {
// The filled "Clôturer" button.
const AppStyleRules conclusionRules([](const AppTheme& theme) {
  return QString("QPushButton#cloturer { background: %1; color: white; border: none; border-radius: 22px;"
                 " font-weight: 600; padding: 0 20px; }")
      .arg(theme.semantic.success.name());
});
}  // namespace

AmianteConclusionScreen::AmianteConclusionScreen(ProviderScope& scope, const QString& missionId,
                                                 const QString& typeMission, QWidget* parent)
    : AmiantePage(scope, missionId, typeMission, parent) {
  setObjectName("amianteConclusionScreen");
  // Called here and not left to the base constructor, during which a virtual call would not reach
  // this class's build().
  rebuild();
}

void AmianteConclusionScreen::build() {
  // Read before the content is touched, so an error raised here leaves the page's widgets as they
  // were.
  const QVariantMap diag = repo().diag();
  setTitle("Conclusions Amiante");
  // A null column means the existing widgets are kept: only their values are set below, and the
  // body is not replaced.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) makeContent(col);
  showBanner();
  showDiag(diag);
  // A new content is shown once whole, its values in.
  if (col) setBody(content_.widget(), true);
}

bool AmianteConclusionScreen::patch(const TableChanges& changes) {
  // In-place updates need the content to exist and to be the body on display; false reports that
  // nothing was updated.
  if (!content_.widget() || body() != content_.widget()) return false;
  if (touchesAny(changes, {"zpso_amiante", "prelevement_amiante"})) showBanner();
  if (changes.touches(QStringLiteral("diag_amiante"))) showDiag(repo().diag());
  return true;
}

void AmianteConclusionScreen::showBanner() {
  // Each zone read as the report reads it, so both conclude alike.
  const BilanAmiante bilan = repo().releve().bilan;
  const bool amiante = bilan.conclusion == BilanAmiante::Conclusion::presence;
  const int open = bilan.ouvertes;
  // Presence counts as examined even if the zone count is zero, so a positive finding is never
  // reported as a survey not carried out.
  const bool examined = amiante || bilan.zones > 0;
  // Absence is stated only once zones were examined and each has its result.
  const QString suite = suiteConclusionAmiante(bilan);
  // The first matching case wins. With four zones, one still open and no presence, the text is the
  // pending one for 1; with presence, the open zones no longer choose the text.
  const QString text = amiante      ? QStringLiteral("Des matériaux et produits contenant de l'amiante ont été repérés.") +
                                     (suite.isEmpty() ? QString() : QStringLiteral(" ") + suite)
                       : !examined ? QString::fromUtf8(survey_conclusion::kAmianteNonRealise)
                       : open > 0  ? survey_conclusion::amianteEnAttente(open)
                                   : QStringLiteral("Aucun matériau ou produit contenant de l'amiante n'a été repéré.");
  // Text and kind are fixed when the banner is made. Passing the text is enough to tell banners
  // apart, since each case above goes with a single kind.
  banner_->place("conclusion", text, [&] {
    auto* banner = new InfoBanner(text, amiante || !examined || open > 0 ? BannerKind::warning : BannerKind::success);
    banner->setObjectName("conclusionBanner");
    return banner;
  });
  banner_->finish();
}

void AmianteConclusionScreen::writeDiag(const ColumnValues& values) {
  // The store function keeps its own share of the repository, because a refused write can be tried
  // again after this method has returned.
  std::shared_ptr<AmianteRepository> repo;
  if (!read(this, [&] { repo = scope_.read(amianteRepoProvider, {missionId_, typeMission_}); })) return;
  // A refused text or list stays shown as set and waits to be tried again.
  edits()->storeColumns("diag", values, [repo](const ColumnValues& set) { repo->updateDiag(set); });
}

void AmianteConclusionScreen::showDiag(const QVariantMap& read) {
  const QVariantMap diag = edits()->over("diag", read);
  // The keys of fields_ are column names, so each field finds its value directly; a missing column
  // shows as empty text.
  for (auto it = fields_.begin(); it != fields_.end(); ++it) (*it)->showStored(diag.value(it.key()).toString());
  if (nonVisites_)
    nonVisites_->show(survey_conclusion::parseLocauxNonVisites(diag.value("locaux_non_visites").toString()));
  cloturer_->setText(diag.value("is_finished").toInt() == 1 ? "Diagnostic clôturé ✔" : "Clôturer le diagnostic");
}

void AmianteConclusionScreen::makeContent(QVBoxLayout* col) {
  banner_ = KeyedWidgets::inColumn(col, "conclusion", 0);
  // showDiag() dereferences each entry, so those of an earlier content must be gone before it
  // runs.
  fields_.clear();
  // The column name serves as the column written, the key in fields_ and the object name of the
  // inner editor.
  auto text = [&](const QString& label, const QString& hint, int lines, const QString& column) {
    auto* field = new MicTextField(label, hint, lines, {}, [this, column](const QString& t) {
      writeDiag({{column, t}});
    });
    field->setObjectName("field_" + column);
    (lines == 1 ? static_cast<QWidget*>(field->lineEdit()) : field->textEdit())->setObjectName(column);
    col->addWidget(field);
    fields_.insert(column, field);
  };
  text("Laboratoire d'analyses", "Ex: Eurofins, LER…", 1, "laboratoire");
  text("Programme et périmètre de repérage", "Locaux et ouvrages inspectés (NF X 46-020 D.1.4)", 3,
       "perimetre_reperage");
  text("Conditions de réalisation", "Écarts vs norme, parties inaccessibles… (D.4)", 3, "conditions_realisation");
  nonVisites_ = new LocauxNonVisitesCard([this](const QList<survey_conclusion::LocalNonVisite>& locaux) {
    writeDiag({{"locaux_non_visites", survey_conclusion::encodeLocauxNonVisites(locaux)}});
    // Shown again at once, whether the list was stored or is waiting in the session.
    read(this, [&] { showDiag(repo().diag()); });
  });
  col->addWidget(nonVisites_);
  text("Notes Générales / Conclusions", "Observations sur l'ensemble de la mission Amiante…", 5, "notes_generales");

  cloturer_ = new QPushButton;
  cloturer_->setObjectName("cloturer");
  // The style rules' 22px radius is half of this height, which rounds the ends fully.
  cloturer_->setMinimumHeight(44);
  connect(cloturer_, &QPushButton::clicked, this, &AmianteConclusionScreen::cloturer);
  col->addSpacing(8);
  col->addWidget(cloturer_);
  col->addStretch(1);
}

void AmianteConclusionScreen::cloturer() {
  std::shared_ptr<AmianteRepository> r;
  if (!read([&] { r = sharedRepo(); })) return;
  // The follow-up may run after the page is gone; the guarded pointer then makes it do nothing.
  const QPointer<AmianteConclusionScreen> self(this);
  write("cloturer", [r] { r->updateDiag({{"is_finished", 1}}); }, [self] {
    if (!self) return;
    // The row alone, read again: the button says so, should the page stay.
    self->read([&] { self->showDiag(self->repo().diag()); });
    SnackBar::showMessage(self, "Diagnostic Amiante terminé !");
    self->close();
  });
}

bool AmianteConclusionScreen::concerns(const TableChanges& changes) const {
  // These are the tables patch() tests for; one added here needs its own case there to have an
  // effect.
  return touchesAny(changes, {"diag_amiante", "zpso_amiante", "prelevement_amiante"});
}
