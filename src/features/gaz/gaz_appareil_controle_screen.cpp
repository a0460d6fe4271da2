#include "features/gaz/gaz_appareil_controle_screen.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/gaz/gaz_control_cards.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_survey.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/json_column_recovery.h"
#include "features/termites/termites_providers.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

ControleAppareilGaz& checkFor(QList<ControleAppareilGaz>& checks, const QString& code) {
  for (ControleAppareilGaz& c : checks)
    if (c.code == code) return c;
  checks.append(ControleAppareilGaz{code, std::nullopt, {}, {}, {}});
  return checks.last();
}

}  // namespace

GazAppareilControleScreen::GazAppareilControleScreen(ProviderScope& scope, const QString& missionId,
                                                     const QString& appareilId, QWidget* parent)
    : DossierPage(scope, missionId, parent), appareilId_(appareilId) {
  setObjectName("gazAppareilControleScreen");
  ras_ = new QPushButton("Tout Conforme");
  ras_->setObjectName("toutConforme");
  ras_->setProperty("variant", "text");
  ras_->setIcon(MaterialIcons::icon("check", 18, semanticColors().success));
  connect(ras_, &QPushButton::clicked, this, &GazAppareilControleScreen::askRas);
  addPageAction(ras_);
  rebuild();
}

void GazAppareilControleScreen::build() {
  auto repo = scope_.read(gazRepoProvider, missionId_);
  const GazAppareilDefs defs = *scope_.read(gazAppareilsDefsProvider);
  const QVariantMap row = repo->appareil(appareilId_).value_or(QVariantMap{});
  const GazAppareilDef* def = findAppareilDef(defs, row.value("type_appareil").toString());
  if (!def) {
    setTitle({});
    setSubtitle({});
    ras_->hide();
    setBodyMessage("Type d'appareil inconnu");
    return;
  }
  ras_->show();
  const ControlHelpSheets help = *scope_.read(gazHelpProvider);
  const QStringList rooms = roomNames(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
  const QList<ControleAppareilGaz> checks = repo->controlesAppareil(appareilId_);
  setTitle(QStringList{row.value("type_appareil").toString(), row.value("marque").toString(),
                       row.value("modele").toString()}
               .join(' ')
               .trimmed());
  setSubtitle("Annexe D — NF P 45-500");

  QList<GazControlCards::Section> sections;
  for (const GazSection& section : def->sections) {
    GazControlCards::Section shown{section.id, section.nom, {}};
    for (const GazControleDef& c : section.controles) {
      ControleAppareilGaz check{c.code, std::nullopt, {}, {}, {}};
      for (const ControleAppareilGaz& stored : checks)
        if (stored.code == c.code) {
          check = stored;
          break;
        }
      const auto sheet = help.constFind(c.code);
      shown.controls.append({c.code, c.titre, c.gravite, c.sensAnomalie, check.statut, check.pieces, check.photos,
                             check.observations, rooms,
                             sheet == help.constEnd() ? std::nullopt : std::optional<ControlHelp>(*sheet), c.unite,
                             c.seuil});
    }
    sections.append(shown);
  }
  QWidget* page = cards_.show(body(), sections, [this](const QString& code, const QString&) {
    return controlCallbacks<ControleAppareilGaz>(
        this, "gaz_app_" + QString(code).replace(QRegularExpression("[^A-Za-z0-9]"), "_"),
        [this, code](const std::function<void(ControleAppareilGaz&)>& edit, bool bump) { change(code, edit, bump); },
        [this, code](const QString& text) { observe(code, text); });
  });
  // A new page is shown once whole, its cards in.
  if (page) setBody(page, true);
}

void GazAppareilControleScreen::change(const QString& code, const std::function<void(ControleAppareilGaz&)>& edit,
                                       bool bump) {
  // An observation whose write failed goes first, or the control would be shown without
  // it; still failing, it has said why and this change waits.
  if (edits()->isDirty() && !edits()->submit()) return;
  std::optional<ControleAppareilGaz> after;
  const bool saved = save([&] {
    auto repo = scope_.read(gazRepoProvider, missionId_);
    QList<ControleAppareilGaz> checks = repo->controlesAppareil(appareilId_);
    ControleAppareilGaz& check = checkFor(checks, code);
    edit(check);
    after = check;
    return repo->saveControlesAppareil(appareilId_, checks);
  });
  if (!saved) return;
  // The control's own card shows the change; the other dossier screens follow.
  if (!cards_.changed(code, after->statut, after->pieces, after->photos, after->observations)) {
    if (bump) this->bump();
    return;
  }
  if (bump) bumpOthers();
}

void GazAppareilControleScreen::observe(const QString& code, const QString& text) {
  auto repo = scope_.read(gazRepoProvider, missionId_);
  QPointer<GazAppareilControleScreen> self(this);
  const bool stored = storeEdit("observations " + code, [repo, self, id = appareilId_, code, text] {
    QList<ControleAppareilGaz> checks = repo->controlesAppareil(id);
    checkFor(checks, code).observations = text;
    if (const auto kept = repo->saveControlesAppareil(id, checks); kept && self)
      SnackBar::showMessage(self, JsonColumnRecovery::message(*kept));
  });
  if (!stored) return;
  // The card shows the text already; the check it holds follows.
  for (const ControleAppareilGaz& c : repo->controlesAppareil(appareilId_))
    if (c.code == code) cards_.changed(code, c.statut, c.pieces, c.photos, c.observations);
}

void GazAppareilControleScreen::askRas() {
  confirmAction(this, "Validation Rapide", "Tout Conforme", [this] { validerRas(); },
                "Marquer tous les contrôles comme Conformes ?");
}

void GazAppareilControleScreen::validerRas() {
  const bool saved = save([&] {
    auto repo = scope_.read(gazRepoProvider, missionId_);
    const GazAppareilDefs defs = *scope_.read(gazAppareilsDefsProvider);
    const QVariantMap row = repo->appareil(appareilId_).value_or(QVariantMap{});
    const GazAppareilDef* def = findAppareilDef(defs, row.value("type_appareil").toString());
    QList<ControleAppareilGaz> checks = repo->controlesAppareil(appareilId_);
    if (def)
      for (const GazSection& section : def->sections)
        for (const GazControleDef& c : section.controles)
          checkFor(checks, c.code).statut = gazStatutConforme(c.sensAnomalie);
    return repo->saveControlesAppareil(appareilId_, checks);
  });
  if (!saved) return;
  bump();
  close();
}
