#include "features/electricite/elec_section_screen.h"

#include "data/db/sqlite_db.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/electricite/elec_point_card.h"
#include "features/electricite/elec_providers.h"
#include "features/shared/bulk_answer.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/json_column_recovery.h"
#include "features/termites/termites_providers.h"
#include "shared/confirm_dialog.h"
#include "shared/keyed_widgets.h"
#include "shared/edit_session.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/navigation/router.h"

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
  // A card per point, its answer buttons and help: going back to the home would undo them
  // all before the home is painted, and opening the domain again make them again.
  Router::keepWhenClosed(this);
  rebuild();
}

ElecSectionScreen::~ElecSectionScreen() = default;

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
  rooms_ = roomNames(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
  const QList<PointControleElec> points = shownPoints(*repo);
  setTitle(domaine->nom);
  // Information items are answered one by one.
  ras_->setVisible(!domaine->codesControle().isEmpty());

  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 0, this);
  if (col) {
    cards_ = KeyedWidgets::inColumn(col, "elecPoints", 10);
    col->addStretch(1);
    // Both draw no more than a plain background: an anomaly's details shown or hidden
    // resize them, and only the cards that move are painted again, not the page above.
    content_.widget()->setAttribute(Qt::WA_StaticContents);
    cards_->holder()->setAttribute(Qt::WA_StaticContents);
  }
  showPoints(grid, *domaine, points);
  // A new content is shown once whole, its cards in.
  if (col) setBody(content_.widget(), true);
}

bool ElecSectionScreen::patch(const TableChanges& changes) {
  if (!cards_ || body() != content_.widget()) return false;
  const ElecGrid grid = *scope_.read(elecGridProvider);
  const ElecDomaine* domaine = findElecDomaine(grid, domaineId_);
  if (!domaine) return false;
  if (touchesRooms(changes)) rooms_ = roomNames(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
  // The survey is one row: its points are read again only when it was written.
  showPoints(grid, *domaine,
             changes.touches(QLatin1String(ElecRepository::kTable))
                 ? shownPoints(*scope_.read(elecRepoProvider, missionId_))
                 : points_);
  return true;
}

void ElecSectionScreen::showPoints(const ElecGrid& grid, const ElecDomaine& domaine,
                                   const QList<PointControleElec>& points) {
  points_ = points;
  const ControlHelpSheets help = *scope_.read(elecHelpProvider);
  const QColor color = domaineColor(domaineId_);
  const ElecCompensations compensations = elecCompensations(grid, points);
  for (const ElecControleDef& c : domaine.controles) {
    PointControleElec point{c.code, domaineId_, std::nullopt, {}, {}, {}};
    for (const PointControleElec& p : points)
      if (p.code == c.code) {
        point = p;
        break;
      }
    const QString code = c.code;
    const auto sheet = help.constFind(c.code);
    const ElecPointCard::Data data{c.code, c.titre, c.isMesureCompensatoire, point.statut, point.pieces,
                                   point.photos, point.observations, rooms_, color,
                                   sheet == help.constEnd() ? std::nullopt : std::optional<ControlHelp>(*sheet),
                                   compenseeLabel(grid, compensations, point), compenseeReserve(grid, c.code),
                                   point.confirme};
    const QString shown = shownOf(data);
    // A point answered otherwise, or rooms added or renamed, are set into its card, which
    // stays; the card is made again only when its chips of rooms come or go.
    const auto showPoint = [&point, &data](QWidget* widget) {
      auto* card = static_cast<ElecPointCard*>(widget);
      ElecPointCard::Data same = card->data();
      same.statut = data.statut;
      same.pieces = data.pieces;
      same.photos = data.photos;
      same.observations = data.observations;
      same.compenseePar = data.compenseePar;
      same.confirme = data.confirme;
      same.rooms = data.rooms;
      if (shownOf(same) != shownOf(data) || !card->setRooms(data.rooms)) return false;
      card->setPoint(point);
      card->setCompenseePar(data.compenseePar);
      return true;
    };
    if (auto* card = static_cast<ElecPointCard*>(cards_->widget(code));
        card && shownOf(card->data()) != shown && showPoint(card))
      cards_->setShown(code, shown);
    cards_->place(code, shown, [this, data, code] {
                   ControlCallbacks cb = controlCallbacks<PointControle>(
                       this, "elec_" + QString(code).replace(' ', '_'),
                       [this, code](const QString& key, const std::function<void(PointControle&)>& edit) {
                         change(code, key, edit);
                       });
                   // Measures and information items keep that the operator answered them here.
                   if (data.isMesureCompensatoire || isElecInformation(code, domaineId_))
                     cb.onStatut = [this, code](const std::optional<QString>& s) {
                       change(code, QStringLiteral("statut"), [s](PointControle& c) {
                         c.statut = s;
                         c.confirme = s.has_value();
                       });
                     };
                   return new ElecPointCard(data, cb);
                 },
                 showPoint);
  }
  cards_->finish();
}

QString ElecSectionScreen::shownOf(const ElecPointCard::Data& d) {
  const QChar item(0x1e), field(0x1f);
  return QStringList{d.code, d.titre, d.isMesureCompensatoire ? "MC" : "", d.statut.value_or(item),
                     d.pieces.join(item), d.photos.join(item), d.observations, d.rooms.join(item), d.color.name(),
                     d.help ? "?" : "", d.compenseePar, d.aConfirmer() ? "?" : ""}
      .join(field);
}

QString ElecSectionScreen::compenseeLabel(const ElecGrid& grid, const ElecCompensations& compensations,
                                          const PointControleElec& point) {
  const QString mesure = elecCompenseePar(compensations, point.code, point.domaine, point.statut);
  return mesure.isEmpty() ? QString() : mesure + QStringLiteral(" — ") + elecTitreDuPoint(grid, mesure);
}

QString ElecSectionScreen::compenseeReserve(const ElecGrid& grid, const QString& code) {
  QString longest;
  for (const ElecDomaine& d : grid)
    for (const ElecControleDef& c : d.controles)
      if (c.isMesureCompensatoire && c.compense.contains(code)) {
        const QString label = c.code + QStringLiteral(" — ") + elecTitreDuPoint(grid, c.code);
        if (label.size() > longest.size()) longest = label;
      }
  return longest;
}

QList<PointControleElec> ElecSectionScreen::shownPoints(ElecRepository& repo) {
  QList<PointControleElec> points = repo.points();
  // The page's edits are those of its points, by code.
  for (const QString& code : edits()->waitingRows())
    edits()->layOver<PointControle>(code, ElecRepository::pointFor(points, code, domaineId_));
  return points;
}

void ElecSectionScreen::change(const QString& code, const QString& key,
                               const std::function<void(PointControle&)>& edit) {
  std::shared_ptr<ElecRepository> repo;
  if (!read(this, [&] { repo = scope_.read(elecRepoProvider, missionId_); })) return;
  QPointer<ElecSectionScreen> self(this);
  edits()->storeEdit<PointControle>(
      code, key,
      [repo, self, domaine = domaineId_, code, edit] {
        if (const auto kept = repo->editPoint(code, domaine, edit); kept && self)
          SnackBar::showMessage(self, JsonColumnRecovery::message(*kept));
      },
      edit);
  // The point's card shows it as the user set it, stored or waiting to be: the points
  // held with this edit made, the survey not read again; the other dossier screens follow.
  auto* card = cards_ ? qobject_cast<ElecPointCard*>(cards_->widget(code)) : nullptr;
  if (!card) {
    // No card shows it (its card went, or the page shows an error): the cards are set
    // from the survey read again, the missing one made.
    TableChanges written;
    written.tables.insert(QString::fromLatin1(ElecRepository::kTable));
    if (!patch(written)) bump();
    return;
  }
  edit(ElecRepository::pointFor(points_, code, domaineId_));
  // A measure answered changes what the points it compensates say.
  const ElecGrid grid = *scope_.read(elecGridProvider);
  const ElecCompensations compensations = elecCompensations(grid, points_);
  for (const PointControleElec& p : points_)
    if (auto* shown = qobject_cast<ElecPointCard*>(cards_->widget(p.code)); shown && p.domaine == domaineId_) {
      if (p.code == code) shown->setPoint(p);
      shown->setCompenseePar(compenseeLabel(grid, compensations, p));
      cards_->setShown(p.code, shownOf(shown->data()));
    }
}

void ElecSectionScreen::askRas() {
  // The question counts what is stored, the answers still waiting included.
  if (edits()->isDirty() && !edits()->submit()) return;
  const ElecDomaine* domaine = findElecDomaine(*scope_.read(elecGridProvider), domaineId_);
  if (!domaine) return;
  const auto r = bulk_answer::remplissage(scope_.read(elecRepoProvider, missionId_)->points(), domaine->codesControle());
  if (r.aRemplir == 0) {
    SnackBar::showMessage(this, bulk_answer::rienARemplir(QStringLiteral("points de ce domaine")));
    return;
  }
  confirmAction(this, "Validation Rapide", "Tout Conforme", [this] { validerRas(); },
                bulk_answer::question(r, QStringLiteral("points")) + elecRasLaisse(*domaine));
}

void ElecSectionScreen::validerRas() {
  // The answers set before and still waiting go first, or they would come after these.
  if (edits()->isDirty() && !edits()->submit()) return;
  std::shared_ptr<ElecRepository> repo;
  std::shared_ptr<ElecGrid> grid;
  if (!read([&] {
        repo = scope_.read(elecRepoProvider, missionId_);
        grid = scope_.read(elecGridProvider);
      }))
    return;
  // Only what has no answer when it is written: tried again later, the same comes out.
  const QPointer<ElecSectionScreen> self(this);
  save("validerRas", [repo, grid, id = domaineId_] {
    const ElecDomaine* domaine = findElecDomaine(*grid, id);
    return domaine ? repo->validerRas(*domaine) : std::nullopt;
  }, [self] {
    if (self) self->closeFollowing(QString::fromLatin1(ElecRepository::kTable));
  });
}

bool ElecSectionScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"diag_electricite"}) || touchesRooms(changes);
}
