#include "features/electricite/elec_section_screen.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/electricite/elec_point_card.h"
#include "features/electricite/elec_providers.h"
#include "features/shared/dossier_rooms.h"
#include "features/termites/termites_providers.h"
#include "shared/confirm_dialog.h"
#include "shared/material_icons.h"
#include "shared/theme.h"

ElecSectionScreen::ElecSectionScreen(ProviderScope& scope, const QString& missionId, const QString& domaineId,
                                     QWidget* parent)
    : DossierPage(scope, missionId, parent), domaineId_(domaineId) {
  setObjectName("elecSectionScreen");
  ras_ = new QPushButton("Tout Conforme (RAS)");
  ras_->setObjectName("toutConforme");
  ras_->setProperty("variant", "text");
  ras_->setIcon(MaterialIcons::icon("check", 18, semanticColors().success));
  connect(ras_, &QPushButton::clicked, this, &ElecSectionScreen::askRas);
  addPageAction(ras_);
  rebuild();
}

void ElecSectionScreen::build() {
  auto repo = scope_.read(elecRepoProvider, missionId_);
  const ElecGrid grid = *scope_.read(elecGridProvider);
  const ElecDomaine* domaine = findElecDomaine(grid, domaineId_);
  if (!domaine) {
    setTitle(domaineId_);
    ras_->hide();
    setBodyMessage("Domaine « " + domaineId_ + " » absent de la grille");
    return;
  }
  const ControlHelpSheets help = *scope_.read(elecHelpProvider);
  const QStringList rooms = roomNames(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
  const QList<PointControleElec> points = repo->points();
  setTitle(domaine->nom);

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(10);
  const QColor color = domaineColor(domaineId_);
  cards_.clear();
  for (const ElecControleDef& c : domaine->controles) {
    PointControleElec point{c.code, domaineId_, std::nullopt, {}, {}, {}};
    for (const PointControleElec& p : points)
      if (p.code == c.code) {
        point = p;
        break;
      }
    const QString code = c.code;
    const ControlCallbacks cb = controlCallbacks<PointControle>(
        this, "elec_" + QString(code).replace(' ', '_'),
        [this, code](const std::function<void(PointControle&)>& edit, bool bump) { change(code, edit, bump); });
    const auto sheet = help.constFind(c.code);
    auto* card = new ElecPointCard({c.code, c.titre, c.isMesureCompensatoire, point.statut, point.pieces,
                                    point.photos, point.observations, rooms, color,
                                    sheet == help.constEnd() ? std::nullopt : std::optional<ControlHelp>(*sheet)},
                                   cb);
    cards_.insert(c.code, card);
    col->addWidget(card);
  }
  col->addStretch(1);
  setBody(page, true);
}

void ElecSectionScreen::change(const QString& code, const std::function<void(PointControle&)>& edit, bool bump) {
  std::optional<PointControleElec> before, after;
  const bool saved = save([&] {
    auto repo = scope_.read(elecRepoProvider, missionId_);
    QList<PointControleElec> points = repo->points();
    PointControleElec& point = ElecRepository::pointFor(points, code, domaineId_);
    before = point;
    edit(point);
    after = point;
    return repo->savePoints(points);
  });
  if (!saved || !bump) return;
  // An answer tapped changes its card only; any other change builds the page again.
  PointControleElec answered = *before;
  answered.statut = after->statut;
  const QPointer<ElecPointCard> card = cards_.value(code);
  if (card && answered == *after) {
    card->setPoint(*after);
    bumpOthers();
  } else {
    this->bump();
  }
}

void ElecSectionScreen::askRas() {
  confirmAction(this, "Validation Rapide", "Tout Conforme", [this] { validerRas(); },
                "Marquer tous les points de ce domaine comme Conformes ?");
}

void ElecSectionScreen::validerRas() {
  const bool saved = save([&] {
    const ElecGrid grid = *scope_.read(elecGridProvider);
    const ElecDomaine* domaine = findElecDomaine(grid, domaineId_);
    return scope_.read(elecRepoProvider, missionId_)->validerRas(domaineId_, domaine ? domaine->codes() : QStringList{});
  });
  if (!saved) return;
  bump();
  close();
}
