#include "features/amiante/amiante_zpso_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/amiante/amiante_pickers.h"
#include "features/amiante/amiante_providers.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/chips.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/section_header.h"
#include "shared/theme.h"

namespace {

const QList<std::pair<QString, QString>> kConservation{{"EP — Évaluation périodique", "EP"},
                                                       {"AC1 — Action corrective 1er niveau", "AC1"},
                                                       {"AC2 — Action corrective 2nd niveau", "AC2"},
                                                       {"AC — Action corrective (liste B)", "AC"},
                                                       {"Non dégradé", "Non dégradé"}};


}  // namespace

AmianteZpsoScreen::AmianteZpsoScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                                     const QString& zpsoId, QWidget* parent)
    : AmiantePage(scope, missionId, typeMission, parent), zpsoId_(zpsoId) {
  setObjectName("amianteZpsoScreen");
  rebuild();
}

void AmianteZpsoScreen::writeZpso(const ColumnValues& values, bool bump) {
  change([&](AmianteRepository& r) { r.updateZpso(zpsoId_, values); }, bump);
}

void AmianteZpsoScreen::build() {
  const std::optional<QVariantMap> found = repo().zpso(zpsoId_);
  if (!found) {
    showMissing("ZPSO introuvable");
    return;
  }
  const QVariantMap& zpso = *found;
  const QList<DossierRoom> rooms = dossierRooms(*scope_.read(descriptifRepoProvider, missionId_));
  const AppTheme& theme = appTheme();
  setTitle(zpso.value("numero_zpso").toString());

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(10);

  col->addWidget(survey_widgets::sectionTitle("Désignation"));
  auto* pickers = new QHBoxLayout;
  auto* norme = new QPushButton("Norme NF X 46-020 (Tableau A.1)");
  norme->setObjectName("normeButton");
  connect(norme, &QPushButton::clicked, this, &AmianteZpsoScreen::normeSelector);
  auto* presets = new QPushButton("Matériaux enregistrés");
  presets->setObjectName("presetsButton");
  connect(presets, &QPushButton::clicked, this, &AmianteZpsoScreen::presetSelector);
  pickers->addWidget(norme, 1);
  pickers->addWidget(presets, 1);
  col->addLayout(pickers);

  auto text = [&](const QString& label, const QString& hint, int lines, const QString& column) {
    auto* field = new MicTextField(label, hint, lines, zpso.value(column).toString(),
                                   [this, column](const QString& t) { writeZpso({{column, t}}, false); });
    field->setObjectName("field_" + column);
    (lines == 1 ? static_cast<QWidget*>(field->lineEdit()) : field->textEdit())->setObjectName(column);
    col->addWidget(field);
    return field;
  };
  text("Partie / composant inspecté", "Ex: Dalles de faux plafond", 1, "nom");
  text("Matériau Suspect / Ouvrage", {}, 1, "materiau");
  text("Caractéristiques", "Ex: 60x60 cm, aspect perforé", 2, "caracteristiques");

  if (aide_) {
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* banner = new InfoBanner("Aide NF X 46-020 (non imprimée) : " + *aide_, BannerKind::info);
    banner->setObjectName("aideNorme");
    grid->addWidget(banner, 0, 0);
    QToolButton* fermer = survey_widgets::iconButton("close", "Fermer", theme.scheme.onSurfaceVariant, 18);
    fermer->setObjectName("fermerAide");
    connect(fermer, &QToolButton::clicked, this, [this] {
      aide_.reset();
      rebuild();
    });
    grid->addWidget(fermer, 0, 0, Qt::AlignTop | Qt::AlignRight);
    col->addWidget(holder);
  }

  text("Description (Optionnelle)", {}, 2, "description");
  text("Localisation (pièce, niveau, repère)", {}, 1, "localisation");

  auto* conservationLabel = new QLabel("État de conservation (NF X 46-020)");
  conservationLabel->setProperty("textStyle", "labelSmall");
  col->addWidget(conservationLabel);
  auto* conservation = new QComboBox;
  conservation->setObjectName("statut_conservation");
  for (const auto& [label, value] : kConservation) conservation->addItem(label, value);
  conservation->setPlaceholderText("Choisir");
  conservation->setCurrentIndex(conservation->findData(zpso.value("statut_conservation").toString()));
  connect(conservation, &QComboBox::activated, this, [this, conservation](int index) {
    writeZpso({{"statut_conservation", conservation->itemData(index).toString()}}, true);
  });
  col->addWidget(conservation);

  col->addWidget(survey_widgets::sectionTitle("Locaux Associés"));
  if (rooms.isEmpty()) {
    col->addWidget(survey_widgets::noRoomsHint());
  } else {
    ChipOptions options;
    for (const DossierRoom& room : rooms) options.append(ChipOption(room.id, room.nom));
    auto* chips = new FilterChips(options);
    chips->setObjectName("piecesChips");
    chips->setSelected(AmianteRepository::textList(zpso, "pieces_concernees"));
    connect(chips, &FilterChips::toggled, this, [this](const QString& id, bool on) {
      saveList([&](AmianteRepository& r) {
        QStringList ids = AmianteRepository::textList(r.zpso(zpsoId_).value_or(QVariantMap{}), "pieces_concernees");
        ids.removeAll(id);
        if (on) ids << id;
        return r.saveZpsoList(zpsoId_, "pieces_concernees", ids);
      });
    });
    col->addWidget(chips);
  }

  QToolButton* addPhoto = survey_widgets::iconButton("add_a_photo", "Ajouter une photo", theme.scheme.primary);
  addPhoto->setObjectName("ajouterPhoto");
  connect(addPhoto, &QToolButton::clicked, this, [this] {
    pickDossierPhoto(this, "amiante_zpso", [this](const QString& path) {
      saveList([&](AmianteRepository& r) {
        QStringList photos = AmianteRepository::textList(r.zpso(zpsoId_).value_or(QVariantMap{}), "photos");
        return r.saveZpsoList(zpsoId_, "photos", photos << path);
      });
    });
  });
  col->addWidget(new SectionHeader("Photos de la ZPSO", {addPhoto}));
  if (QWidget* strip = survey_widgets::photoStrip(AmianteRepository::textList(zpso, "photos"), [this](const QString& path) {
        saveList([&](AmianteRepository& r) {
          QStringList photos = AmianteRepository::textList(r.zpso(zpsoId_).value_or(QVariantMap{}), "photos");
          photos.removeAll(path);
          return r.saveZpsoList(zpsoId_, "photos", photos);
        });
      }))
    col->addWidget(strip);

  col->addWidget(survey_widgets::sectionTitle("Décision & Justification"));
  auto* consigne = new QLabel("Veuillez statuer sur l'amiante dans cette zone");
  consigne->setWordWrap(true);
  col->addWidget(consigne);
  const QString decision = zpso.value("decision_amiante").toString();
  if (typeMission_ == QLatin1String("RAAT") || typeMission_ == QLatin1String("DAAT")) {
    auto* info = new InfoBanner(
        "Repérage avant travaux/démolition : la conclusion doit reposer sur une analyse, un document ou une "
        "ancienne analyse — jamais sur le seul jugement de l'opérateur.",
        BannerKind::info);
    info->setObjectName("avantTravaux");
    col->addWidget(info);
    if (decision == amiante::kParJugement) {
      auto* warning = new InfoBanner(
          "Décision « jugement de l'opérateur » non conforme pour cette mission — choisissez une autre "
          "justification.",
          BannerKind::warning);
      warning->setObjectName("jugementNonConforme");
      col->addWidget(warning);
    }
  }
  auto* decisions = new ChoiceChips(decisionsForMission(typeMission_));
  decisions->setObjectName("decisionChips");
  decisions->setSelected(decision);
  connect(decisions, &ChoiceChips::chosen, this,
          [this](const QString& value) { writeZpso({{"decision_amiante", value}}, true); });
  col->addWidget(decisions);
  if (decision == amiante::kSurDocument || decision == amiante::kAncienneAnalyse)
    text("Référence du document / analyse *", {}, 1, "justification_decision");

  col->addStretch(1);
  setBody(page, true);
}

void AmianteZpsoScreen::normeSelector() {
  std::shared_ptr<NormeAmiante> norme;
  if (!write([&] { norme = scope_.read(amianteNormeProvider); })) return;
  showNormeSelector(this, *norme, [this](const OuvrageNorme& item) { pickNorme(item); });
}

void AmianteZpsoScreen::pickNorme(const OuvrageNorme& item) {
  // The guidance belongs to the item just picked: an item without any leaves none.
  const QString aide = item.aideDecision.trimmed();
  aide_ = aide.isEmpty() ? std::nullopt : std::optional<QString>(aide);
  writeZpso({{"nom", item.partie}, {"materiau", item.ouvrage}}, true);
}

void AmianteZpsoScreen::presetSelector() {
  std::shared_ptr<PresetsAmiante> presets;
  if (!write([&] { presets = scope_.read(amiantePresetsProvider); })) return;
  showPresetSelector(this, *presets, [this](const PresetAmiante& p) {
    writeZpso({{"nom", p.nomZpso}, {"materiau", p.materiauSuspect}, {"caracteristiques", p.caracteristiques}}, true);
  });
}
