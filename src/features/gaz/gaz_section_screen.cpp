#include "features/gaz/gaz_section_screen.h"

#include "data/db/sqlite_db.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/gaz/gaz_control_card.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_survey.h"
#include "features/shared/bulk_answer.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/json_column_recovery.h"
#include "features/termites/termites_providers.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/navigation/router.h"

GazSectionScreen::GazSectionScreen(ProviderScope& scope, const QString& missionId, const QString& scopeId,
                                   QWidget* parent)
    : DossierPage(scope, missionId, parent), scopeId_(scopeId) {
  setObjectName("gazSectionScreen");
  ras_ = new QPushButton("Tout Conforme (RAS)");
  ras_->setObjectName("toutConforme");
  ras_->setProperty("variant", "text");
  ras_->setIcon(MaterialIcons::icon("check", 18, semanticColors().success));
  connect(ras_, &QPushButton::clicked, this, &GazSectionScreen::askRas);
  addPageAction(ras_);
  // Hundreds of widgets (a card per control, a chip per room under each): going back to
  // the home would undo them all, and coming back make them again.
  Router::keepWhenClosed(this);
  rebuild();
}

void GazSectionScreen::build() {
  auto repo = scope_.read(gazRepoProvider, missionId_);
  const GazGrid grid = *scope_.read(gazGridProvider);
  const ControlHelpSheets help = *scope_.read(gazHelpProvider);
  const QStringList rooms = roomNames(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
  const QList<PointControleGaz> points = repo->points();

  const GazScope* known = findGazScope(scopeId_);
  setTitle(known ? known->titre : scopeId_);
  QList<GazControlCards::Section> sections;
  for (const GazSection& section : grid) {
    if (section.scope != scopeId_) continue;
    GazControlCards::Section shown{section.id, section.nom, {}};
    for (const GazControleDef& c : section.controles) {
      PointControleGaz point{c.code, section.id, std::nullopt, {}, {}, {}};
      for (const PointControleGaz& p : points)
        if (p.code == c.code) {
          point = p;
          break;
        }
      edits()->layOver<PointControle>(c.code, point);
      const auto sheet = help.constFind(c.code);
      shown.controls.append({c.code, c.titre, c.gravite, c.sensAnomalie, point.statut, point.pieces, point.photos,
                             point.observations, rooms,
                             sheet == help.constEnd() ? std::nullopt : std::optional<ControlHelp>(*sheet), {},
                             std::nullopt});
    }
    sections.append(shown);
  }
  QWidget* page = cards_.show(this, sections, [this](const QString& code, const QString& domaine) {
    return controlCallbacks<PointControle>(
        this, "gaz_" + QString(code).replace(' ', '_'),
        [this, code, domaine](const QString& key, const std::function<void(PointControle&)>& edit) {
          change(code, domaine, key, edit);
        });
  });
  // A new page is shown once whole, its cards in.
  if (page) setBody(page, true);
}

void GazSectionScreen::change(const QString& code, const QString& domaine, const QString& key,
                              const std::function<void(PointControle&)>& edit) {
  std::shared_ptr<GazRepository> repo;
  if (!read(this, [&] { repo = scope_.read(gazRepoProvider, missionId_); })) return;
  QPointer<GazSectionScreen> self(this);
  edits()->storeEdit<PointControle>(
      code, key,
      [repo, self, code, domaine, edit] {
        if (const auto kept = repo->editPoint(code, domaine, edit); kept && self)
          SnackBar::showMessage(self, JsonColumnRecovery::message(*kept));
      },
      edit);
  // The card shows the control as the user set it, stored or waiting to be: what it
  // showed with this edit made, the survey not read again.
  const GazControlCard::Data* card = cards_.shown(code);
  if (!card) return bump();
  PointControleGaz shown{code, domaine, card->statut, card->pieces, card->photos, card->observations};
  edit(shown);
  if (!cards_.changed(code, shown.statut, shown.pieces, shown.photos, shown.observations)) bump();
}

QStringList GazSectionScreen::codesDuScope() {
  QStringList codes;
  for (const GazSection& section : *scope_.read(gazGridProvider))
    if (section.scope == scopeId_)
      for (const GazControleDef& c : section.controles) codes << c.code;
  return codes;
}

void GazSectionScreen::askRas() {
  // The question counts what is stored, the answers still waiting included.
  if (edits()->isDirty() && !edits()->submit()) return;
  const auto r = bulk_answer::remplissage(scope_.read(gazRepoProvider, missionId_)->points(), codesDuScope());
  if (r.aRemplir == 0) {
    SnackBar::showMessage(this, bulk_answer::rienARemplir(QStringLiteral("points")));
    return;
  }
  confirmAction(this, "Validation Rapide", "Tout Conforme", [this] { validerRas(); },
                bulk_answer::question(r, QStringLiteral("points")));
}

void GazSectionScreen::validerRas() {
  // The answers set before and still waiting go first, or they would come after these.
  if (edits()->isDirty() && !edits()->submit()) return;
  std::shared_ptr<GazRepository> repo;
  std::shared_ptr<GazGrid> grid;
  if (!read([&] {
        repo = scope_.read(gazRepoProvider, missionId_);
        grid = scope_.read(gazGridProvider);
      }))
    return;
  // Only what has no answer when it is written: tried again later, the same comes out.
  const QPointer<GazSectionScreen> self(this);
  save("validerRas", [repo, grid, scope = scopeId_] {
    QList<PointControleGaz> points = repo->points();
    for (const GazSection& section : *grid) {
      if (section.scope != scope) continue;
      for (const GazControleDef& c : section.controles)
        if (PointControleGaz& p = GazRepository::pointFor(points, c.code, section.id); bulk_answer::sansReponse(p))
          p.statut = gazStatutConforme(c.sensAnomalie);
    }
    return repo->savePoints(points);
  }, [self] {
    if (self) self->closeFollowing(QStringLiteral("diag_gaz"));
  });
}

bool GazSectionScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"diag_gaz"}) || touchesRooms(changes);
}
