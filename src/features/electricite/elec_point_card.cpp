/*
 * Builds and updates the card of one electrical control point: header, answer buttons, title, two
 * notice lines and, under the answer "N", rooms, photos and observations. The constructor lays out
 * the fixed part, then setPoint, setRooms and setCompenseePar change the same widgets and keep
 * data_ in step with them. The anomaly part is made by details() at the first "N" and reads data_,
 * so data_ has to be filled before that call.
 */
#include "features/electricite/elec_point_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/electricite/elec_grid.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/status_button_row.h"
#include "features/shared/survey_widgets.h"
#include "shared/chips.h"
#include "shared/form_fields.h"
#include "shared/mic_text_field.h"
#include "shared/scroll_area.h"
#include "shared/theme.h"
#include "shared/text_label.h"

ElecPointCard::ElecPointCard(const Data& d, const Callbacks& cb, QWidget* parent)
    : QFrame(parent), data_(d), callbacks_(cb) {
  setProperty("code", d.code);
  survey_widgets::styleAccentCard(this, "elecPointCard", d.color, 4);
  const AppTheme& theme = appTheme();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);

  QLabel* mc = nullptr;
  if (d.isMesureCompensatoire) {
    mc = new TextLabel("MC");
    mc->setObjectName("mesureCompensatoire");
    mc->setProperty("bold", true);
    survey_widgets::textLook(mc, 11, "info");
  }
  col->addWidget(control_card_parts::header(d.code, mc, d.help));
  // While aConfirmer() holds, the buttons get no answer although data_ keeps the stored one;
  // setPoint applies the same rule.
  statusRow_ = new StatusButtonRow(d.aConfirmer() ? std::nullopt : d.statut, QStringLiteral("N"), cb.onStatut);
  col->addWidget(statusRow_);
  aConfirmer_ = new TextLabel(QString::fromUtf8(kAConfirmer));
  aConfirmer_->setObjectName("aConfirmer");
  aConfirmer_->setWordWrap(true);
  survey_widgets::textLook(aConfirmer_, 12, "danger");
  aConfirmer_->setVisible(d.aConfirmer());
  col->addWidget(aConfirmer_);
  auto* titre = new TextLabel(d.titre);
  titre->setObjectName("controlTitre");
  titre->setWordWrap(true);
  col->addWidget(titre);
  compensee_ = new TextLabel;
  compensee_->setObjectName("compenseePar");
  compensee_->setWordWrap(true);
  survey_widgets::textLook(compensee_, 12, "info");
  // Room is held only when some measure could compensate the point.
  if (!d.compenseeReserve.isEmpty()) form_fields::keepSpaceWhenHidden(compensee_);
  col->addWidget(compensee_);
  // Has to come after compensee_ is made, since it writes to that label.
  setCompenseePar(d.compenseePar);

  if (d.statut == QStringLiteral("N")) col->addWidget(details());
}

bool ElecPointCard::Data::aConfirmer() const {
  return elecAConfirmer({code, {}, statut, confirme}, isMesureCompensatoire);
}

// With no measure in place, the hidden label still carries the reserve text, so the height it
// keeps is that of the longest wording. Visibility therefore follows text, not said.
void ElecPointCard::setCompenseePar(const QString& text) {
  data_.compenseePar = text;
  const QString said = text.isEmpty() ? data_.compenseeReserve : text;
  compensee_->setText(said.isEmpty() ? QString() : QStringLiteral("Compensée par ") + said);
  compensee_->setVisible(!text.isEmpty());
}

// False leaves data_.rooms as it was. That happens once the details exist and either have no chips
// to update or would have to lose them; before that, the new list is only stored for details() to
// use.
bool ElecPointCard::setRooms(const QStringList& rooms) {
  if (rooms == data_.rooms) return true;
  // Details not made yet are made with the rooms of the day.
  if (details_ && (rooms_ == nullptr || rooms.isEmpty())) return false;
  data_.rooms = rooms;
  if (rooms_) {
    rooms_->setOptions(chipOptions(rooms));
    // The ticks are set again from data_.pieces because the options have just been replaced.
    rooms_->setSelected(data_.pieces);
  }
  return true;
}

void ElecPointCard::setPoint(const PointControle& point) {
  // data_ is filled first: aConfirmer() and details() below both read it, not the point.
  data_.statut = point.statut;
  data_.pieces = point.pieces;
  data_.photos = point.photos;
  data_.observations = point.observations;
  data_.confirme = point.confirme;
  statusRow_->setStatut(data_.aConfirmer() ? std::nullopt : point.statut);
  aConfirmer_->setVisible(data_.aConfirmer());
  // The details are made once and kept while hidden: taking "N" back and forth shows
  // them again as they were, the observations being typed included.
  const bool anomaly = point.statut == QStringLiteral("N");
  if (anomaly && !details_) layout()->addWidget(details());
  if (rooms_) rooms_->setSelected(point.pieces);
  if (photos_) photos_->setPhotos(point.photos);
  if (observations_) observations_->showStored(point.observations);
  // The page's content sized first: the cards above stay as they are, those under move once.
  if (details_) ScrollArea::setPartShown(details_, anomaly);
}

// Fills details_, rooms_, photos_ and observations_, which stay null until then. The caller adds
// the returned widget to the card's layout, and calls this once only, as a second call would point
// them at new widgets.
QWidget* ElecPointCard::details() {
  const Data& d = data_;
  const Callbacks& cb = callbacks_;
  const AppTheme& theme = appTheme();
  auto* details = new QWidget;
  details_ = details;
  details->setObjectName("anomalieDetails");
  auto* dcol = new QVBoxLayout(details);
  dcol->setContentsMargins(0, 4, 0, 0);
  dcol->setSpacing(8);
  // Without rooms no chips are made and rooms_ stays null, which setRooms reads as a card to make
  // again when rooms appear.
  if (!d.rooms.isEmpty()) {
    QWidget* chips = control_card_parts::roomChips(d.rooms, d.pieces, cb.onTogglePiece);
    rooms_ = chips->findChild<FilterChips*>("roomFilter");
    dcol->addWidget(chips);
  }
  auto* photoRow = new QHBoxLayout;
  auto* photosLabel = new TextLabel("Photos :");
  photosLabel->setProperty("muted", true);
  photoRow->addWidget(photosLabel);
  QToolButton* camera = survey_widgets::iconButton("photo_camera", "Photo", theme.scheme.primary, 20);
  camera->setObjectName("addPhoto");
  // The lambda holds its own copy of the callbacks, not the local reference.
  connect(camera, &QToolButton::clicked, this, [cb] { cb.onAddPhoto(); });
  photoRow->addWidget(camera);
  photoRow->addStretch(1);
  dcol->addLayout(photoRow);
  photos_ = new survey_widgets::PhotoStripSlot(d.photos, cb.onRemovePhoto);
  dcol->addWidget(photos_);
  observations_ = control_card_parts::observations(d.code, d.observations, cb.onObservations);
  dcol->addWidget(observations_);
  return details;
}
