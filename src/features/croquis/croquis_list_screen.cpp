/*
 * Shows a mission's stored sketches as cards and starts new ones from a title, a level scan or
 * scanned rooms. load() reads the rows and the property id, then build() makes the whole scroll
 * content anew from those members; the actions that change the store call load() afterwards. A
 * sketch made from a title or a level scan is opened at once, and coming back from the editor
 * loads the list again. Failures caught here end as snack messages.
 */
#include "features/croquis/croquis_list_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "services/providers.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "features/croquis/croquis_repository.h"
#include "features/croquis/croquis_scan_import.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "platform/platform.h"
#include "platform/room_plan_service.h"
#include "shared/bottom_sheet.h"
#include "shared/edit_session.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "platform/error_text.h"
#include "shared/floating_actions.h"
#include "shared/form_fields.h"
#include "shared/json_variant.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/stacking_row.h"
#include "shared/theme.h"

namespace {

// The chosen text becomes the sketch's title as it stands. The accents are why these go through
// fromUtf8.
const char* const kCreateLevels[] = {"Sous-sol", "RDC", "R+1", "R+2", "R+3", "R+4", "R+5",
                                     "Combles", "Combles aménagés", "Mezzanine"};

// "Cuisine (RDC)", or the name alone without a level.
QString roomChipLabel(const SqlRow& room) {
  // The label is also the title given to a sketch made from the room's chip.
  const QString niveau = room.value("niveau").toString();
  const QString nom = room.value("nom").toString();
  return niveau.isEmpty() ? nom : nom + QStringLiteral(" (") + niveau + QStringLiteral(")");
}

// The message of a failure, without the "Exception: " some platform messages carry.
QString failureText(std::exception_ptr error) {
  QString text = errorText(error);
  const int at = text.indexOf(QLatin1String("Exception: "));
  // 11 is the length of the prefix. Only its first occurrence goes, wherever it stands, and any
  // text before it is kept.
  if (at >= 0) text.remove(at, 11);
  return text;
}

// The create sheet: a level, a measured room or a free title; done(1) once titre is set.
QWidget* createSheetContent(const std::vector<SqlRow>& rooms, std::shared_ptr<QString> titre,
                            std::function<void()> close) {
  // Three ways to one result: each writes titre and then calls close. The caller reads titre once
  // the sheet has finished, so an untouched titre means that nothing was chosen.
  auto* content = new QWidget;
  content->setObjectName("croquisCreateSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 8, 20, 24);
  col->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("Nouveau Croquis"));
  title->setProperty("textStyle", "titleLarge");
  col->addWidget(title);

  // Makes one slot per chip, holding its own copy of the text. titre is shared because the slot
  // runs after create() has returned, and it is set before close() because closing is what makes
  // the caller read it.
  auto chooser = [titre, close](const QString& text) {
    return [titre, close, text] {
      *titre = text;
      close();
    };
  };

  col->addWidget(new SectionHeader(QStringLiteral("Par niveau")));
  auto* levels = new ChipWrap;
  levels->setObjectName("parNiveau");
  for (const char* level : kCreateLevels) {
    Chip* chip = levels->addAction(QString::fromUtf8(level));
    QObject::connect(chip, &Chip::clicked, content, chooser(QString::fromUtf8(level)));
  }
  col->addWidget(levels);

  // Without measured rooms the heading is left out too, not shown over an empty row.
  if (!rooms.empty()) {
    col->addWidget(new SectionHeader(QStringLiteral("Par pièce")));
    auto* byRoom = new ChipWrap;
    byRoom->setObjectName("parPiece");
    for (const SqlRow& room : rooms) {
      const QString label = roomChipLabel(room);
      Chip* chip = byRoom->addAction(label);
      QObject::connect(chip, &Chip::clicked, content, chooser(label));
    }
    col->addWidget(byRoom);
  }

  col->addWidget(new SectionHeader(QStringLiteral("Titre libre")));
  auto* field = new QLineEdit;
  field->setObjectName("titreLibre");
  field->setPlaceholderText(QStringLiteral("Ex: Façade Ouest…"));
  // A title typed is a new sketch until Enter makes it: the sheet dismissed, or its page or
  // the window going away, asks before it is dropped.
  auto* edits = new EditSession(content);
  edits->begin(true);
  // textEdited reports typing only, not text set by code. A field emptied again, or holding only
  // spaces, has nothing to lose, so the session goes back to unchanged.
  QObject::connect(field, &QLineEdit::textEdited, edits, [edits](const QString& text) {
    if (text.trimmed().isEmpty()) edits->revert();
    else edits->changed();
  });
  QObject::connect(field, &QLineEdit::returnPressed, content, [field, titre, close, edits] {
    const QString text = field->text().trimmed();
    // Enter on a blank field leaves the sheet open.
    if (text.isEmpty()) return;
    *titre = text;
    // Reverted before closing: the title has been taken, and a session still marked as changed
    // would ask about dropping it.
    edits->revert();
    close();
  });
  col->addWidget(field);
  col->addStretch(1);
  return content;
}

}  // namespace

CroquisListScreen::CroquisListScreen(ProviderScope& scope, const QString& missionId, const QString& diag,
                                     QWidget* parent)
    : PageScaffold(QStringLiteral("Plans & Croquis"), parent),
      scope_(scope),
      missionId_(missionId),
      diag_(diag.isEmpty() ? QStringLiteral("BASE") : diag) {
  // An empty diag has become BASE by now, so the subtitle, and the layer handed to the editor in
  // open(), can rely on a value.
  setObjectName("croquisListScreen");
  setSubtitle(diag_ == QLatin1String("BASE") ? QStringLiteral("Créez les plans de base de votre bien.")
                                             : QStringLiteral("Éléments spécifiques au diagnostic ") + diag_);
  scroll_ = new QScrollArea;
  scroll_->setObjectName("croquisScroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPushButton* add = floating_actions::pill(
      QStringLiteral("Nouveau Croquis"), "add", floating_actions::PillLook::Tonal);
  add->setObjectName("nouveauCroquis");
  connect(add, &QPushButton::clicked, this, &CroquisListScreen::create);
  setBody(floating_actions::over(scroll_, {add}));
  // Icons are rendered in the theme's colours when the content is built, so a new theme needs new
  // content.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &CroquisListScreen::build);
  // Comes last: load() ends in build(), which needs scroll_ to exist.
  load();
}

void CroquisListScreen::snack(const QString& text) { SnackBar::showMessage(this, text); }

// A failed read keeps what the members held: if the list fails, the old rows are shown again; if
// the mission fails, the new rows stay with the old property id.
void CroquisListScreen::load() {
  try {
    rows_ = CroquisRepository(*scope_.read(driftDbProvider)).list(missionId_);
    if (const auto mission = scope_.read(missionsRepositoryProvider)->byId(missionId_)) {
      const QList<MissionBien> biens = parseMissionBiens(mission->biens);
      // New sketches attach to the mission's first property. Without one, bienId_ keeps its value,
      // which is empty at first.
      if (!biens.isEmpty()) bienId_ = biens.first().bienId;
    }
  } catch (...) {
    snack(QStringLiteral("Erreur : ") + errorText(std::current_exception()));
  }
  // Outside the try, so that the page has content after a failure too.
  build();
}

void CroquisListScreen::build() {
  auto* content = new QWidget;
  content->setObjectName("croquisList");
  auto* col = new QVBoxLayout(content);
  // The deep bottom margin lets the last card scroll clear of the floating button.
  col->setContentsMargins(12, 12, 12, 96);
  col->setSpacing(10);

  auto* imports = new StackingRow;
  imports->setSpacing(10);
  auto* lidar = new QPushButton(MaterialIcons::icon("layers", 20, appTheme().scheme.primary),
                                QStringLiteral("Importer plan LiDAR"));
  lidar->setObjectName("importLidar");
  connect(lidar, &QPushButton::clicked, this, &CroquisListScreen::importLidar);
  auto* scan = new QPushButton(MaterialIcons::icon("view_in_ar", 20, appTheme().scheme.primary),
                               QStringLiteral("Scanner un niveau"));
  scan->setObjectName("scanNiveau");
  connect(scan, &QPushButton::clicked, this, &CroquisListScreen::scanNiveau);
  imports->addWidget(lidar, 1);
  imports->addWidget(scan, 1);
  col->addLayout(imports);

  if (rows_.empty()) {
    col->addWidget(new EmptyState("architecture", QStringLiteral("Aucun croquis"),
                                  QStringLiteral("Commencez par ajouter un plan de l'existant.")));
  } else {
    for (const SqlRow& row : rows_) col->addWidget(card(row));
  }
  col->addStretch(1);
  // The scroll area deletes the widget it held, so no pointer to a card or a button may be kept
  // across a build.
  scroll_->setWidget(content);
}

QWidget* CroquisListScreen::card(const SqlRow& row) {
  // Copied, because the click handlers outlive this call and rows_ is replaced by the next load().
  const QString id = row.value("id").toString();
  auto* card = new ClickableCard;
  card->setObjectName("croquis_" + id);
  card->setProperty("card", true);
  card->setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(16, 12, 8, 12);
  line->setSpacing(8);
  auto* icon = new QLabel;
  icon->setPixmap(MaterialIcons::pixmap("architecture", 28, appTheme().scheme.primary));
  line->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titre = new QLabel(row.value("titre").toString());
  titre->setObjectName("titre");
  titre->setProperty("textStyle", "titleSmall");
  titre->setWordWrap(true);
  // Shown in local time, so the day can differ from the stored one: 23:30 UTC on 31 May reads
  // 01/06 two hours east. A date that cannot be read shows a dash.
  const QDateTime created = timestamps::parseIso(row.value("created_at").toString());
  auto* date = new QLabel(QStringLiteral("Créé le ") +
                          (created.isValid() ? created.toLocalTime().toString("dd/MM/yyyy") : QStringLiteral("—")));
  date->setObjectName("date");
  date->setProperty("muted", true);
  texts->addWidget(titre);
  texts->addWidget(date);
  line->addLayout(texts, 1);
  auto* remove = new QToolButton;
  remove->setObjectName("supprimer");
  remove->setProperty("variant", "icon");
  remove->setToolTip(QStringLiteral("Supprimer"));
  remove->setIcon(MaterialIcons::icon("delete", 22, appTheme().semantic.danger));
  connect(remove, &QToolButton::clicked, this, [this, id] { confirmRemove(id); });
  line->addWidget(remove);
  auto* arrow = new QLabel;
  arrow->setPixmap(MaterialIcons::pixmap("chevron_right", 24, appTheme().scheme.onSurfaceVariant));
  line->addWidget(arrow);
  connect(card, &ClickableCard::clicked, this, [this, id] { open(id); });
  return card;
}

// diag_ travels in the address so that the editor opens in the layer this list was entered with.
// The callback reloads, as the editor may have changed what the cards show. Outside a router the
// tap does nothing.
void CroquisListScreen::open(const QString& croquisId) {
  Router* router = Router::of(this);
  if (!router) return;
  router->push(RouteTable::location({"missions", missionId_, "croquis", croquisId}, {{"diag", diag_}}), {}, this,
               [this](const QVariant&) { load(); });
}

void CroquisListScreen::confirmRemove(const QString& croquisId) {
  confirmAction(
      this, QStringLiteral("Supprimer le croquis ?"), QStringLiteral("Supprimer"),
      [self = QPointer<CroquisListScreen>(this), croquisId] {
        // The answer comes later, when the screen may already be gone.
        if (!self) return;
        try {
          CroquisRepository(*self->scope_.read(driftDbProvider)).remove(croquisId);
        } catch (...) {
          self->snack(QStringLiteral("Suppression impossible : ") + errorText(std::current_exception()));
        }
        // Runs after a failure too, so the list shows what is really stored.
        self->load();
      },
      QStringLiteral("Cette action supprimera le fond de plan et toutes les annotations associées."), true);
}

// Reads the rooms before opening anything, so a failed read leaves no half-filled sheet. The
// sketch itself is made only when the sheet reports that it has finished.
void CroquisListScreen::create() {
  std::vector<SqlRow> rooms;
  try {
    rooms = scope_.read(mesurageRepoProvider, missionId_)->pieces();
  } catch (...) {
    snack(QStringLiteral("Erreur : ") + errorText(std::current_exception()));
    return;
  }
  auto titre = std::make_shared<QString>();
  // The content needs a way to close the sheet before the sheet exists: the holder is captured
  // empty and filled right after open(). The inner QPointer turns null if the sheet is deleted
  // first.
  auto sheetHolder = std::make_shared<QPointer<BottomSheet>>();
  QWidget* content = createSheetContent(rooms, titre, [sheetHolder] {
    if (*sheetHolder) (*sheetHolder)->done(1);
  });
  BottomSheet* sheet = BottomSheet::open(this, content);
  *sheetHolder = sheet;
  sheet->setDraggableHeight(0.6, 0.25, 1.0);
  // The result code is ignored; a dismissed sheet is told by its empty titre.
  connect(sheet, &BottomSheet::finished, this, [this, titre](int) {
    if (!titre->isEmpty()) createTitled(*titre);
  });
}

void CroquisListScreen::createTitled(const QString& titre) {
  QString id;
  try {
    id = CroquisRepository(*scope_.read(driftDbProvider)).create(missionId_, bienId_, titre);
  } catch (...) {
    snack(QStringLiteral("Création impossible : ") + errorText(std::current_exception()));
    return;
  }
  // Loaded before opening, so that the new card is already in the list under the editor.
  load();
  open(id);
}

// Makes a sketch from one scan of a whole level. Leaving early at any step before
// createCroquisFromScans stores nothing.
void CroquisListScreen::scanNiveau() {
  RoomPlanService& service = Platform::roomPlan();
  if (!service.isSupported()) {
    snack(QStringLiteral("Votre appareil ne dispose pas de capteur LiDAR. Utilisez une autre méthode."));
    return;
  }
  QString id;
  try {
    const std::optional<QVariantMap> answer = service.startScan(QStringLiteral("Scan du niveau"));
    // No answer ends quietly, unlike a scan that came back without walls.
    if (!answer) return;
    const Json scan = jsonFromVariant(*answer);
    const auto murs = scan.find("murs");
    // The order matters: the iterator is checked before it is read, and the type before empty() is
    // trusted to speak of an array.
    if (murs == scan.end() || !murs->is_array() || murs->empty()) {
      snack(QStringLiteral("Scan vide — aucun mur détecté dans le scan. Réessayez en balayant lentement."));
      return;
    }
    const auto usdz = scan.find("usdz_uri");
    // A missing key and a null both give an empty address.
    const QString usdzUri = usdz == scan.end() || usdz->is_null() ? QString() : json::textForm(*usdz);
    id = createCroquisFromScans(*scope_.read(driftDbProvider), missionId_, bienId_,
                                QStringLiteral("Niveau (scan LiDAR)"), {{QString(), scan}}, false, usdzUri);
  } catch (...) {
    snack(failureText(std::current_exception()));
    return;
  }
  load();
  open(id);
}

void CroquisListScreen::importLidar() {
  try {
    // Gathers the rooms already scanned in the measuring part; nothing is stored when there are
    // none.
    const QList<CroquisScan> scans = lidarScansOf(*scope_.read(mesurageRepoProvider, missionId_));
    if (scans.isEmpty()) {
      snack(QStringLiteral("Aucune pièce scannée au LiDAR — scannez d'abord des pièces depuis le Mesurage."));
      return;
    }
    // The new id is not used: unlike scanNiveau, the import stays on the list and reports how many
    // rooms went in.
    createCroquisFromScans(*scope_.read(driftDbProvider), missionId_, bienId_,
                           QStringLiteral("Plan LiDAR (%1 pièces)").arg(scans.size()), scans, true);
    load();
    snack(QStringLiteral("%1 pièce(s) importée(s) dans le croquis.").arg(scans.size()));
  } catch (...) {
    snack(QStringLiteral("Import impossible : ") + failureText(std::current_exception()));
  }
}
