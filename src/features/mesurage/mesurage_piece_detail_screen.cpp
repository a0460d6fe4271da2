/*
 * Shows one room of a mission as a lidar scan, a choice of measuring method or a table of parts
 * with totals, and lets the user delete a part or reset the room. build, patch and showOwnWrite
 * each read the row again and pass it to showRoom, which places the section that sectionOf names.
 * For the table, partsTable makes the frame and showParts fills it. The page's own writes end in
 * showOwnWrite, so the screen follows what was stored and not what was asked.
 */
#include "features/mesurage/mesurage_piece_detail_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/mesurage/mesurage_repository.h"
#include "shared/navigation/router.h"
#include "features/lidar/lidar_piece_section.h"
#include "features/lidar/lidar_scan.h"
#include "features/mesurage/mesurage_part_line.h"
#include "features/mesurage/mesurage_parts.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/surfaces_card.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/pictured_button.h"
#include "shared/scroll_area.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

// Returned as a plain QWidget, but methodChoice casts it back to ClickableCard without a check to
// connect the tap, so the type made here must stay that one.
QWidget* methodCard(const QString& icon, const QString& title, const QString& subtitle, const QString& name) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard;
  card->setObjectName(name);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 14, 12, 14);
  row->setSpacing(14);
  auto* glyph = new QLabel;
  glyph->setPixmap(MaterialIcons::pixmap(icon, 28, theme.scheme.primary));
  row->addWidget(glyph);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(form_fields::text(title, "titleSmall"));
  texts->addWidget(form_fields::text(subtitle, "bodySmall"));
  row->addLayout(texts, 1);
  auto* chevron = new QLabel;
  chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, theme.scheme.onSurfaceVariant));
  row->addWidget(chevron);
  return card;
}

}  // namespace

MesuragePieceDetailScreen::MesuragePieceDetailScreen(ProviderScope& scope, const QString& missionId,
                                                     const QString& pieceId, QWidget* parent)
    : DossierPage(scope, missionId, parent), pieceId_(pieceId) {
  setObjectName("mesuragePieceDetailScreen");
  // pieceId_ is already set by the initialiser list, as each read of the room needs it.
  rebuild();
}

void MesuragePieceDetailScreen::push(const QString& location) {
  // The measure screens' writes reach this page by the dossier's own change events.
  if (Router* router = Router::of(this)) router->push(location);
}

// Asks about this room's row and not the whole table.
bool MesuragePieceDetailScreen::concerns(const TableChanges& changes) const {
  return changes.mayTouch(QStringLiteral("pieces_mesures"), pieceId_);
}

// Empty when no row has this id. Each caller has its own answer to that: build shows a message,
// patch declines, showOwnWrite falls back to bump and the scan card goes on without a name.
std::optional<SqlRow> MesuragePieceDetailScreen::readRoom() {
  return scope_.read(mesurageRepoProvider, missionId_)->byId(pieceId_);
}

void MesuragePieceDetailScreen::build() {
  std::optional<SqlRow> room = readRoom();
  if (!room) {
    // The titles are cleared too, or those of a room shown before would stay above the message.
    setTitle({});
    setSubtitle({});
    setBodyMessage(QStringLiteral("Pièce introuvable"));
    return;
  }
  // A column comes back only when the content has to be made. Otherwise col is null, the button
  // and the section's place are kept, and showRoom alone brings them up to date.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) {
    // The section's place comes first in the column, so whichever section it holds stays above the
    // reset button.
    section_ = KeyedWidgets::inColumn(col, "mesures", 0);
    auto* reinit = new PicturedButton(QStringLiteral("Réinitialiser la pièce"));
    reinit->setObjectName("reinitialiser");
    reinit->setIcon(MaterialIcons::icon("restart_alt", 18, semanticColors().danger));
    reinit->setProperty("dangerOutline", true);
    connect(reinit, &QPushButton::clicked, this, &MesuragePieceDetailScreen::reset);
    col->addSpacing(8);
    col->addWidget(reinit);
    col->addStretch(1);
  }
  showRoom(mesurage_parts::RoomParts(std::move(*room)));
  // Set after showRoom, so new content enters the page with its section already filled.
  if (col) setBody(content_.widget(), true);
}

void MesuragePieceDetailScreen::showRoom(const mesurage_parts::RoomParts& room) {
  setTitle(room.row.value("nom").toString());
  setSubtitle(QStringLiteral("Détail des Mesures — ") + room.row.value("niveau").toString());
  // One section, made again only when the way the room is measured changed.
  const QString section = sectionOf(room);
  if (section == QLatin1String("scan")) {
    // The scan section is built from the row and has no update of its own here, so the row's
    // values go along as what it shows. The other two pass an empty value: the choice does not
    // depend on the row's figures, and the table is updated by showParts.
    section_->place(section, KeyedWidgets::shownOf(room.row.toMap()), [&] { return scanSection(room.row); });
  } else if (section == QLatin1String("choix")) {
    section_->place(section, {}, [&] { return methodChoice(); });
  } else {
    // Must come before showParts: making the table is what sets parts_ and synthese_, which
    // showParts fills. When the section is kept, they still point into it.
    section_->place(section, {}, [&] { return partsTable(room.row); });
    showParts(room);
  }
  section_->finish();
}

bool MesuragePieceDetailScreen::showsItsContent() const {
  // The content can exist without being on screen, as when the page shows the message for a room
  // not found, hence the comparison with the body.
  return section_ && content_.widget() && body() == content_.widget();
}

bool MesuragePieceDetailScreen::patch(const TableChanges& changes) {
  const QHash<QString, RowEvent>* written = changes.rowsOf(QStringLiteral("pieces_mesures"));
  // A room absent from the written rows takes the default Deleted, so it is declined like an
  // insertion or a deletion. Only an update of a room already on screen is shown in place.
  if (!written || written->value(pieceId_, RowEvent::Deleted) != RowEvent::Updated || !showsItsContent()) return false;
  std::optional<SqlRow> room = readRoom();
  if (!room) return false;
  showRoom(mesurage_parts::RoomParts(std::move(*room)));
  return true;
}

// Shows the stored row at once and keeps the widgets that still fit.
void MesuragePieceDetailScreen::showOwnWrite() {
  if (showsItsContent()) {
    try {
      if (std::optional<SqlRow> room = readRoom()) {
        showRoom(mesurage_parts::RoomParts(std::move(*room)));
        return;
      }
    } catch (const std::exception&) {
      // The build says what fails.
    }
  }
  // Reached when the content is not on screen, the room is gone, or reading or showing it threw.
  bump();
}

QString MesuragePieceDetailScreen::sectionOf(const mesurage_parts::RoomParts& room) {
  // Tested before the surface, so a scanned room shows its scan even with a gross of 0.
  if (isScanned(room)) return QStringLiteral("scan");
  // Both conditions count: a stored part of surface 0 still gives a row, and the room then keeps
  // its table instead of going back to the choice.
  if (room.row.value("surface_brute").toDouble() == 0 && mesurage_parts::displayed(room).isEmpty())
    return QStringLiteral("choix");
  // The method is part of the key, so a room going from "simple" to "triangulation" gets a new
  // table. partsTable relies on this, as it decides on the triangulation button only when it runs.
  return "parties:" + room.row.value("methode").toString();
}

bool MesuragePieceDetailScreen::isScanned(const mesurage_parts::RoomParts& room) {
  // The method alone is not enough: a "lidar" room without a part of type "lidar_scan" is shown as
  // a table or as the choice.
  if (room.row.value("methode").toString() != QLatin1String("lidar")) return false;
  for (const Json& part : room.stored)
    if (json::getString(part, "type") == QLatin1String("lidar_scan")) return true;
  return false;
}

QWidget* MesuragePieceDetailScreen::scanSection(const SqlRow& room) {
  // The section keeps these callbacks and may call them once the page is gone; the guarded pointer
  // then reads as null.
  QPointer<MesuragePieceDetailScreen> self(this);
  const QString nom = room.value("nom").toString();
  return new LidarPieceSection(
      room,
      [self](const ColumnValues& columns) {
        std::shared_ptr<MesurageRepository> repo;
        // The repository is fetched while the page is known to exist. The section gets false when
        // the page is gone or the fetch fails.
        if (!self || !self->read([&] { repo = self->scope_.read(mesurageRepoProvider, self->missionId_); }))
          return false;
        // The write captures the repository and the id by value, not the page: the shared pointer
        // keeps the repository alive until the write has run.
        return self->write("scan", [repo, id = self->pieceId_, columns] { repo->update(id, columns); }, [self] {
          if (self) self->showOwnWrite();
        });
      },
      [self, nom] {
        if (self) lancerScanLidar(self, self->missionId_, self->pieceId_, nom);
      });
}

QWidget* MesuragePieceDetailScreen::methodChoice() {
  auto* box = new QWidget;
  box->setObjectName("choixMethode");
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("Sélectionnez une méthode de mesure"));
  title->setProperty("bold", true);
  survey_widgets::textLook(title, 16);
  col->addWidget(title);
  auto* simple = methodCard("square_foot", QStringLiteral("Calcul Simple"), QStringLiteral("Rectangle ou Triangle"),
                            "calculSimple");
  auto* tri = methodCard("change_history", QStringLiteral("Triangulation dynamique"),
                         QStringLiteral("Mesure de points avec découpage"), "triangulation");
  auto* scan = methodCard("view_in_ar", QStringLiteral("Scan LiDAR 3D"), QStringLiteral("Nécessite appareil compatible"),
                          "scanLidar");
  for (QWidget* card : {simple, tri, scan}) col->addWidget(card);
  const QString base = "/missions/" + missionId_ + "/mesurage/";
  // The room's id travels in the query, so the measuring screen knows which room to write to.
  connect(static_cast<ClickableCard*>(simple), &ClickableCard::clicked, this,
          [this, base] { push(base + "simple?piece=" + pieceId_); });
  connect(static_cast<ClickableCard*>(tri), &ClickableCard::clicked, this,
          [this, base] { push(base + "triangulation?piece=" + pieceId_); });
  connect(static_cast<ClickableCard*>(scan), &ClickableCard::clicked, this, [this] {
    QString nom;
    try {
      // Read at the tap, because this section is not made again when the room is renamed. If the
      // read fails, the name stays empty and the scan is started all the same.
      if (auto room = readRoom()) nom = room->value("nom").toString();
    } catch (const std::exception&) {
    }
    lancerScanLidar(this, missionId_, pieceId_, nom);
  });
  return box;
}

// Makes the frame only: headings, buttons and two empty places, parts_ for the lines and synthese_
// for the totals. It reads nothing from the room but its method, so later changes of surface or
// flags do not need a new table.
QWidget* MesuragePieceDetailScreen::partsTable(const SqlRow& room) {
  const AppTheme& theme = appTheme();
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  col->addWidget(new SectionHeader(QStringLiteral("Découpage de la pièce")));

  auto* card = new QFrame;
  card->setObjectName("decoupage");
  card->setProperty("card", true);
  auto* table = new QVBoxLayout(card);
  table->setContentsMargins(16, 10, 8, 10);
  table->setSpacing(6);
  auto* head = new QWidget;
  partColumns(head, form_fields::caption(QStringLiteral("Partie")), form_fields::caption(QStringLiteral("m²")),
              {form_fields::caption("H"), form_fields::caption("C"), form_fields::caption("R"),
               form_fields::caption("S")});
  table->addWidget(head);
  // The lines have a holder of their own, which showParts can lay out without the rest of the
  // page.
  auto* lines = new QWidget;
  table->addWidget(lines);
  parts_ = KeyedWidgets::inColumn(lines, 6);
  col->addWidget(card);

  auto* add = new PicturedButton(QStringLiteral("Ajouter une partie"));
  add->setObjectName("ajouterPartie");
  add->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
  // A part is added on the simple form whatever the room's method, so a triangulated room can hold
  // simple parts too.
  connect(add, &QPushButton::clicked, this,
          [this] { push("/missions/" + missionId_ + "/mesurage/simple?piece=" + pieceId_); });
  col->addWidget(add);
  if (room.value("methode").toString() == QLatin1String("triangulation")) {
    auto* edit = new QPushButton(QStringLiteral("Modifier la triangulation"));
    edit->setObjectName("modifierTriangulation");
    edit->setIcon(MaterialIcons::icon("change_history", 18, theme.scheme.primary));
    connect(edit, &QPushButton::clicked, this,
            [this] { push("/missions/" + missionId_ + "/mesurage/triangulation?piece=" + pieceId_); });
    col->addWidget(edit);
  }

  col->addWidget(new SectionHeader(QStringLiteral("Synthèse des surfaces")));
  synthese_ = KeyedWidgets::inColumn(col, "syntheseHolder", 0);
  return box;
}

// Lays out the heading with the spacing and widths of MesurePartLine, so a width changed there
// moves both. Only the name stretches. The labels become children of the line, which then owns
// them.
void MesuragePieceDetailScreen::partColumns(QWidget* line, QLabel* name, QLabel* surface,
                                            const std::array<QLabel*, 4>& flags) {
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(MesurePartLine::kSpacing);
  name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(name, 1);
  surface->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  surface->setFixedWidth(MesurePartLine::kSurfaceWidth);
  row->addWidget(surface);
  for (QLabel* flag : flags) {
    flag->setAlignment(Qt::AlignCenter);
    flag->setFixedWidth(MesurePartLine::kFlagWidth);
    row->addWidget(flag);
  }
  // The place of the lines' delete buttons, so that the columns line up.
  auto* action = new QWidget;
  action->setFixedWidth(MesurePartLine::kActionWidth);
  row->addWidget(action);
}

// The line carries its place and its part's id as the properties "row" and "partId". showParts
// must set them at each pass, since a kept line can change place.
QWidget* MesuragePieceDetailScreen::partLine() {
  auto* line = new MesurePartLine;
  line->setObjectName("partieLigne");
  QToolButton* remove = line->removeButton();
  remove->setObjectName("supprimerPartie");
  remove->setToolTip(QStringLiteral("Supprimer"));
  remove->setIcon(MaterialIcons::icon("delete_outline", 20, appTheme().semantic.danger));
  // The line's row is read at the tap: lines before it may have gone meanwhile.
  connect(remove, &QToolButton::clicked, this, [this, line] {
    deletePart(line->property("row").toInt(), line->property("partId").toString());
  });
  return line;
}

void MesuragePieceDetailScreen::showParts(const mesurage_parts::RoomParts& room) {
  const QList<mesurage_parts::Displayed> rows = mesurage_parts::displayed(room);
  QSet<QString> keys;
  for (int i = 0; i < rows.size(); ++i) {
    // A stored part is known by its id; a row standing for the room, by its place.
    QString key = json::getString(rows[i].part, "id");
    // Keys must differ within a pass, or two rows would share one line. If the parts at 0 and 2
    // both have the id "a", the first gets "partie:a" and the second "ligne:2".
    key = key.isEmpty() || keys.contains(key) ? QStringLiteral("ligne:%1").arg(i) : "partie:" + key;
    keys.insert(key);
    // A line shows its part's surface and marks: set into it, changed or new.
    const QString surface = text_format::french(mesurage_parts::surfaceOf(rows[i].part), 2);
    std::array<bool, 4> flags{};
    for (size_t f = 0; f < flags.size(); ++f) flags[f] = mesurage_parts::flagOf(rows[i].part, mesurage_parts::kFlags[f]);
    // The empty value means that new figures do not call for a new line; the setters below bring
    // them in. The cast holds because partLine is the only maker of lines in parts_.
    auto* line = static_cast<MesurePartLine*>(parts_->place(key, {}, [&] { return partLine(); }));
    line->setSurface(surface);
    line->setFlags(flags);
    // After the second of three parts is deleted, the third keeps its line, but its row goes from
    // 2 to 1 and its name from "Partie 3" to "Partie 2". The number is a position and is not
    // stored.
    line->setProperty("row", i);
    line->setProperty("partId", json::getString(rows[i].part, "id"));
    line->setName(QStringLiteral("Partie %1").arg(i + 1));
  }
  parts_->finish();
  // The room's own figures, as the dashboard and the reports count them (a
  // triangulated room's net surface, not the sum of its zones).
  const SurfaceTotaux totaux = mesurage_parts::roomTotaux(room);
  // Made once; other totals show in its labels.
  auto* synthese = static_cast<QFrame*>(synthese_->place("synthese", {}, [&] {
    QFrame* card = surfacesCard(totaux, QStringLiteral(" m²"), "syntheseValeur");
    card->setObjectName("synthese");
    return card;
  }));
  // Needed for a card that was kept; one just made already has these totals. The unit and the
  // label name are the same as at its making.
  showSurfaces(synthese, totaux, QStringLiteral(" m²"), "syntheseValeur");
  synthese_->finish();
  // A line added or gone, a total of another width: laid out before the paint that shows
  // them, not the page painted a second time once Qt has laid it out level by level.
  if (QWidget* lines = parts_->holder(); lines && lines->isVisible()) ScrollArea::layOutNow(lines);
}

void MesuragePieceDetailScreen::deletePart(int row, const QString& partId) {
  // The confirmation and the write both call back later, when the page may have been closed.
  QPointer<MesuragePieceDetailScreen> self(this);
  confirmAction(
      this, QStringLiteral("Supprimer cette partie"), QStringLiteral("Oui, supprimer"),
      [self, row, partId] {
        std::shared_ptr<MesurageRepository> repo;
        if (!self || !self->read([&] { repo = self->scope_.read(mesurageRepoProvider, self->missionId_); })) return;
        // A part with an id is found by it when the write runs: tried again later, it takes
        // that part and no other.
        const QString key = partId.isEmpty() ? QString("removePart:%1").arg(row) : "removePart/" + partId;
        self->write(key, [repo, id = self->pieceId_, row, partId] {
          // The room is read again inside the write, so parts added or changed since the tap are
          // kept in the list written back.
          std::optional<SqlRow> stored = repo->byId(id);
          if (!stored) return;
          const mesurage_parts::RoomParts room(std::move(*stored));
          const auto rows = mesurage_parts::displayed(room);
          // Without an id the row is used as given and the loop does not run. With one, at starts
          // at -1 and the loop stops at the first match.
          int at = partId.isEmpty() ? row : -1;
          for (int i = 0; at < 0 && i < rows.size(); ++i)
            if (json::getString(rows[i].part, "id") == partId) at = i;
          // Nothing is written when the part is already gone, or when the row stands for surface
          // that no stored part holds (index -1).
          if (at < 0 || at >= rows.size() || rows[at].storedIndex < 0) return;
          QList<Json> parts = room.stored;
          parts.removeAt(rows[at].storedIndex);
          // Surfaces, flags and list are written together, so they stay in agreement. Removing the
          // last part of a simple room gives a gross of 0 and an empty list, and sectionOf then
          // returns to the choice of method.
          repo->update(id, mesurage_parts::partsColumns(room, parts));
        }, [self] {
          if (self) self->showOwnWrite();
        });
      },
      QStringLiteral("Êtes-vous sûr de vouloir supprimer cette partie ?"), true);
}

void MesuragePieceDetailScreen::reset() {
  QPointer<MesuragePieceDetailScreen> self(this);
  confirmAction(
      this, QStringLiteral("Réinitialiser la pièce"), QStringLiteral("Oui, réinitialiser"),
      [self] {
        std::shared_ptr<MesurageRepository> repo;
        if (!self || !self->read([&] { repo = self->scope_.read(mesurageRepoProvider, self->missionId_); })) return;
        self->write("reset", [repo, id = self->pieceId_] {
          // A gross of 0 and an empty list bring the room back to the choice of method, a scanned
          // one too, since no "lidar_scan" part is left. The method and the inclusion flags are
          // not in the list and keep their values.
          repo->update(id, {{"surface_brute", 0},
                            {"surface_nette", 0},
                            {"retranchement", 0},
                            {"mode_calcul", "ajouter"},
                            {"parties_json", "[]"},
                            {"points_triangulation", QVariant()},
                            {"forme_simple", QVariant()},
                            {"longueur", QVariant()},
                            {"largeur", QVariant()},
                            {"base", QVariant()},
                            {"hauteur", QVariant()}});
        }, [self] {
          if (!self) return;
          // The page shows the emptied room first and closes after; both happen only once the
          // write is done.
          self->showOwnWrite();
          self->close();
        });
      },
      QStringLiteral("Êtes-vous sûr de vouloir supprimer toutes les mesures de cette pièce ? Cette action est "
                     "irréversible."),
      true);
}
