#include "features/amiante/amiante_prelevement_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/chips.h"
#include "shared/mic_text_field.h"
#include "shared/section_header.h"
#include "shared/theme.h"

AmiantePrelevementScreen::AmiantePrelevementScreen(ProviderScope& scope, const QString& missionId,
                                                   const QString& typeMission, const QString& prelevementId,
                                                   QWidget* parent)
    : AmiantePage(scope, missionId, typeMission, parent), prelevementId_(prelevementId) {
  setObjectName("amiantePrelevementScreen");
  rebuild();
}

void AmiantePrelevementScreen::writePrelevement(const ColumnValues& values, bool bump) {
  change([&](AmianteRepository& r) { r.updatePrelevement(prelevementId_, values); }, bump);
}

void AmiantePrelevementScreen::build() {
  const std::optional<QVariantMap> found = repo().prelevement(prelevementId_);
  if (!found) {
    showMissing("Prélèvement introuvable");
    return;
  }
  const QVariantMap& p = *found;
  const QList<DossierRoom> rooms = dossierRooms(*scope_.read(descriptifRepoProvider, missionId_));
  const AppTheme& theme = appTheme();
  setTitle(p.value("numero_echantillon").toString());

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(10);

  col->addWidget(survey_widgets::sectionTitle("Localisation (Pièce) *"));
  if (rooms.isEmpty()) {
    col->addWidget(survey_widgets::noRoomsHint());
  } else {
    ChipOptions options;
    for (const DossierRoom& room : rooms) options.append(ChipOption(room.id, room.nom));
    auto* chips = new ChoiceChips(options);
    chips->setObjectName("pieceChips");
    chips->setSelected(p.value("piece_id").toString());
    connect(chips, &ChoiceChips::chosen, this,
            [this](const QString& id) { writePrelevement({{"piece_id", id}}, true); });
    col->addWidget(chips);
  }

  auto text = [&](const QString& label, const QString& hint, const QString& column) {
    auto* field = new MicTextField(label, hint, 1, p.value(column).toString(),
                                   [this, column](const QString& t) { writePrelevement({{column, t}}, false); });
    field->setObjectName("field_" + column);
    field->lineEdit()->setObjectName(column);
    col->addWidget(field);
    return field;
  };
  text("Composant / Élément *", "Ex: Faux plafond", "composant");
  text("Nature du Matériau", "Ex: Fibre de verre et plâtre", "nature_materiau");
  text("Localisation du prélèvement", "Ex: Chambre 1, plafond, angle nord", "localisation");

  col->addWidget(survey_widgets::sectionTitle("Liste Amiante (A, B, C)"));
  auto* listes = new ChoiceChips(QStringList{"A", "B", "C", "AC", "BC"});
  listes->setObjectName("listeChips");
  listes->setSelected(p.value("liste").toString());
  connect(listes, &ChoiceChips::chosen, this, [this](const QString& v) { writePrelevement({{"liste", v}}, true); });
  col->addWidget(listes);

  col->addWidget(survey_widgets::sectionTitle("Résultat Labo / Évaluation"));
  const QString resultat = p.value("resultat_labo").toString();
  auto* resultats = new ChoiceChips(QStringList{amiante::kPositif, amiante::kNegatif, amiante::kEnAttente});
  resultats->setObjectName("resultatChips");
  const QList<std::pair<QString, ThemeColor>> colors{
      {amiante::kPositif, ThemeColor([](const AppTheme& t) { return t.semantic.danger; })},
      {amiante::kNegatif, ThemeColor([](const AppTheme& t) { return t.semantic.success; })},
      {amiante::kEnAttente, ThemeColor(QColor("#757575"))}};
  for (const auto& [value, color] : colors) {
    Chip* chip = resultats->chipFor(value);
    chip->setColor(color);
    chip->setSolid(true);
  }
  resultats->setSelected(resultat);
  connect(resultats, &ChoiceChips::chosen, this,
          [this](const QString& v) { writePrelevement({{"resultat_labo", v}}, true); });
  col->addWidget(resultats);

  // Shown, not enforced: a positive material of a sale or a DTA needs its state.
  const bool requis = resultat == amiante::kPositif &&
                      (typeMission_ == QLatin1String("Vente") || typeMission_ == QLatin1String("DTA"));
  MicTextField* etat =
      text(requis ? "État de Conservation (Requis)" : "État de Conservation", "Ex: Bon état", "etat_conservation");
  if (requis) etat->labelWidget()->setStyleSheet("color: " + theme.semantic.danger.name() + ";");
  text("Accessibilité", "Ex: Directement accessible", "accessibilite");

  QToolButton* addPhoto = survey_widgets::iconButton("add_a_photo", "Ajouter une photo", theme.scheme.primary);
  addPhoto->setObjectName("ajouterPhoto");
  auto photosNow = [this](AmianteRepository& r) {
    return AmianteRepository::textList(r.prelevement(prelevementId_).value_or(QVariantMap{}), "photos");
  };
  connect(addPhoto, &QToolButton::clicked, this, [this, photosNow] {
    pickDossierPhoto(this, "amiante_prelev", [this, photosNow](const QString& path) {
      saveList([&](AmianteRepository& r) {
        return r.savePrelevementList(prelevementId_, "photos", photosNow(r) << path);
      });
    });
  });
  col->addWidget(new SectionHeader("Photos du Prélèvement", {addPhoto}));
  if (QWidget* strip = survey_widgets::photoStrip(AmianteRepository::textList(p, "photos"),
                                                  [this, photosNow](const QString& path) {
                                                    saveList([&](AmianteRepository& r) {
                                                      QStringList photos = photosNow(r);
                                                      photos.removeAll(path);
                                                      return r.savePrelevementList(prelevementId_, "photos", photos);
                                                    });
                                                  }))
    col->addWidget(strip);
  col->addStretch(1);
  setBody(page, true);
}
