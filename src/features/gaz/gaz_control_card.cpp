#include "features/gaz/gaz_control_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/gaz/gaz_repository.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/status_button_row.h"
#include "features/shared/survey_widgets.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/theme.h"

GazControlCard::GazControlCard(const Data& d, const Callbacks& cb, QWidget* parent)
    : QFrame(parent), anomalie_(GazRepository::isAnomalieGaz(d.statut, d.sensAnomalie)) {
  setProperty("code", d.code);
  const AppTheme& theme = appTheme();
  survey_widgets::styleAccentCard(this, "gazControlCard", anomalie_ ? theme.semantic.danger : theme.scheme.outline, 4);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);

  col->addWidget(control_card_parts::header(d.code, nullptr, d.help));
  if (!d.unite.isEmpty() && d.seuil) {
    auto* seuil = new QLabel("seuil " + *d.seuil + " " + d.unite);
    seuil->setObjectName("seuil");
    seuil->setStyleSheet("font-size: 11px;");
    col->addWidget(seuil);
  }
  col->addWidget(new StatusButtonRow(d.statut, d.sensAnomalie, cb.onStatut));
  if (d.type) {
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(survey_widgets::solidBadge(GazRepository::graviteLabel(d.type),
                                                   GazRepository::graviteColor(d.type)));
    badgeRow->addStretch(1);
    col->addLayout(badgeRow);
  }
  auto* titre = new QLabel(d.titre);
  titre->setObjectName("controlTitre");
  titre->setWordWrap(true);
  col->addWidget(titre);
  if (anomalie_) {
    auto* row = new QHBoxLayout;
    QLabel* badge = survey_widgets::solidBadge("Anomalie " + GazRepository::graviteLabel(d.type),
                                               GazRepository::graviteColor(d.type), 10);
    badge->setObjectName("anomalieBadge");
    row->addWidget(badge);
    row->addStretch(1);
    col->addLayout(row);
  }

  auto* photo = new QPushButton("Photo");
  photo->setObjectName("addPhoto");
  photo->setProperty("variant", "text");
  photo->setIcon(MaterialIcons::icon("photo_camera", 18, theme.scheme.primary));
  connect(photo, &QPushButton::clicked, this, [cb] { cb.onAddPhoto(); });
  auto* photoRow = new QHBoxLayout;
  photoRow->addWidget(photo);
  photoRow->addStretch(1);
  col->addLayout(photoRow);
  if (QWidget* strip = survey_widgets::photoStrip(d.photos, cb.onRemovePhoto)) col->addWidget(strip);

  if (!d.rooms.isEmpty()) col->addWidget(control_card_parts::roomChips(d.rooms, d.pieces, cb.onTogglePiece));
  col->addWidget(control_card_parts::observations(d.code, d.observations, cb.onObservations));
}
