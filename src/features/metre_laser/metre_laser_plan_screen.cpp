/*
 * Shows the closed rooms of one level with their totals, links to the assembly and plan views,
 * dialogs to rename, resize or delete a room, and a PDF export. load() reads the current level and
 * rebuild() makes the body again from it; choosing a level, storing an edit, deleting a room and
 * coming back from the capture or the assembly all lead to load(). Outlines take a slower path:
 * they are read and compared on background threads and reach the room model and the partition
 * count after the page is drawn. Room edits go through an edit session whose saved signal starts
 * the reload.
 */
#include "features/metre_laser/metre_laser_plan_screen.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "data/db/drift_db.h"
#include "features/metre_laser/level_plan_pdf.h"
#include "features/metre_laser/metre_repository.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/empty_state.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/number_field.h"
#include "shared/progress_dialog.h"
#include "shared/snack_bar.h"
#include "shared/stat_card.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "platform/error_text.h"
#include "platform/background_pool.h"

namespace {

// The selector depends on the two object names given in renameRoom(); if either changes, the
// delete button loses its danger colour.
const AppStyleRules renameRules([](const AppTheme&) {
  return QStringLiteral("QDialog#renommerDialog QPushButton#supprimerPiece { color: @danger; }\n");
});

QLabel* planMuted(const QString& text) {
  QLabel* label = form_fields::text(text, "bodySmall");
  label->setProperty("muted", true);
  label->setWordWrap(true);
  return label;
}

// A card leading to another view of the level.
ClickableCard* planLinkCard(const QString& name, const QString& icon, const QString& title, const QString& subtitle) {
  auto* card = new ClickableCard;
  card->setObjectName(name);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 14, 12);
  auto* glyph = new QLabel;
  glyph->setPixmap(MaterialIcons::pixmap(icon, 28, appTheme().scheme.primary));
  row->addWidget(glyph);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(form_fields::text(title, "titleSmall"));
  texts->addWidget(planMuted(subtitle));
  // The texts take all the spare width, which keeps the chevron at the right edge.
  row->addLayout(texts, 1);
  auto* chevron = new QLabel;
  chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, appTheme().scheme.onSurfaceVariant));
  row->addWidget(chevron);
  return card;
}

}  // namespace

// Sets up what outlives a reload: the two actions, the hint, the chips row, the scroll area, and
// the room list with its model. Whatever depends on the level is added by rebuild(), so load()
// comes last, when the widgets it fills exist.
MetreLaserPlanScreen::MetreLaserPlanScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : PageScaffold(QStringLiteral("Pièces du métré"), parent), scope_(scope), missionId_(missionId) {
  setObjectName("metreLaserPlanScreen");
  export_ = addAction("picture_as_pdf", QStringLiteral("Export PDF"));
  export_->setObjectName("exportPdf");
  // Both actions stay disabled until a load has succeeded: without a level there is nothing to add
  // a room to or to export.
  export_->setEnabled(false);
  connect(export_, &QToolButton::clicked, this, &MetreLaserPlanScreen::exportPdf);
  addRoom_ = new QPushButton(MaterialIcons::icon("add", 18, appTheme().scheme.primary), QStringLiteral("Pièce"));
  addRoom_->setObjectName("ajouterPiece");
  addRoom_->setProperty("variant", "text");
  addRoom_->setEnabled(false);
  addActionWidget(addRoom_);
  connect(addRoom_, &QPushButton::clicked, this, [this] {
    // Said before the capture, not after it when the room could not be stored.
    if (rooms_.size() >= kMetreMaxRoomsPerLevel) {
      // The limit is compared with rooms_, taken before the filter on closed rooms, so a level can
      // be full while fewer cards are listed.
      SnackBar::showMessage(this, MetreRepository::levelFullText());
      return;
    }
    // The last argument asks for a reload on return, so that a room just captured appears.
    pushRoute("tap", QStringLiteral("niveauId=%1&count=%2").arg(niveauId_).arg(rooms_.size()), true);
  });

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* hint = new QLabel(QStringLiteral("Tape sur une pièce pour la renommer · icône HSP pour éditer la hauteur"));
  hint->setObjectName("astuce");
  hint->setWordWrap(true);
  hint->setContentsMargins(16, 8, 16, 8);
  hint->setProperty("muted", true);
  col->addWidget(hint);
  chipsRow_ = new QWidget;
  chipsRow_->setObjectName("niveaux");
  chipsRow_->setFixedHeight(44);
  chips_ = new QHBoxLayout(chipsRow_);
  chips_->setContentsMargins(16, 4, 16, 4);
  chipsRow_->hide();
  col->addWidget(chipsRow_);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget;
  content_ = new QVBoxLayout(inner);
  content_->setContentsMargins(16, 8, 16, 16);
  content_->setSpacing(10);
  model_ = new MetreLaserRoomsModel(this);
  list_ = new MetreLaserRoomList(model_, inner);
  // The list is in no layout yet; it stays hidden until rebuild() has a closed room to show and
  // puts it in its place.
  list_->hide();
  connect(list_, &MetreLaserRoomList::triggered, this, &MetreLaserPlanScreen::run);
  scroll->setWidget(inner);
  col->addWidget(scroll, 1);
  setBody(page);
  load();
}

MetreLaserPlanScreen::~MetreLaserPlanScreen() = default;

MetreRepository& MetreLaserPlanScreen::repo() {
  if (!repo_) repo_ = std::make_unique<MetreRepository>(*scope_.read(driftDbProvider));
  return *repo_;
}

// Chooses the bien and the level the first time, then reads the level's rooms and doors. The ids
// are kept between calls, so a reload stays on the level the user chose.
void MetreLaserPlanScreen::load() {
  try {
    if (bienId_.isEmpty()) {
      const auto mission = scope_.read(missionsRepositoryProvider)->byId(missionId_);
      if (mission) {
        const QList<MissionBien> biens = parseMissionBiens(mission->biens);
        if (!biens.isEmpty()) bienId_ = biens.first().bienId;
      }
      // A mission that is not found or has no bien uses its own id in place of one, so the levels
      // still have an owner to be stored under.
      if (bienId_.isEmpty()) bienId_ = missionId_;
    }
    const QVariantMap first = repo().ensureNiveau(bienId_);
    niveaux_ = repo().niveaux(bienId_);
    // The level given by ensureNiveau() is only the default; one already chosen is kept.
    if (niveauId_.isEmpty()) niveauId_ = first.value("id").toString();
    // The rows come without their outlines to keep this read short, as it runs on the interface
    // thread. rebuild() starts the reading of the outlines.
    rooms_ = repo().piecesWithoutOutlines(niveauId_);
    doors_ = repo().doors(niveauId_);
  } catch (const std::exception& e) {
    // The body the actions fill is gone with the message: nothing may rebuild it.
    addRoom_->setEnabled(false);
    export_->setEnabled(false);
    setBodyMessage(QStringLiteral("Erreur : ") + userErrorText(e))->setObjectName("erreurPlan");
    return;
  }
  rebuild();
}

void MetreLaserPlanScreen::selectNiveau(const QString& niveauId) {
  // The id must be set before the load, which would otherwise read the former level again.
  niveauId_ = niveauId;
  load();
}

// Keeps the order of rooms_. A row whose "closed" is missing or null reads as 0 and is left out.
QList<QVariantMap> MetreLaserPlanScreen::closedRooms() const {
  QList<QVariantMap> closed;
  for (const QVariantMap& room : rooms_)
    if (room.value("closed").toInt() == 1) closed << room;
  return closed;
}

// Opens a page under this mission; `reload` tells whether coming back reads the level again, as
// after a capture or an assembly.
void MetreLaserPlanScreen::pushRoute(const QString& sub, const QString& query, bool reload) {
  Router* router = Router::of(this);
  if (!router) return;
  // The three-argument arg() replaces in a single pass, so a percent sign inside the query is not
  // taken for a place marker.
  const QString location = QStringLiteral("/missions/%1/metre-laser/%2?%3").arg(missionId_, sub, query);
  // The page may be destroyed before the pushed one returns; the guarded pointer is then null and
  // nothing is reloaded.
  QPointer<MetreLaserPlanScreen> self(this);
  router->push(location, {}, this, [self, reload](const QVariant&) {
    if (self && reload) self->load();
  });
}

// Makes the chips and the body again from what load() read. Only the list widget and its model are
// carried over; links, totals and titles are new each time, and so are the watchers tied to the
// totals.
void MetreLaserPlanScreen::rebuild() {
  addRoom_->setEnabled(!niveauId_.isEmpty());
  // A chip may be the sender of this rebuild: it goes after its signal.
  form_fields::clearLater(chips_);
  // A single level offers no choice, so the row of chips goes.
  chipsRow_->setVisible(niveaux_.size() > 1);
  if (niveaux_.size() > 1) {
    for (const QVariantMap& niveau : niveaux_) {
      auto* chip = new Chip(Chip::Kind::Choice, niveau.value("nom").toString());
      // Copied for the handler, which outlives this loop and the rows it walks through.
      const QString id = niveau.value("id").toString();
      chip->setSelected(id == niveauId_);
      connect(chip, &Chip::clicked, this, [this, id] { selectNiveau(id); });
      chips_->addWidget(chip);
    }
    chips_->addStretch(1);
  }

  // The room list stays; the rest of the body is made again around it.
  content_->removeWidget(list_);
  // The list has to be out of the layout by now, or it would be discarded with the rest.
  form_fields::clearLater(content_);
  const QList<QVariantMap> closed = closedRooms();
  // Called for an empty level too, so that the model does not keep the cards of the level shown
  // before. The number returned travels with the outlines read below and tells the model which set
  // of rooms they belong to.
  const int generation = model_->setRooms(closed);
  if (closed.isEmpty()) list_->hide();
  // A reload during an export must not enable the button again, hence the second condition.
  export_->setEnabled(!closed.isEmpty() && !exporting_);
  if (closed.isEmpty()) {
    content_->addWidget(new EmptyState("square_foot", QStringLiteral("Aucune pièce fermée sur ce niveau."),
                                       QStringLiteral("Tape sur « + Pièce » pour relever des pièces.")));
    content_->addStretch(1);
    return;
  }
  const QString levelQuery = QStringLiteral("niveauId=%1&bienId=%2").arg(niveauId_, bienId_);
  // The assembly page needs two rooms as well, but counts them after dropping outlines of fewer
  // than 3 corners, so it can still answer that there are not enough.
  if (closed.size() >= 2) {
    ClickableCard* assemble =
        planLinkCard("assembler", "extension", QStringLiteral("Assembler les pièces"),
                     QStringLiteral("Tape sur un mur de 2 pièces pour les coller · glisse pour ajuster"));
    connect(assemble, &ClickableCard::clicked, this, [this, levelQuery] { pushRoute("assembly", levelQuery, true); });
    content_->addWidget(assemble);
  }
  ClickableCard* archi = planLinkCard("planArchi", "architecture", QStringLiteral("Plan archi · cotes"),
                                      QStringLiteral("Visualise le plan d'étage en grand, zoom/pan"));
  connect(archi, &ClickableCard::clicked, this, [this, levelQuery] { pushRoute("archi", levelQuery, false); });
  content_->addWidget(archi);

  content_->addWidget(form_fields::text(QStringLiteral("Détail par pièce"), "titleMedium"));
  content_->addWidget(list_);
  // Shown once in its place: its cards are measured for the page's width only.
  list_->show();
  // Tab reaches the cards after the links above them.
  setTabOrder(archi, list_);
  // The total comes from the stored surfaces, not from the outlines, so it is known at once; a
  // room without a value adds 0. The ids are collected in the order given to the model, one
  // outline being expected for each.
  double surface = 0;
  QStringList ids;
  for (const QVariantMap& room : closed) {
    surface += room.value("surface_sol").toDouble();
    ids << room.value("id").toString();
  }
  auto* totalsRow = new QWidget;
  auto* totals = new QHBoxLayout(totalsRow);
  totals->setContentsMargins(0, 0, 0, 0);
  const ThemeColor primary([](const AppTheme& t) { return t.scheme.primary; });
  const struct {
    const char* name;
    QString value;
    QString label;
  } figures[] = {
      {"totalPieces", QString::number(closed.size()), QStringLiteral("Pièces")},
      {"totalSurface", text_format::french(surface, 2) + QStringLiteral(" m²"), QStringLiteral("Surface")},
      {"totalCloisons", QStringLiteral("…"), QStringLiteral("Cloisons")},
      {"totalPortes", QString::number(doors_.size()), QStringLiteral("Portes")},
  };
  for (const auto& f : figures) {
    auto* card = new StatCard(f.value, f.label, primary);
    // The name also serves to find the partitions card again just below.
    card->setObjectName(f.name);
    totals->addWidget(card, 1);
  }
  // A level at the bounds has 200 outlines of 1000 corners: they are read from the
  // database and decoded on a thread of their own, then drawn, then compared there for the
  // count, shown when known. The watchers go with the card; outlines read for rooms set
  // again since are dropped.
  auto* partitions = totalsRow->findChild<StatCard*>("totalCloisons");
  // The card is the watcher's parent and the receiver of its signal: once a rebuild has discarded
  // the card, no late result can write to it.
  auto* reading = new QFutureWatcher<MetreOutlines>(partitions);
  QPointer<MetreLaserRoomsModel> model = model_;
  connect(reading, &QFutureWatcher<MetreOutlines>::finished, partitions, [partitions, reading, model, generation] {
    const MetreOutlines read = reading->result();
    // The outlines are handed over before the count starts, so the cards are drawn without waiting
    // for the comparison of walls.
    if (model) model->setOutlines(generation, read.outlines, read.unreadable);
    auto* counting = new QFutureWatcher<qint64>(partitions);
    connect(counting, &QFutureWatcher<qint64>::finished, partitions,
            [partitions, counting] { partitions->setValue(QString::number(counting->result())); });
    // The future is set after the connection, so a count that ends at once is still shown.
    counting->setFuture(
        QtConcurrent::run(backgroundPool(), [outlines = read.outlines] { return computeSharedWalls(outlines); }));
  });
  // The provider is read here, on the page's thread. The worker gets copies of the level's id and
  // of the room ids, and touches no member of the page, which may change level or go away
  // meanwhile.
  reading->setFuture(QtConcurrent::run(backgroundPool(), [db = scope_.read(driftDbProvider), niveau = niveauId_, ids] {
    try {
      return readOutlines(db, niveau, ids);
    } catch (const std::exception& e) {
      // The failure is turned into a result, because an exception leaving the task would be thrown
      // again by result(), inside the finished handler.
      MetreOutlines failed;
      const QString why = QStringLiteral("Erreur : ") + userErrorText(e);
      // One empty outline and one reason per room keep both lists as long as the ids: a failed
      // read for 3 rooms gives 3 of each, and each card can say why it has no drawing.
      for (qsizetype i = 0; i < ids.size(); ++i) {
        failed.outlines << MetreVertices{};
        failed.unreadable << why;
      }
      return failed;
    }
  }));
  content_->addWidget(totalsRow);
  content_->addStretch(1);
}

// Turns an action of a card into its dialog; nothing is written here.
void MetreLaserPlanScreen::run(const QString& pieceId, MetreLaserRoomList::Action action) {
  const int row = model_->rowOf(pieceId);
  // The room may have left the model since its card was drawn; the action is then dropped.
  if (row < 0) return;
  // A copy, so the dialog keeps its values if a reload replaces the rows while it is open.
  const QVariantMap room = model_->card(row).row;
  switch (action) {
    case MetreLaserRoomList::Action::Renommer:
      renameRoom(room);
      break;
    case MetreLaserRoomList::Action::Hauteur:
      editCeilingHeight(room);
      break;
    case MetreLaserRoomList::Action::Supprimer:
      confirmDelete(room);
      break;
  }
}

// The button and the other ways out of the dialog share one edit session, which holds the only
// write. "Supprimer cette pièce" drops the edit and hands over to confirmDelete().
void MetreLaserPlanScreen::renameRoom(const QVariantMap& room) {
  QDialog* dialog = dialogFrame(this, QStringLiteral("Renommer la pièce"), "renommerDialog");
  dialog->layout()->addWidget(planMuted(MetreLaserRoomCard::of(room).areaLine));
  auto* field = new QLineEdit(room.value("nom").toString());
  field->setObjectName("nom");
  field->setPlaceholderText(QStringLiteral("ex: Salon, Chambre 1, SdB"));
  dialog->layout()->addWidget(field);
  auto* remove = new QPushButton(QStringLiteral("Supprimer cette pièce"));
  remove->setObjectName("supprimerPiece");
  remove->setProperty("variant", "text");
  dialog->layout()->addWidget(remove);
  QPushButton* rename = addDialogButtons(dialog, QStringLiteral("Renommer"), "filled");
  // A name that cannot be stored keeps the dialog open with what was typed, and the page
  // says why; left any other way than "Annuler" (Escape, the page or the window going
  // away), the name typed is stored.
  rename->disconnect(dialog);
  QPointer<MetreLaserPlanScreen> self(this);
  auto* edits = new EditSession(this, [self, field, id = room.value("id").toString()] {
    // Spaces around the name are cut: " Salon " is stored as "Salon". A blank name writes nothing
    // and raises no error, so the room keeps the name it had.
    const QString nom = field->text().trimmed();
    if (self && !nom.isEmpty()) self->repo().updatePiece(id, {{"nom", nom}});
  });
  edits->begin(false);
  // textEdited is emitted for typing only, not for text set by code, so the initial name does not
  // count as a change.
  connect(field, &QLineEdit::textEdited, edits, &EditSession::changed);
  leaveDialogThrough(dialog, edits);
  connect(remove, &QPushButton::clicked, dialog, [self, dialog, edits, room] {
    // The typed name is given up before the dialog closes; in the other order, closing would store
    // it for a room about to be deleted.
    edits->revert();
    dialog->reject();
    if (self) self->confirmDelete(room);
  });
  connect(rename, &QPushButton::clicked, dialog, [dialog, edits] {
    // Marks a change even when nothing was typed, so the button follows the same path as an edit.
    // The dialog closes only if the submit succeeds.
    edits->changed();
    if (edits->submit()) dialog->accept();
  });
  // Queued, so the page is rebuilt once control is back in the event loop, not in the middle of
  // the submit that is closing the dialog.
  connect(edits, &EditSession::saved, this, &MetreLaserPlanScreen::load, Qt::QueuedConnection);
  // The session is a child of the page and would stay until the page closes, one more for each
  // dialog opened.
  connect(dialog, &QObject::destroyed, edits, &QObject::deleteLater);
  // open() returns at once, so this function ends while the dialog is still up: the handlers hold
  // copies and pointers, no reference to a local.
  dialog->open();
  field->setFocus();
}

// Reached from a card and from the rename dialog. The deletion runs only once the user has
// confirmed, by which time the page may be gone, hence the guarded pointer.
void MetreLaserPlanScreen::confirmDelete(const QVariantMap& room) {
  QPointer<MetreLaserPlanScreen> self(this);
  confirmAction(
      this, QStringLiteral("Supprimer \"%1\" ?").arg(room.value("nom").toString()), QStringLiteral("Supprimer"),
      [self, room] {
        if (!self) return;
        try {
          self->repo().removePiece(room.value("id").toString());
        } catch (const std::exception& e) {
          SnackBar::showMessage(self, QStringLiteral("Erreur : ") + userErrorText(e));
        }
        // Runs after a failure too, so the list shows what the database really holds.
        self->load();
      },
      QStringLiteral("La pièce et ses portes associées seront supprimées. Action irréversible."), true);
}

void MetreLaserPlanScreen::editCeilingHeight(const QVariantMap& room) {
  QDialog* dialog = dialogFrame(this, QStringLiteral("Hauteur sous plafond"), "hspDialog");
  auto* field = new NumberField(NumberField::Kind::Length, "hauteur");
  // These bounds are repeated in the two messages below and must change with them.
  field->setRange(1.5, 5.0);
  // Two decimals, as in the placeholder: a height of 2.5 m is shown as 2.50.
  field->setText(text_format::fixed(MetreLaserRoomCard::of(room).height, 2));
  field->setPlaceholderText(QStringLiteral("2.50"));
  field->setUnit(QStringLiteral("m"));
  dialog->layout()->addWidget(field);
  dialog->layout()->addWidget(planMuted(QStringLiteral("Utilisée pour le rendu 3D et le calcul du volume.")));
  QPushButton* save = addDialogButtons(dialog, QStringLiteral("Enregistrer"), "filled");
  // The dialog stays open on a refused value or a failed write; left any other way than
  // "Annuler", a valid height typed is stored.
  save->disconnect(dialog);
  QPointer<MetreLaserPlanScreen> self(this);
  auto* edits = new EditSession(this, [self, field, id = room.value("id").toString()] {
    // Leaving with an emptied field is no error: nothing is written and the height stays as it
    // was.
    if (!self || field->text().trimmed().isEmpty()) return;
    const auto value = field->value();
    // The throw is how the session learns that the value is refused: with 6.00 typed, it comes
    // before updatePiece() and the stored height is kept.
    if (!value) throw failure("HSP invalide — doit être entre 1,50 et 5,00 m.");
    self->repo().updatePiece(id, {{"hauteur_sous_plafond", *value}});
  });
  edits->begin(false);
  connect(field->lineEdit(), &QLineEdit::textEdited, edits, &EditSession::changed);
  leaveDialogThrough(dialog, edits);
  connect(save, &QPushButton::clicked, dialog, [self, dialog, field, edits] {
    // Tested before the session is told of a change, so a refused value gets its message without a
    // write being tried.
    if (!field->value()) {
      SnackBar::showMessage(self, QStringLiteral("HSP invalide — doit être entre 1,50 et 5,00 m."));
      return;
    }
    edits->changed();
    if (edits->submit()) dialog->accept();
  });
  // Queued for the same reason as in renameRoom(): the reload waits until the submit has returned.
  connect(edits, &EditSession::saved, this, &MetreLaserPlanScreen::load, Qt::QueuedConnection);
  connect(dialog, &QObject::destroyed, edits, &QObject::deleteLater);
  dialog->open();
  field->setFocus();
  // The whole value is selected, so typing a new height replaces the old one.
  field->lineEdit()->selectAll();
}

// Gathers all the data first and only then opens the progress dialog, so a failed read leaves
// neither a dialog open nor the button disabled.
void MetreLaserPlanScreen::exportPdf() {
  if (exporting_) return;
  MetrePdfData data;
  try {
    // Kept when the level is not in the list or has a null name.
    data.niveauNom = QStringLiteral("RDC");
    for (const QVariantMap& niveau : niveaux_)
      if (niveau.value("id").toString() == niveauId_ && !niveau.value("nom").isNull())
        data.niveauNom = niveau.value("nom").toString();
    // Read again in full, since the rows in rooms_ carry no outlines.
    data.pieces = repo().pieces(niveauId_);
    if (const auto mission = scope_.read(missionsRepositoryProvider)->byId(missionId_))
      data.missionReference = mission->reference;
    // These are the placements last saved; a level never assembled leaves the list as it started,
    // empty.
    if (const auto assembly = repo().loadAssembly(missionId_, bienId_))
      readPlacements(assembly->value("placements_json").toString(), data.placements);
  } catch (const std::exception& e) {
    SnackBar::showMessage(this, QStringLiteral("Erreur : ") + userErrorText(e));
    return;
  }
  auto* progress = new ProgressDialog(this, QStringLiteral("Génération du plan PDF…"), "exportEnCours");
  // Marks the export as running: a second call returns at the top, and rebuild() leaves the button
  // disabled.
  exporting_ = progress;
  export_->setEnabled(false);
  progress->open();
  QPointer<MetreLaserPlanScreen> self(this);
  exportNiveauPlanPdf(data, this, [self, progress](const QString&, const QString& error) {
    if (!self) return;
    // The dialog is used only if it is still the one on record.
    if (self->exporting_ == progress) progress->finish();
    // Asked of the rooms now shown, as the user may have changed level during the export: a level
    // without closed rooms keeps the button disabled.
    self->export_->setEnabled(!self->closedRooms().isEmpty());
    if (!error.isEmpty()) SnackBar::showMessage(self, error);
  });
}
