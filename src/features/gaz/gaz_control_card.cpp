#include "features/gaz/gaz_control_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/gaz/gaz_repository.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/status_button_row.h"
#include "features/shared/survey_widgets.h"
#include "shared/chips.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/theme.h"
#include "shared/text_label.h"

namespace {

const survey_widgets::DeclaredLooks controlLooks([](const AppTheme&) {
  survey_widgets::Looks looks;
  for (const QColor& colour : GazRepository::graviteColors()) looks.badges << survey_widgets::BadgeLook{colour, 9}
                                                                          << survey_widgets::BadgeLook{colour, 10};
  return looks;
});

}  // namespace

GazControlCard::GazControlCard(const Data& d, const Callbacks& cb, QWidget* parent)
    : QFrame(parent), data_(d), anomalie_(GazRepository::isAnomalieGaz(d.statut, d.sensAnomalie)) {
  setProperty("code", d.code);
  const AppTheme& theme = appTheme();
  survey_widgets::styleMarkableAccentCard(this, "gazControlCard", theme.scheme.outline, theme.semantic.danger, 4);
  survey_widgets::markAccentCard(this, anomalie_);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);

  col->addWidget(control_card_parts::header(d.code, nullptr, d.help));
  if (!d.unite.isEmpty() && d.seuil) {
    auto* seuil = new TextLabel("seuil " + *d.seuil + " " + d.unite);
    seuil->setObjectName("seuil");
    survey_widgets::textLook(seuil, 11);
    col->addWidget(seuil);
  }
  statusRow_ = new StatusButtonRow(d.statut, d.sensAnomalie, cb.onStatut);
  col->addWidget(statusRow_);
  if (d.type) {
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(survey_widgets::solidBadge(GazRepository::graviteLabel(d.type),
                                                   GazRepository::graviteColor(d.type)));
    badgeRow->addStretch(1);
    col->addLayout(badgeRow);
  }
  auto* titre = new TextLabel(d.titre);
  titre->setObjectName("controlTitre");
  titre->setWordWrap(true);
  col->addWidget(titre);
  // The anomaly badge is made with the card and shown while the answer is the anomaly, in
  // a place kept for it: an answer tapped moves neither this card's parts nor the cards
  // under it, and only this card is painted again.
  anomalieRow_ = new QWidget;
  form_fields::keepSpaceWhenHidden(anomalieRow_);
  auto* row = new QHBoxLayout(anomalieRow_);
  row->setContentsMargins(0, 0, 0, 0);
  QLabel* badge = survey_widgets::solidBadge("Anomalie " + GazRepository::graviteLabel(d.type),
                                             GazRepository::graviteColor(d.type), 10);
  badge->setObjectName("anomalieBadge");
  row->addWidget(badge);
  row->addStretch(1);
  col->addWidget(anomalieRow_);

  auto* photo = new QPushButton("Photo");
  photo->setObjectName("addPhoto");
  photo->setProperty("variant", "text");
  photo->setIcon(MaterialIcons::icon("photo_camera", 18, theme.scheme.primary));
  connect(photo, &QPushButton::clicked, this, [cb] { cb.onAddPhoto(); });
  auto* photoRow = new QHBoxLayout;
  photoRow->addWidget(photo);
  photoRow->addStretch(1);
  col->addLayout(photoRow);
  photos_ = new survey_widgets::PhotoStripSlot(d.photos, cb.onRemovePhoto);
  col->addWidget(photos_);

  if (!d.rooms.isEmpty()) {
    QWidget* chips = control_card_parts::roomChips(d.rooms, d.pieces, cb.onTogglePiece);
    rooms_ = chips->findChild<FilterChips*>("roomFilter");
    col->addWidget(chips);
  }
  observations_ = control_card_parts::observations(d.code, d.observations, cb.onObservations);
  col->addWidget(observations_);
  anomalieRow_->setVisible(anomalie_);
}

void GazControlCard::setControl(const std::optional<QString>& statut, const QStringList& pieces,
                                const QStringList& photos, const QString& observations) {
  data_.statut = statut;
  data_.pieces = pieces;
  data_.photos = photos;
  data_.observations = observations;
  statusRow_->setStatut(statut);
  const bool anomalie = GazRepository::isAnomalieGaz(statut, data_.sensAnomalie);
  if (anomalie != anomalie_) {
    anomalie_ = anomalie;
    survey_widgets::markAccentCard(this, anomalie_);
  }
  if (rooms_) rooms_->setSelected(pieces);
  photos_->setPhotos(photos);
  observations_->showStored(observations);
  anomalieRow_->setVisible(anomalie_);
}
