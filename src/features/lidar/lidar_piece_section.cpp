#include "features/lidar/lidar_piece_section.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/lidar/carrez_split.h"
#include "features/lidar/floor_plan_view.h"
#include "features/lidar/lidar_scan_map.h"
#include "features/lidar/lidar_widgets.h"
#include "platform/platform.h"
#include "platform/room_plan_service.h"
#include "shared/chips.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/number_field.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "platform/error_text.h"

using lidar::number;
using lidar_widgets::withUnit;

namespace {

QString twoDecimals(double v) { return text_format::french(v, 2); }

// A stored zone number as it was written: 1.1 -> "1.1", 2 -> "2", 2.0 -> "2.0".
QString plain(const Json& zone, const char* key) {
  auto it = zone.find(key);
  return it == zone.end() ? QStringLiteral("null") : json::textForm(*it);
}

NumberField* heightField(const QString& name, const QString& hint, const QString& initial) {
  auto* field = new NumberField(NumberField::Kind::Length, name);
  field->setText(initial);
  field->setPlaceholderText(hint);
  return field;
}

QWidget* supported(const QString& label, QWidget* field, const QString& support) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  col->addWidget(form_fields::labelled(label, field));
  col->addWidget(form_fields::caption(support));
  return box;
}

}  // namespace

LidarPieceSection::LidarPieceSection(const SqlRow& room, ChangeCallback onChange, std::function<void()> onRescan,
                                     QWidget* parent)
    : QWidget(parent), scan_(scanOf(room)), zones_(rampantZonesOf(room)), onChange_(std::move(onChange)) {
  setObjectName("lidarPieceSection");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  if (!scan_.is_object()) return;
  const AppTheme& theme = appTheme();
  const CarrezSplit split = calculateCarrezSplit(room);

  col->addWidget(new SectionHeader(QStringLiteral("Plan de la pièce")));
  col->addWidget(lidar_widgets::planFrame(new FloorPlanView(scan_, FloorPlanView::Style::RoomSection)));
  auto* hint = new QLabel(QStringLiteral("Pince à 2 doigts pour zoomer · glisse pour déplacer"));
  hint->setProperty("muted", true);
  hint->setProperty("fontPx", 10);
  col->addWidget(hint);

  const QString usdz = json::getString(scan_, "usdz_uri");
  if (!usdz.isEmpty()) {
    auto* view3d = new QPushButton(QStringLiteral("Vue 3D de la pièce"));
    view3d->setObjectName("vue3d");
    view3d->setProperty("variant", "filled");
    view3d->setIcon(MaterialIcons::icon("view_in_ar", 18, theme.scheme.onPrimary));
    col->addWidget(view3d);
    connect(view3d, &QPushButton::clicked, this, [this, usdz] {
      try {
        Platform::roomPlan().openUsdz(usdz);
      } catch (const std::exception& e) {
        QString text = userErrorText(e);
        if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
        SnackBar::showMessage(this, text);
      }
    });
  }

  col->addWidget(lidar_widgets::valuesCard(
      QStringLiteral("Mesures"),
      {{QStringLiteral("Surface sol"), withUnit(split.surfaceSol, 2, QStringLiteral(" m²"))},
       {QStringLiteral("Hauteur plafond"), withUnit(number(scan_, "hauteur_sous_plafond"), 2, " m")},
       {QStringLiteral("Carrez ≥ 1,80 m"), withUnit(split.carrez, 2, QStringLiteral(" m²")),
        "success"},
       {QStringLiteral("Hors-Carrez < 1,80 m"), withUnit(split.horsCarrez, 2, QStringLiteral(" m²")),
        "danger"},
       {QStringLiteral("Périmètre"), withUnit(number(scan_, "perimetre"), 2, " m")},
       {QStringLiteral("Volume"), withUnit(number(scan_, "volume"), 1, QStringLiteral(" m³"))}}));

  col->addWidget(new SectionHeader(QStringLiteral("Zones < 1,80 m (%1)").arg(zones_.size())));
  if (zones_.empty()) {
    auto* none = new QLabel(QStringLiteral("Aucune zone définie. Ajoute les rampantes pour exclure les zones < 1,80 m "
                                           "du calcul Carrez."));
    none->setObjectName("aucuneZone");
    none->setWordWrap(true);
    none->setProperty("muted", true);
    col->addWidget(none);
  }
  for (size_t i = 0; i < zones_.size(); ++i) {
    const Json& zone = zones_[i].is_object() ? zones_[i] : Json::object();
    auto* card = new QFrame;
    card->setObjectName("zoneRampant");
    card->setProperty("card", true);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 8, 8, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("M%1 · pied ").arg(qint64(number(zone, "wallIndex")) + 1) +
                             plain(zone, "heightLow") + QStringLiteral(" m → faîte ") + plain(zone, "heightHigh") +
                             " m");
    title->setObjectName("zoneTitre");
    title->setProperty("semibold", true);
    texts->addWidget(title);
    texts->addWidget(form_fields::caption(QStringLiteral("Profondeur ") + plain(zone, "runDistance") + " m"));
    row->addLayout(texts, 1);
    auto* remove = new QToolButton;
    remove->setObjectName("supprimerZone");
    remove->setProperty("variant", "icon");
    remove->setToolTip(QStringLiteral("Supprimer"));
    remove->setIcon(MaterialIcons::icon("delete_outline", 20, theme.semantic.danger));
    connect(remove, &QToolButton::clicked, this, [this, i] { removeZone(int(i)); });
    row->addWidget(remove);
    col->addWidget(card);
  }
  auto* add = new QPushButton(QStringLiteral("Ajouter une zone < 1,80 m"));
  add->setObjectName("ajouterZone");
  add->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
  connect(add, &QPushButton::clicked, this, &LidarPieceSection::addZone);
  col->addWidget(add);
  if (scan_.value("has_rampant", false) == true && zones_.empty()) {
    auto* detect = new QPushButton(QStringLiteral("Détecter les rampantes automatiquement"));
    detect->setObjectName("detecterRampantes");
    detect->setIcon(MaterialIcons::icon("auto_fix_high", 18, theme.scheme.primary));
    connect(detect, &QPushButton::clicked, this, &LidarPieceSection::detectZones);
    col->addWidget(detect);
  }

  const Json walls = lidar::listOf(scan_, "murs");
  col->addWidget(new SectionHeader(QStringLiteral("Décomposition des murs (%1)").arg(walls.size())));
  auto* wallCard = new QFrame;
  wallCard->setObjectName("murs");
  wallCard->setProperty("card", true);
  auto* wallCol = new QVBoxLayout(wallCard);
  wallCol->setContentsMargins(16, 8, 16, 8);
  for (size_t i = 0; i < walls.size(); ++i) {
    const Json& w = walls[i];
    auto* line = new QHBoxLayout;
    auto* name = new QLabel(QStringLiteral("Mur %1").arg(i + 1));
    name->setObjectName("murNom");
    name->setProperty("semibold", true);
    line->addWidget(name);
    const QString orientation = json::getString(w, "orientation");
    line->addWidget(form_fields::caption(orientation.isEmpty() ? QStringLiteral("—") : orientation));
    line->addStretch(1);
    auto* dims = new QLabel(twoDecimals(number(w, "longueur")) + QStringLiteral(" × ") + twoDecimals(number(w, "hauteur")) +
                            QStringLiteral(" m · ") + twoDecimals(number(w, "surface")) + QStringLiteral(" m²"));
    dims->setObjectName("murDimensions");
    line->addWidget(dims);
    wallCol->addLayout(line);
  }
  col->addWidget(wallCard);

  const double brute = number(scan_, "surface_murs_brute");
  const double nette = number(scan_, "surface_murs_nette");
  col->addWidget(lidar_widgets::valuesCard(
      QStringLiteral("Surfaces murales"),
      {{QStringLiteral("Surface brute murs"), withUnit(brute, 2, QStringLiteral(" m²"))},
       {QStringLiteral("Ouvertures (-)"), "-" + withUnit(brute - nette, 2, QStringLiteral(" m²")),
        "danger"},
       {QStringLiteral("Surface nette murs"), withUnit(nette, 2, QStringLiteral(" m²"))}}));

  auto* rescan = new QPushButton(QStringLiteral("Rescanner cette pièce"));
  rescan->setObjectName("rescanner");
  rescan->setProperty("variant", "filled");
  rescan->setIcon(MaterialIcons::icon("view_in_ar", 18, theme.scheme.onPrimary));
  connect(rescan, &QPushButton::clicked, this, [onRescan] {
    if (onRescan) onRescan();
  });
  col->addWidget(rescan);
}

bool LidarPieceSection::saveZones(const Json& zones) {
  return onChange_ && onChange_({{"rampant_zones_json", json::dump(zones)}});
}

void LidarPieceSection::removeZone(int index) {
  if (index < 0 || size_t(index) >= zones_.size()) return;
  Json zones = zones_;
  zones.erase(zones.begin() + index);
  saveZones(zones);
}

void LidarPieceSection::detectZones() {
  const Json suggested = suggestRampantZones(lidar::listOf(scan_, "murs"));
  QWidget* window = this->window();
  if (suggested.empty()) {
    SnackBar::showMessage(window, QStringLiteral("Aucune sous-pente exploitable détectée — ajoutez la zone "
                                                 "manuellement."));
    return;
  }
  if (saveZones(suggested))
    SnackBar::showMessage(window,
                          QString::number(suggested.size()) +
                              QStringLiteral(" zone(s) < 1,80 m détectée(s) — vérifiez les valeurs."),
                          4000);
}

void LidarPieceSection::addZone() {
  QDialog* dialog = dialogFrame(this, QStringLiteral("Nouvelle zone < 1,80 m"), "zoneDialog");
  auto* layout = dialog->layout();
  layout->addWidget(form_fields::text(QStringLiteral("Mur de demi-hauteur"), "titleSmall"));
  ChipOptions options;
  const Json walls = lidar::listOf(scan_, "murs");
  for (size_t i = 0; i < walls.size(); ++i) options << ChipOption(QString::number(i), QStringLiteral("M%1").arg(i + 1));
  auto* wallChoice = new ChoiceChips(options);
  wallChoice->setObjectName("murZone");
  wallChoice->setSelected(QStringLiteral("0"));
  layout->addWidget(wallChoice);
  auto* fields = new QWidget;
  auto* row = new QHBoxLayout(fields);
  row->setContentsMargins(0, 0, 0, 0);
  NumberField* h1 = heightField("h1", "1,20", "1.20");
  NumberField* h2 = heightField("h2", "2,50", "2.50");
  NumberField* h3 = heightField("h3", "2,00", "2.00");
  row->addWidget(supported("H1 (m)", h1, "pied"));
  row->addWidget(supported("H2 (m)", h2, QStringLiteral("faîte")));
  row->addWidget(supported("H3 (m)", h3, "profondeur"));
  layout->addWidget(fields);
  QPushButton* ajouter = addDialogButtons(dialog, QStringLiteral("Ajouter"), "filled");
  // A new zone, made by "Ajouter": changed, every other way out asks before it is dropped.
  auto* edits = new EditSession(dialog);
  edits->begin(true);
  for (NumberField* field : {h1, h2, h3})
    connect(field->lineEdit(), &QLineEdit::textEdited, edits, &EditSession::changed);
  connect(wallChoice, &ChoiceChips::chosen, edits, &EditSession::changed);
  // Refused, the dialog stays open with what was typed, the cause said over it.
  disconnect(ajouter, &QPushButton::clicked, dialog, &QDialog::accept);
  connect(ajouter, &QPushButton::clicked, dialog, [this, dialog, edits, wallChoice, h1, h2, h3] {
    Json zones = zones_;
    zones.push_back(lidar::rampantZone(wallChoice->selected().toInt(), h1->text(), h2->text(), h3->text()));
    QPointer<QDialog> open(dialog);
    if (!saveZones(zones) || !open) return;
    edits->revert();
    dialog->accept();
  });
  dialog->open();
}
