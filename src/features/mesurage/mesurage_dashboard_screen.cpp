#include "features/mesurage/mesurage_dashboard_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "data/db/sql_json.h"
#include "features/mesurage/mesurage_repository.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/biens/biens_repository.h"
#include "features/mesurage/mesurage_diagnostics.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/piece_form_sheet.h"
#include "features/mesurage/piece_multi_add_sheet.h"
#include "features/mesurage/pieces_corbeille_sheet.h"
#include "features/mesurage/surfaces_card.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "features/voice/voice_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/floating_actions.h"
#include "shared/form_fields.h"
#include "shared/impression_button.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

enum class Statut { NonVisitee, Mesuree, AMesurer };

Statut statutOf(const SqlRow& room) {
  switch (MesurageRepository::etatPiece(rowToJson(room))) {
    case MesurageRepository::EtatPiece::nonVisitee:
      return Statut::NonVisitee;
    case MesurageRepository::EtatPiece::mesuree:
      return Statut::Mesuree;
    case MesurageRepository::EtatPiece::aMesurer:
      break;
  }
  return Statut::AMesurer;
}

QColor statutColor(Statut s) {
  const AppTheme& t = appTheme();
  switch (s) {
    case Statut::NonVisitee:
      return t.semantic.danger;
    case Statut::Mesuree:
      return t.semantic.success;
    case Statut::AMesurer:
      break;
  }
  return t.isDark() ? QColor("#FBBF24") : QColor("#D97706");
}

// The room's own description, else the first three filled materials of its description.
std::optional<QString> summaryOf(const SqlRow& room) {
  const QString description = room.value("description").toString();
  if (!description.isEmpty()) return description;
  const Json d = json::tryParse(room.value("descriptif_json").toString());
  if (d.is_discarded() || !d.is_object()) return std::nullopt;
  QStringList parts;
  for (const char* key : {"sol", "mur", "plafond", "plinthes", "portes", "fenetres"}) {
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) continue;
    const QString value = json::textForm(*it);
    if (!value.isEmpty() && parts.size() < 3) parts << value;
  }
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QStringLiteral(" · "));
}

// Turns the wheel into sideways scrolling for a one-row strip that shows no scroll bar.
class SidewaysWheel : public QObject {
 public:
  explicit SidewaysWheel(QScrollArea* area) : QObject(area), area_(area) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
    QScrollBar* bar = area_->horizontalScrollBar();
    bar->setValue(bar->value() - delta / 2);
    return true;
  }

 private:
  QScrollArea* area_;
};

}  // namespace

MesurageDashboardScreen::MesurageDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("mesurageDashboardScreen");
  addPageAction(new ImpressionButton(missionId_));
  transcript_ = addAction("history_edu", QStringLiteral("Dernière dictée envoyée à l'IA"));
  transcript_->setObjectName("derniereDictee");
  dictation_ = addAction("mic", QStringLiteral("Dictée vocale (IA)"));
  dictation_->setObjectName("dicteeVocale");
  addPageAction(dictation_);

  auto transcript = scope_.read(lastVoiceTranscriptProvider);
  connect(transcript.get(), &TextNotifier::changed, this, &MesurageDashboardScreen::rebuild);
  connect(transcript_, &QToolButton::clicked, this, [this, transcript] {
    showInfoDialog(this, QStringLiteral("Dernière dictée envoyée à l'IA"), transcript->value(),
                   QStringLiteral("Fermer"));
  });
  connect(dictation_, &QToolButton::clicked, this,
          [this] { push("/missions/" + missionId_ + "/mesurage/dictee"); });
  loadMission();
}

void MesurageDashboardScreen::loadMission() {
  readMission();
  rebuild();
}

void MesurageDashboardScreen::readMission() {
  missionBehind_ = false;
  mission_.reset();
  bien_.reset();
  try {
    mission_ = scope_.read(missionsRepositoryProvider)->byId(missionId_);
    if (mission_) {
      const QList<MissionBien> biens = parseMissionBiens(mission_->biens);
      if (!biens.isEmpty()) bien_ = scope_.read(biensRepositoryProvider)->byId(biens.first().bienId);
    }
  } catch (const std::exception&) {
    // The dashboard works without them: "Terrain" and no diagnostic.
  }
}

void MesurageDashboardScreen::push(const QString& location) {
  // What the screens above write reaches this page by the dossier's own change events.
  if (Router* router = Router::of(this)) router->push(location);
}

bool MesurageDashboardScreen::concerns(const TableChanges& changes) const {
  return changes.touches(QStringLiteral("pieces_mesures"));
}

bool MesurageDashboardScreen::concernsMain(const TableChanges& changes) const {
  if (changes.mayTouch(QStringLiteral("missions"), missionId_) ||
      (bien_ && changes.mayTouch(QStringLiteral("biens"), bien_->id)))
    missionBehind_ = true;
  return missionBehind_;
}

void MesurageDashboardScreen::build() {
  if (missionBehind_) readMission();
  transcript_->hide();
  auto repo = scope_.read(mesurageRepoProvider, missionId_);
  // One read of the rooms: the totals are counted from the rows shown.
  MesurageRepository::Listing listing = repo->listing();
  std::vector<SqlRow>& rooms = listing.pieces;
  const SurfaceTotaux totaux = MesurageRepository::totauxOf(rooms);
  std::stable_sort(rooms.begin(), rooms.end(), [](const SqlRow& a, const SqlRow& b) {
    return a.value("niveau").toString() < b.value("niveau").toString();
  });
  const size_t trash = listing.deleted;
  setTitle(bien_ ? bien_->typeBien + QStringLiteral(" - ") + bien_->adresseRue : QStringLiteral("Terrain"));
  setSubtitle(QStringLiteral("%1 pièce(s) relevée(s)").arg(rooms.size()));

  const AppTheme& theme = appTheme();
  const QString themeKey = theme.scheme.primary.name() + theme.cardColor.name() + theme.semantic.success.name();
  const bool fresh = !scroll_ || !content_ || scroll_->widget() != content_ || themeKey != themeShown_;
  if (fresh) {
    themeShown_ = themeKey;
    makeContent();
  }
  if (diagnostics() != stripShows_) replaceInContent(strip_, diagnosticStrip());
  const QString totals = QStringLiteral("%1 %2 %3 %4").arg(totaux.habitable).arg(totaux.carrez).arg(totaux.reference).arg(totaux.sol);
  if (totals != totalsShow_) {
    totalsShow_ = totals;
    // The card is made once; other totals show in its labels.
    if (auto* card = qobject_cast<QFrame*>(totals_.data()); card && card->objectName() == QLatin1String("totaux"))
      showSurfaces(card, totaux, {}, "total");
    else
      replaceInContent(totals_, totalsCard(totaux));
  }
  showTrash(trash);
  showRooms(rooms);
  // A new content is shown once whole: widgets added to a shown one are laid out one by one.
  if (fresh) {
    const int kept = scroll_->verticalScrollBar()->value();
    scroll_->setWidget(content_);
    // It gets its height over the next layout passes.
    QTimer::singleShot(0, scroll_, [bar = QPointer<QScrollBar>(scroll_->verticalScrollBar()), kept] {
      if (bar) bar->setValue(kept);
    });
  }
  transcript_->setVisible(!scope_.read(lastVoiceTranscriptProvider)->value().isNull());
}

QStringList MesurageDashboardScreen::diagnostics() const {
  if (!mission_) return {};
  const QList<MissionBien> biens = parseMissionBiens(mission_->biens);
  return biens.isEmpty() ? QStringList() : biens.first().diagnostics;
}

void MesurageDashboardScreen::makeContent() {
  if (!scroll_) {
    // The page keeps its scroll area and floating button.
    scroll_ = new QScrollArea;
    scroll_->setObjectName("mesurageScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    newPiece_ = floating_actions::pill(
        QStringLiteral("Nouvelle pièce"), "add", [](const AppTheme& t) { return t.scheme.primaryContainer; },
        [](const AppTheme& t) { return t.scheme.onPrimaryContainer; });
    newPiece_->setObjectName("nouvellePiece");
    connect(newPiece_, &QPushButton::clicked, this, [this] { showPieceMultiAddSheet(this, scope_, missionId_); });
    setBody(floating_actions::over(scroll_, {newPiece_}));
  }
  totalsShow_.clear();
  delete corbeille_;
  // One left unshown by a build that failed.
  if (content_ && content_ != scroll_->widget()) delete content_;
  // Made where it is shown: one laid out before it is moved is styled again, widget by widget.
  content_ = new QWidget(scroll_->viewport());
  content_->setObjectName("mesurageContent");
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(16, 12, 16, 96);
  col->setSpacing(12);
  strip_ = diagnosticStrip();
  col->addWidget(strip_);
  totals_ = new QWidget;
  col->addWidget(totals_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  const QList<std::pair<QString, QString>> links{{QStringLiteral("Descriptif"), "termites/descriptif"},
                                                 {QStringLiteral("Croquis"), "croquis"},
                                                 {QStringLiteral("Métré"), "metre-laser"}};
  for (const auto& [label, path] : links) {
    auto* b = new QPushButton(label);
    b->setObjectName("link_" + path);
    connect(b, &QPushButton::clicked, this, [this, path = path] { push("/missions/" + missionId_ + "/" + path); });
    buttons->addWidget(b, 1);
  }
  col->addLayout(buttons);
  listHeader_ = new SectionHeader(QStringLiteral("Liste des pièces"));
  col->addWidget(listHeader_);
  rooms_ = KeyedWidgets::inColumn(col, "listePieces", 12);
  col->addStretch(1);
}

void MesurageDashboardScreen::replaceInContent(QPointer<QWidget>& old, QWidget* fresh) {
  if (old) delete content_->layout()->replaceWidget(old, fresh);
  delete old;
  old = fresh;
}

void MesurageDashboardScreen::showTrash(size_t count) {
  if (count == 0) {
    delete corbeille_;
    return;
  }
  if (!corbeille_) {
    corbeille_ = new QPushButton;
    corbeille_->setObjectName("corbeille");
    corbeille_->setProperty("variant", "text");
    corbeille_->setStyleSheet(QStringLiteral("color: %1;").arg(semanticColors().danger.name()));
    connect(corbeille_, &QPushButton::clicked, this, [this] { showPiecesCorbeilleSheet(this, scope_, missionId_); });
    listHeader_->addTrailing(corbeille_);
  }
  corbeille_->setText(QStringLiteral("Corbeille (%1)").arg(count));
}

void MesurageDashboardScreen::showRooms(const std::vector<SqlRow>& rooms) {
  if (rooms.empty())
    rooms_->place("vide", {}, [] {
      return new EmptyState("straighten", QStringLiteral("Aucune pièce n'a été mesurée."),
                            QStringLiteral("Appuyez sur + pour créer la première pièce."));
    });
  for (size_t i = 0; i < rooms.size(); ++i) {
    const QString niveau = rooms[i].value("niveau").toString();
    if (i == 0 || niveau != rooms[i - 1].value("niveau").toString())
      rooms_->place("niveau:" + niveau, {}, [&] { return levelHeader(niveau); });
    // A card whose stored columns are unchanged is kept.
    rooms_->place("piece:" + rooms[i].value("id").toString(), KeyedWidgets::shownOf(rooms[i].toMap()),
                  [&] { return pieceCard(rooms[i]); });
  }
  rooms_->finish();
}

QWidget* MesurageDashboardScreen::levelHeader(const QString& niveau) {
  auto* levelRow = new QWidget(rooms_->holder());
  levelRow->setObjectName("levelHeader");
  auto* line = new QHBoxLayout(levelRow);
  line->setContentsMargins(2, 6, 0, 0);
  line->setSpacing(6);
  auto* icon = new QLabel;
  icon->setPixmap(MaterialIcons::pixmap("layers", 18, appTheme().scheme.primary));
  line->addWidget(icon);
  auto* text = new QLabel(niveau.isEmpty() ? QStringLiteral("Non défini") : niveau);
  text->setObjectName("levelName");
  text->setStyleSheet(QStringLiteral("font-weight: 700;"));
  line->addWidget(text, 1);
  return levelRow;
}

QWidget* MesurageDashboardScreen::diagnosticStrip() {
  const QStringList diagnostics = this->diagnostics();
  stripShows_ = diagnostics;
  // Made where it is shown, its chips are styled once.
  auto* strip = new QScrollArea(content_);
  strip->setObjectName("diagnosticStrip");
  strip->setFixedHeight(40);
  strip->setFrameShape(QFrame::NoFrame);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->viewport()->installEventFilter(new SidewaysWheel(strip));
  strip->setWidgetResizable(true);
  auto* row = new QWidget(strip->viewport());
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  for (const QString& key : diagnostics) {
    auto* chip = new Chip(Chip::Kind::Action, key, row);
    chip->setObjectName("diagnostic");
    if (mesurage_diagnostics::isMeasurement(key)) {
      chip->setHighlighted(true);
      chip->setIconName("straighten");
    } else {
      const DiagnosticEntry* entry = mesurage_diagnostics::find(key);
      chip->setIconName(entry ? entry->icon : QStringLiteral("assignment"));
      if (entry) chip->setColor(entry->color);
    }
    connect(chip, &Chip::clicked, this, [this, key] { openDiagnostic(key); });
    line->addWidget(chip);
  }
  const bool available = std::any_of(mesurage_diagnostics::catalogue().begin(),
                                     mesurage_diagnostics::catalogue().end(),
                                     [&](const DiagnosticEntry& e) { return !diagnostics.contains(e.key); });
  if (available) {
    auto* add = new Chip(Chip::Kind::Action, QStringLiteral("Ajouter"), row);
    add->setObjectName("ajouterDiagnostic");
    add->setIconName("add");
    connect(add, &Chip::clicked, this, &MesurageDashboardScreen::openAddDiagnosticSheet);
    line->addWidget(add);
  }
  line->addStretch(1);
  strip->setWidget(row);
  return strip;
}

QWidget* MesurageDashboardScreen::totalsCard(const SurfaceTotaux& totaux) {
  QFrame* card = surfacesCard(totaux, {}, "total");
  card->setObjectName("totaux");
  return card;
}

QWidget* MesurageDashboardScreen::pieceCard(const SqlRow& room) {
  const AppTheme& theme = appTheme();
  const QString id = room.value("id").toString();
  const QString nom = room.value("nom").toString();
  const Statut statut = statutOf(room);
  const QColor color = statutColor(statut);

  auto* card = new QFrame(rooms_->holder());
  survey_widgets::styleAccentCard(card, "pieceCard", color, 4);
  card->setProperty("pieceId", id);
  auto* outer = new QHBoxLayout(card);
  outer->setContentsMargins(0, 0, 8, 0);
  outer->setSpacing(0);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(14, 10, 12, 10);
  body->setSpacing(6);
  outer->addLayout(body, 1);

  auto* first = new QHBoxLayout;
  QLabel* title = form_fields::text(nom, "titleSmall");
  title->setObjectName("pieceNom");
  first->addWidget(title, 1);
  if (statut == Statut::Mesuree) {
    auto* surface = new QLabel(text_format::french(room.value("surface_nette").toDouble(), 2) + QStringLiteral(" m²"));
    surface->setObjectName("pieceSurface");
    surface->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(color.name()));
    first->addWidget(surface);
  }
  body->addLayout(first);

  auto* badges = new QHBoxLayout;
  badges->setSpacing(6);
  if (statut == Statut::Mesuree) {
    const QList<std::pair<const char*, QString>> flags{
        {"inclure_habitable", "H"}, {"inclure_carrez", "C"}, {"inclure_reference", "R"}, {"inclure_au_sol", "S"}};
    for (const auto& [column, letter] : flags)
      if (room.value(column).toLongLong() == 1)
        badges->addWidget(new StatusBadge(letter, [](const AppTheme& t) { return t.semantic.info; }));
    // Counted in the Carrez surface under a ceiling lower than 1.80 m: the user decides.
    if (MesurageRepository::sousHauteurCarrez(rowToJson(room))) {
      auto* low = new StatusBadge(QStringLiteral("HSP < 1,80 m"), [](const AppTheme& t) { return t.semantic.onWarningContainer; });
      low->setObjectName("sousHauteurCarrez");
      badges->addWidget(low);
    }
  } else if (statut == Statut::NonVisitee) {
    const QString motif = room.value("motif_non_visite").toString();
    badges->addWidget(new StatusBadge(
        motif.isEmpty() ? QStringLiteral("Non visité") : QStringLiteral("Non visité : ") + motif,
        [](const AppTheme& t) { return t.semantic.danger; }));
  } else {
    badges->addWidget(new StatusBadge(QStringLiteral("À mesurer"), color));
  }
  badges->addStretch(1);
  body->addLayout(badges);

  if (const auto summary = summaryOf(room)) {
    auto* line = new QLabel;
    line->setObjectName("pieceResume");
    line->setProperty("textStyle", "bodySmall");
    line->setText(line->fontMetrics().elidedText(*summary, Qt::ElideRight, 520));
    line->setToolTip(*summary);
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->addWidget(line);
  }

  auto* actions = new QHBoxLayout;
  actions->setSpacing(0);
  QToolButton* mesurer = survey_widgets::iconButton("straighten", QStringLiteral("Mesurer"), theme.scheme.primary);
  mesurer->setObjectName("mesurer");
  const bool descrit = !room.value("descriptif_json").toString().isEmpty();
  QToolButton* descriptif = survey_widgets::iconButton(
      "texture", QStringLiteral("Descriptif matériaux"), descrit ? theme.semantic.success : theme.scheme.onSurfaceVariant);
  descriptif->setObjectName("descriptif");
  QToolButton* modifier = survey_widgets::iconButton("edit", QStringLiteral("Modifier"), theme.scheme.onSurfaceVariant);
  modifier->setObjectName("modifier");
  QToolButton* supprimer = survey_widgets::iconButton("delete_outline", QStringLiteral("Supprimer"), theme.semantic.danger);
  supprimer->setObjectName("supprimer");
  for (QToolButton* b : {mesurer, descriptif, modifier, supprimer}) actions->addWidget(b);
  outer->addLayout(actions);

  const QString base = "/missions/" + missionId_ + "/mesurage/piece/" + id;
  connect(mesurer, &QToolButton::clicked, this, [this, base, statut] {
    if (statut == Statut::NonVisitee) {
      SnackBar::showMessage(
          this, QStringLiteral("Pièce non visitée — modifiez-la ✏️ pour changer son statut afin de la mesurer."));
      return;
    }
    push(base);
  });
  connect(descriptif, &QToolButton::clicked, this, [this, base] { push(base + "/descriptif"); });
  connect(modifier, &QToolButton::clicked, this, [this, id] { showPieceFormSheet(this, scope_, missionId_, id); });
  connect(supprimer, &QToolButton::clicked, this, [this, id, nom] { removePiece(id, nom); });
  return card;
}

void MesurageDashboardScreen::removePiece(const QString& pieceId, const QString& nom) {
  QPointer<MesurageDashboardScreen> self(this);
  confirmAction(
      this, QStringLiteral("Supprimer cette pièce ?"), QStringLiteral("Supprimer"),
      [self, pieceId] {
        if (self && self->write([&] { self->scope_.read(mesurageRepoProvider, self->missionId_)->remove(pieceId); }))
          self->bump();
      },
      QStringLiteral("« %1 » sera déplacée dans la corbeille.").arg(nom), true);
}

void MesurageDashboardScreen::openDiagnostic(const QString& key) {
  const auto opening = mesurage_diagnostics::open(missionId_, key);
  if (!opening.location.isEmpty()) push(opening.location);
  else SnackBar::showMessage(this, opening.message);
}

void MesurageDashboardScreen::openAddDiagnosticSheet() {
  const QStringList diagnostics = this->diagnostics();
  auto* content = new QWidget;
  content->setObjectName("ajouterDiagnosticSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(12, 8, 12, 16);
  col->setSpacing(2);
  auto* title = new QLabel(QStringLiteral("Ajouter un diagnostic"));
  title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; padding: 4px 8px 8px 8px;"));
  col->addWidget(title);
  BottomSheet* sheet = BottomSheet::open(this, content);
  for (const DiagnosticEntry& entry : mesurage_diagnostics::catalogue()) {
    if (diagnostics.contains(entry.key)) continue;
    QPushButton* row = BottomSheet::listRow(entry.icon, entry.label);
    row->setObjectName("diagnosticTile");
    row->setIcon(MaterialIcons::icon(entry.icon, 22, entry.color));
    connect(row, &QPushButton::clicked, sheet, [this, sheet, key = entry.key] {
      sheet->done(0);
      addDiagnostic(key);
    });
    col->addWidget(row);
  }
}

void MesurageDashboardScreen::addDiagnostic(const QString& key) {
  // The list as stored now: another screen may have changed it since it was read.
  readMission();
  if (!mission_) return;
  QList<MissionBien> biens = parseMissionBiens(mission_->biens);
  if (biens.isEmpty()) return;
  biens.first().diagnostics << key;
  if (write([&] { scope_.read(missionsRepositoryProvider)->setBiens(missionId_, biens); })) loadMission();
}
