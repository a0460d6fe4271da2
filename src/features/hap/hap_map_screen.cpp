/*
 * Places the located cores of a mission on a tile map and adds new ones by a long press.
 * showMarkers() turns the stored JSON list into markers and into located_, which the framing
 * button and the first view use. A press opens a dialog for the reference, then an address lookup
 * completes the core, and storeCarotte() appends it to a list read again at that moment. The page
 * and its map are made once and kept through later builds, so the view stays where the user left
 * it. Replies that arrive later check that the screen still exists.
 */
#include "features/hap/hap_map_screen.h"

#include "data/db/sqlite_db.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/provider_scope.h"
#include "features/hap/hap_carottes.h"
#include "features/hap/hap_providers.h"
#include "features/shared/survey_widgets.h"
#include "platform/location_service.h"
#include "platform/platform.h"
#include "services/map_tiles.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/tile_map_widget.h"

namespace {

const AppStyleRules mapRules([](const AppTheme& theme) {
  // cssColor() is used here because QColor::name() would drop the 90 % opacity.
  QColor box = theme.scaffoldBackground;
  box.setAlphaF(0.9);
  return QString("QLabel#carteHint { background: %1; color: %2; border-radius: 16px; padding: 6px 14px;"
                 " font-size: 12pt; }\n"
                 "QLineEdit#rechercheAdresse, QLineEdit#rechercheAdresse:focus { border-radius: 12px; padding: 4px 8px; }\n"
                 "QPushButton#resultatAdresse { text-align: left; }\n")
      .arg(cssColor(box), cssColor(theme.scheme.onSurface));
});

// The hint at the bottom of the map follows its size.
class BottomHint : public QLabel {
 public:
  // The map is the parent and owns the hint. Mouse events pass through it, so a long press on the
  // hint still reaches the map, and the event filter tells it when the map changes size.
  explicit BottomHint(QWidget* map) : QLabel(QStringLiteral("Appui long sur la carte pour placer une carotte"), map) {
    setObjectName("carteHint");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    map->installEventFilter(this);
    fit();
  }
  // Its size in its look (the application's sheet) and its place.
  void fit() {
    // Font and padding come from the style sheet, so they must be applied before the size is
    // measured.
    ensurePolished();
    adjustSize();
    place();
  }
  void place() {
    QWidget* map = parentWidget();
    // In a narrow window the hint wraps inside the map instead of running past its sides.
    setWordWrap(false);
    QSize size = sizeHint();
    if (const int room = std::max(0, map->width() - 24); size.width() > room) {
      setWordWrap(true);
      size = QSize(room, heightForWidth(room));
    }
    resize(size);
    move((map->width() - width()) / 2, map->height() - height() - 12);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event is only observed: it still goes on to the map.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
  }
};

}  // namespace

// showMarkers() takes the rank modulo 10, so the list must keep ten entries or that number must
// change with it.
const QList<QColor>& HapMapScreen::markerColors() {
  static const QList<QColor> colors{QColor("#E53935"), QColor("#1E88E5"), QColor("#43A047"), QColor("#FB8C00"),
                                    QColor("#8E24AA"), QColor("#00ACC1"), QColor("#F4511E"), QColor("#3949AB"),
                                    QColor("#7CB342"), QColor("#D81B60")};
  return colors;
}

// A store passed in stays with the caller; the one made here by default belongs to the screen. The
// three buttons are created before rebuild() because build() sets their icons.
HapMapScreen::HapMapScreen(ProviderScope& scope, const QString& missionId, QWidget* parent, TileStore* tiles)
    : DossierPage(scope, missionId, parent), tiles_(tiles ? tiles : new TileStore(TileStore::defaultCacheDir(), nullptr, this)) {
  setObjectName("hapMapScreen");
  const QColor icon = appTheme().scheme.onSurface;
  layerToggle_ = survey_widgets::iconButton("satellite", "Satellite", icon, 24);
  layerToggle_->setObjectName("coucheCarte");
  connect(layerToggle_, &QToolButton::clicked, this, &HapMapScreen::toggleLayer);
  recadrer_ = survey_widgets::iconButton("fit_screen", "Recadrer sur les carottes", icon, 24);
  recadrer_->setObjectName("recadrer");
  connect(recadrer_, &QToolButton::clicked, this, &HapMapScreen::recadrer);
  gps_ = survey_widgets::iconButton("my_location", "Ma position", icon, 24);
  gps_->setObjectName("maPosition");
  connect(gps_, &QToolButton::clicked, this, &HapMapScreen::goToGps);
  addPageAction(layerToggle_);
  addPageAction(recadrer_);
  addPageAction(gps_);
  rebuild();
}

void HapMapScreen::createBody() {
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* top = new QWidget;
  auto* topCol = new QVBoxLayout(top);
  topCol->setContentsMargins(12, 12, 12, 8);
  topCol->setSpacing(4);
  search_ = form_fields::searchField(QStringLiteral("Rechercher une adresse…"));
  search_->setObjectName("rechercheAdresse");
  clear_ = search_->addAction(MaterialIcons::icon("close", 20, appTheme().scheme.onSurfaceVariant),
                              QLineEdit::TrailingPosition);
  clear_->setObjectName("effacerRecherche");
  clear_->setToolTip(QStringLiteral("Effacer"));
  clear_->setVisible(false);
  // textChanged also covers text changed by code, so the cross disappears when a chosen result
  // empties the field.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { clear_->setVisible(!t.isEmpty()); });
  connect(clear_, &QAction::triggered, this, [this] {
    search_->clear();
    showResults({});
  });
  // The address is looked up on Return only, not at each letter.
  connect(search_, &QLineEdit::returnPressed, this, [this] { searchAddress(search_->text()); });
  topCol->addWidget(search_);
  auto* results = new QWidget;
  results->setObjectName("resultatsAdresse");
  resultsList_ = new QVBoxLayout(results);
  resultsList_->setContentsMargins(0, 0, 0, 0);
  resultsList_->setSpacing(0);
  topCol->addWidget(results);
  col->addWidget(top);

  map_ = new TileMapWidget(tiles_);
  map_->setLayer(map_tiles::plan());
  map_->setObjectName("carte");
  connect(map_, &TileMapWidget::longPressed, this, &HapMapScreen::addCarotteAt);
  // No pointer is kept: the map owns the hint, and build() finds it again by its object name.
  new BottomHint(map_);
  col->addWidget(map_, 1);
  page_ = page;
  setBody(page);
}

void HapMapScreen::build() {
  setTitle("Carte des carottes");
  const QVariantMap row = scope_.read(hapRepoProvider, missionId_)->diag();
  const bool first = !page_;
  if (first) createBody();
  // Forces the markers to be made again even if the cores are the same, since their colours come
  // from the theme.
  carottesShown_.reset();
  showMarkers(row);
  // The view is set on the first build only: on the first located core if there is one, otherwise
  // on a fixed starting point. Doing it each time would pull the map away from where the user
  // moved it.
  if (first) {
    if (located_.isEmpty())
      map_->moveTo({46.5, 2.5}, 6);
    else
      map_->moveTo(located_.first(), 17);
  }
  const QColor icon = appTheme().scheme.onSurface;
  layerToggle_->setIcon(MaterialIcons::icon(satellite_ ? "map" : "satellite", 24, icon));
  recadrer_->setIcon(MaterialIcons::icon("fit_screen", 24, icon));
  gps_->setIcon(MaterialIcons::icon("my_location", 24, icon));
  // A rebuild may come with another look, so the hint is measured again.
  if (auto* hint = static_cast<BottomHint*>(map_->findChild<QLabel*>("carteHint"))) hint->fit();
}

bool HapMapScreen::patch(const TableChanges&) {
  if (!page_) return false;
  showMarkers(scope_.read(hapRepoProvider, missionId_)->diag());
  return true;
}

void HapMapScreen::showMarkers(const QVariantMap& row) {
  const QVariant stored = row.value(QStringLiteral("carottes_json"));
  // Unchanged text means unchanged markers, so the list is not parsed again.
  if (carottesShown_ == stored) return;
  carottesShown_ = stored;
  // Markers: done cores in the success colour, the others by their rank among the located.
  const AppTheme& theme = appTheme();
  QList<MapMarker> markers;
  located_.clear();
  for (const Json& c : HapRepository::carottesOf(row)) {
    if (!hap::isLocated(c)) continue;
    // located_ does not hold this core yet, so its size is the core's rank from 0: the eleventh
    // located core gets the first colour again. Done cores count in the rank, while cores without
    // a position do not.
    const QColor color = hap::isDone(c) ? theme.semantic.success : markerColors()[located_.size() % 10];
    const GeoPoint at{hap::number(c, "lat"), hap::number(c, "lng")};
    markers << MapMarker{at, hap::text(c, "reference"), color};
    located_ << at;
  }
  map_->setMarkers(markers);
  recadrer_->setEnabled(!located_.isEmpty());
}

// Replaces the whole list of tiles; an empty list simply clears it.
void HapMapScreen::showResults(const QList<AddressSuggestion>& results) {
  results_ = results;
  if (!page_) return;
  form_fields::clear(resultsList_);
  const AppTheme& theme = appTheme();
  for (const AddressSuggestion& r : results) {
    auto* tile = new QPushButton(MaterialIcons::icon("place", 20, theme.scheme.primary), r.label);
    tile->setObjectName("resultatAdresse");
    tile->setProperty("variant", "text");
    connect(tile, &QPushButton::clicked, this, [this, r] {
      map_->moveTo({r.lat, r.lng}, 17);
      search_->clear();
      // The tile goes with the list: not while its own click runs.
      QMetaObject::invokeMethod(this, [this] { showResults({}); }, Qt::QueuedConnection);
    });
    resultsList_->addWidget(tile);
  }
}

void HapMapScreen::searchAddress(const QString& query) {
  // Fewer than three characters, spaces at the ends aside, clear the results instead of starting a
  // search: " ab " counts as 2.
  if (query.trimmed().size() < 3) return showResults({});
  QPointer<HapMapScreen> self(this);
  AddressClient().search(query, 5, this, [self](std::optional<QList<AddressSuggestion>> found) {
    // No answer leaves the earlier results in place, whereas an answer with no address clears
    // them.
    if (self && found) self->showResults(*found);
  });
}

void HapMapScreen::addCarotteAt(const GeoPoint& point) {
  QList<Json> carottes;
  if (!read([&] { carottes = scope_.read(hapRepoProvider, missionId_)->carottes(); })) return;
  const int count = int(carottes.size());
  QDialog* dialog = dialogFrame(this, QStringLiteral("Nouvelle carotte"), "nouvelleCarotteDialog");
  // The proposed number is the count plus one on at least two digits: four cores give "Carotte
  // 05", ninety-nine give "Carotte 100".
  auto* reference = new QLineEdit("Carotte " + QString::number(count + 1).rightJustified(2, '0'));
  reference->setObjectName("referenceNouvelleCarotte");
  dialog->layout()->addWidget(form_fields::labelled(QStringLiteral("Référence"), reference));
  addDialogButtons(dialog, QStringLiteral("Ajouter"), "filled");
  // The core is made by "Ajouter" only: a reference typed is asked about before any way
  // out drops it.
  auto* edits = new EditSession(dialog);
  edits->begin(true);
  connect(reference, &QLineEdit::textEdited, edits, &EditSession::changed);
  QPointer<HapMapScreen> self(this);
  connect(dialog, &QDialog::accepted, this, [self, reference, count, point, edits] {
    // Told before anything else that the text is dealt with, so the session no longer holds it as
    // unsaved.
    edits->stored();
    const QString text = reference->text().trimmed();
    // A reference made of spaces only adds no core.
    if (!self || text.isEmpty()) return;
    Json carotte = HapRepository::newCarotte(count, point.lat, point.lng, text);
    // The address is a help: without an answer the core keeps empty address fields.
    AddressClient().reverse(point.lat, point.lng, self, [self, carotte](std::optional<ReverseAddress> found) mutable {
      if (!self) return;
      if (found) {
        carotte["adresse"] = json::str(found->adresse);
        carotte["cp"] = json::str(found->cp);
        carotte["commune"] = json::str(found->commune);
      }
      self->storeCarotte(carotte);
    });
  });
  dialog->open();
  reference->selectAll();
  reference->setFocus();
}

void HapMapScreen::storeCarotte(Json carotte) {
  std::shared_ptr<HapRepository> repo;
  if (!read([&] { repo = scope_.read(hapRepoProvider, missionId_); })) return;
  const QPointer<HapMapScreen> self(this);
  // Read again: the list may have changed while the address was looked up. Refused, the core
  // typed waits and is tried again, never added twice.
  save("carotte/" + hap::text(carotte, "id"), [repo, carotte] {
    QList<Json> list = repo->carottes();
    for (const Json& c : list)
      if (hap::text(c, "id") == hap::text(carotte, "id")) return std::optional<QString>();
    list.append(carotte);
    return repo->saveCarottes(list);
  }, [self] {
    if (!self) return;
    // If there is no page to update in place, bump() is used instead of telling only the other
    // screens.
    if (self->patch(TableChanges{})) self->bumpOthers();
    else self->bump();
  });
}

void HapMapScreen::goToGps() {
  QPointer<HapMapScreen> self(this);
  Platform::location().readPosition(kPositionTimeoutMs, this, [self](const PositionReading& reading) {
    if (!self) return;
    // A refusal is tested before the missing position, so the user reads that permission is
    // lacking and not a general GPS error.
    if (reading.failure == PositionReading::Failure::AccessDenied)
      return void(SnackBar::showMessage(self, QStringLiteral("Autorisation de localisation refusée")));
    if (!reading.position) return void(SnackBar::showMessage(self, "GPS : " + reading.error));
    if (self->page_) self->map_->moveTo(*reading.position, 18);
  });
}

void HapMapScreen::toggleLayer() {
  // Without a map the flag must not move, otherwise it would no longer match the layer shown; the
  // map starts on the plan and satellite_ follows from there.
  if (!page_) return;
  satellite_ = !satellite_;
  map_->setLayer(satellite_ ? map_tiles::satellite() : map_tiles::plan());
  // The button names the layer a click leads to, not the one displayed: on satellite it offers
  // "Plan" with the map icon. build() picks the icon by the same rule.
  layerToggle_->setToolTip(satellite_ ? QStringLiteral("Plan") : QStringLiteral("Satellite"));
  layerToggle_->setAccessibleName(layerToggle_->toolTip());
  layerToggle_->setIcon(MaterialIcons::icon(satellite_ ? "map" : "satellite", 24, appTheme().scheme.onSurface));
}

void HapMapScreen::recadrer() {
  // With no located core there is nothing to frame; showMarkers() also disables the button then.
  if (page_ && !located_.isEmpty()) map_->fitPoints(located_, kFitPadding);
}

// Markers are drawn from this table alone, so changes elsewhere need no refresh.
bool HapMapScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"diag_hap"});
}
