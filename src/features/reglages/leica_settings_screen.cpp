#include "features/reglages/leica_settings_screen.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "shared/navigation/screen_registry.h"
#include "shared/info_banner.h"
#include "shared/leica_disto.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

LeicaSettingsScreen::LeicaSettingsScreen(QWidget* parent)
    : PageScaffold(kTitle, parent), switch_(new ToggleSwitch) {
  setObjectName("leicaSettingsScreen");
  auto* body = new QWidget(scrolledBodyParent());
  auto* content = new QVBoxLayout(body);
  content->setContentsMargins(16, 16, 16, 16);
  content->setSpacing(16);
  setBody(body, true);

  auto* card = new QFrame;
  card->setProperty("card", true);
  auto* cardRow = new QHBoxLayout(card);
  cardRow->setContentsMargins(16, 14, 16, 14);
  cardRow->setSpacing(16);
  auto* cardColumn = new QVBoxLayout;
  cardColumn->setSpacing(4);
  cardRow->addLayout(cardColumn, 1);
  auto* name = new QLabel("Correction du clavier AZERTY");
  name->setProperty("fontPx", 15);
  name->setProperty("semibold", true);
  name->setBuddy(switch_);
  cardColumn->addWidget(name);
  switch_->setAccessibleName(name->text());
  switch_->setChecked(LeicaDisto::enabled());
  cardRow->addWidget(switch_, 0, Qt::AlignVCenter);
  auto* detail = new QLabel(
      "Le mètre laser, appairé en Bluetooth comme un clavier, saisit chaque mesure suivie de son unité. "
      "Sur un clavier AZERTY, ses chiffres arrivent sous forme de caractères (« & » pour 1, « ; » pour la "
      "virgule) : avec cette correction, les champs de longueur les convertissent en nombre.");
  detail->setWordWrap(true);
  detail->setProperty("textStyle", "bodySmall");
  cardColumn->addWidget(detail);
  content->addWidget(card);

  content->addWidget(new InfoBanner(
      "Une mesure n'est convertie qu'une fois complète, terminée par son unité : les valeurs tapées à la main "
      "(par exemple 2,5) restent telles quelles."));
  content->addStretch(1);

  connect(switch_, &ToggleSwitch::toggled, this, [this](bool on) {
    if (!LeicaDisto::setEnabled(on))
      SnackBar::showMessage(this, "Enregistrement impossible : le réglage n'a pas pu être écrit.");
  });
}

static const ScreenRegistration leicaSettingsRegistration(
    "LeicaSettingsScreen", [](const ScreenContext& c, const RouteArgs&) { return new LeicaSettingsScreen(c.parent); });
