#include "features/gaz/gaz_appareil_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/gaz/gaz_providers.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/survey_widgets.h"
#include "features/shared/control_card_parts.h"
#include "features/termites/termites_providers.h"
#include "shared/chips.h"
#include "shared/confirm_dialog.h"
#include "shared/material_icons.h"
#include "shared/form_fields.h"
#include "shared/mic_text_field.h"
#include "shared/number_field.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

const QStringList kRaccordements{"Non raccordé", "Raccordé", "Étanche"};
constexpr double kMaxPuissanceKw = 10000;

QStringList photosOf(const QVariantMap& row) {
  const Json parsed = json::tryParse(row.value("photos").toString());
  QStringList out;
  if (parsed.is_array())
    for (const Json& p : parsed) out << json::textForm(p);
  return out;
}

QString photosText(const QStringList& photos) {
  Json arr = Json::array();
  for (const QString& p : photos) arr.push_back(json::str(p));
  return json::dump(arr);
}


}  // namespace

GazAppareilScreen::GazAppareilScreen(ProviderScope& scope, const QString& missionId,
                                     std::optional<QString> appareilId, QWidget* parent)
    : DossierPage(scope, missionId, parent), appareilId_(std::move(appareilId)) {
  setObjectName("gazAppareilScreen");
  valider_ = new QPushButton("Valider");
  valider_->setObjectName("valider");
  valider_->setProperty("variant", "text");
  connect(valider_, &QPushButton::clicked, this, &GazAppareilScreen::valider);
  addPageAction(valider_);
  rebuild();
}

void GazAppareilScreen::valider() {
  if (!appareilId_) {
    SnackBar::showMessage(this, kChoisirType);
    return;
  }
  close();
}

void GazAppareilScreen::build() {
  auto repo = scope_.read(gazRepoProvider, missionId_);
  const GazAppareilDefs defs = *scope_.read(gazAppareilsDefsProvider);
  const QList<DossierRoom> rooms = dossierRooms(*scope_.read(descriptifRepoProvider, missionId_));
  const QVariantMap row = appareilId_ ? repo->appareil(*appareilId_).value_or(QVariantMap{}) : QVariantMap{};
  setTitle(appareilId_ ? "Modifier l'appareil" : "Nouvel appareil");

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(10);

  col->addWidget(survey_widgets::sectionTitle("Type d'appareil"));
  QStringList types;
  for (const GazAppareilDef& d : defs) types << d.type;
  auto* typeChips = new ChoiceChips(types);
  typeChips->setObjectName("typeChips");
  typeChips->setSelected(row.value("type_appareil").toString());
  connect(typeChips, &ChoiceChips::chosen, this, &GazAppareilScreen::chooseType);
  col->addWidget(typeChips);

  col->addWidget(survey_widgets::sectionTitle("Localisation"));
  if (rooms.isEmpty()) {
    col->addWidget(survey_widgets::noRoomsHint());
  } else {
    ChipOptions options;
    for (const DossierRoom& room : rooms) options.append(ChipOption(room.id, room.nom));
    auto* roomChips = new ChoiceChips(options);
    roomChips->setObjectName("roomChips");
    roomChips->setSelected(row.value("localisation_piece_id").toString());
    connect(roomChips, &ChoiceChips::chosen, this,
            [this](const QString& id) { saveStep({{"localisation_piece_id", id}}); });
    col->addWidget(roomChips);
  }

  col->addWidget(survey_widgets::sectionTitle("Détails de l'appareil"));
  // Typing into an appliance that exists writes its column without refreshing the page;
  // the first thing typed creates the appliance.
  auto store = [this](const QString& column, const QVariant& value) {
    if (appareilId_) {
      const QString id = *appareilId_;
      write([&] { scope_.read(gazRepoProvider, missionId_)->updateAppareil(id, {{column, value}}); });
    } else {
      saveStep({{column, value}});
    }
  };
  auto text = [&](const QString& label, const QString& hint, int lines, const QString& column) {
    auto* field = new MicTextField(label, hint, lines, row.value(column).toString(),
                                   [store, column](const QString& t) { store(column, t); });
    field->setObjectName("field_" + column);
    (lines == 1 ? static_cast<QWidget*>(field->lineEdit()) : field->textEdit())->setObjectName(column);
    return field;
  };
  col->addWidget(text("Marque", {}, 1, "marque"));
  col->addWidget(text("Modèle", {}, 1, "modele"));
  col->addWidget(new QLabel("Type de raccordement"));
  auto* raccordement = new ChoiceChips(kRaccordements);
  raccordement->setObjectName("raccordementChips");
  raccordement->setSelected(row.value("type_raccordement").toString());
  connect(raccordement, &ChoiceChips::chosen, this,
          [this](const QString& value) { saveStep({{"type_raccordement", value}}); });
  col->addWidget(raccordement);
  // Domestic appliances give a few tens of kW; the bound leaves room for a boiler room.
  auto* puissance = new NumberField(NumberField::Kind::Measure, "puissance_kw");
  puissance->setRange(0, kMaxPuissanceKw);
  puissance->setText(row.value("puissance_kw").toString());
  connect(puissance, &NumberField::valueEdited, this,
          [store](std::optional<double> v) { store("puissance_kw", v ? QVariant(*v) : QVariant()); });
  col->addWidget(form_fields::labelled("Puissance (kW)", puissance));
  col->addWidget(text("Taux de CO (ppm)", "mesuré le cas échéant", 1, "taux_co"));
  col->addWidget(text("Description", "numéro de série, état visuel…", 3, "description"));

  col->addWidget(survey_widgets::sectionTitle("Photos de l'appareil"));
  auto* add = new QPushButton("Ajouter une photo");
  add->setObjectName("ajouterPhoto");
  add->setIcon(MaterialIcons::icon("add_a_photo", 18, appTheme().scheme.primary));
  const QStringList photos = photosOf(row);
  connect(add, &QPushButton::clicked, this, [this] {
    pickDossierPhoto(this, "gaz_appareil", [this](const QString& path) {
      QStringList now;
      if (appareilId_)
        write([&] { now = photosOf(scope_.read(gazRepoProvider, missionId_)->appareil(*appareilId_).value_or(QVariantMap{})); });
      saveStep({{"photos", photosText(now << path)}});
    });
  });
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(add);
  addRow->addStretch(1);
  col->addLayout(addRow);
  if (QWidget* strip = survey_widgets::photoStrip(photos, [this, photos](const QString& path) {
        QStringList left = photos;
        left.removeAll(path);
        saveStep({{"photos", photosText(left)}});
      }))
    col->addWidget(strip);

  if (appareilId_) {
    auto* controler = new QPushButton("Contrôler cet appareil (Annexe D)");
    controler->setObjectName("controlerAppareil");
    controler->setProperty("variant", "filled");
    connect(controler, &QPushButton::clicked, this, [this, id = *appareilId_] {
      if (Router* router = Router::of(this))
        router->push("/missions/" + missionId_ + "/gaz/appareil/" + id + "/controle", {}, this);
    });
    col->addSpacing(8);
    col->addWidget(controler);
  }
  col->addStretch(1);
  setBody(page, true);
}

void GazAppareilScreen::chooseType(const QString& type) {
  bool ask = false;
  if (appareilId_) {
    const QString id = *appareilId_;
    if (!write([&] {
          auto repo = scope_.read(gazRepoProvider, missionId_);
          const QString stored = repo->appareil(id).value_or(QVariantMap{}).value("type_appareil").toString();
          ask = stored != type && !repo->controlesAppareil(id).isEmpty();
        }))
      return;
  }
  if (!ask) {
    saveStep({{"type_appareil", type}});
    return;
  }
  rebuild();  // the chips show the stored type until the change is confirmed
  confirmAction(this, "Changer de type ?", "Changer",
                [this, type] { saveStep({{"controles_json", QStringLiteral("[]")}, {"type_appareil", type}}); },
                "Les contrôles déjà saisis seront réinitialisés.");
}

void GazAppareilScreen::saveStep(ColumnValues patch) {
  const bool saved = write([&] {
    auto repo = scope_.read(gazRepoProvider, missionId_);
    if (appareilId_) {
      repo->updateAppareil(*appareilId_, patch);
      return;
    }
    QString type;
    for (qsizetype i = 0; i < patch.size(); ++i)
      if (patch[i].first == QLatin1String("type_appareil")) type = patch.takeAt(i--).second.toString();
    appareilId_ = repo->addAppareil(type);
    if (!patch.isEmpty()) repo->updateAppareil(*appareilId_, patch);
  });
  if (saved) bump();
}
