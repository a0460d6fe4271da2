#include "features/dpeic/dpeic_menuiserie_sheet.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/dpeic/dpeic_inventaire.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_sheet_fields.h"
#include "features/shared/dossier_page.h"
#include "features/shared/survey_widgets.h"
#include "shared/form_fields.h"

namespace {

QVariant menuiserieOptional(std::optional<double> v) { return v ? QVariant(*v) : QVariant(); }

}  // namespace

const QStringList& MenuiserieSheet::poses() {
  static const QStringList list{"Au nu intérieur", "Au nu extérieur", "En tunnel"};
  return list;
}

const QStringList& MenuiserieSheet::materiaux() {
  static const QStringList list{"PVC", "Bois", "Alu", "Alu RPT", "Acier", "Mixte"};
  return list;
}

const QStringList& MenuiserieSheet::vitrages() {
  static const QStringList list{"Simple", "Double", "Double FE", "Triple", "Survitrage"};
  return list;
}

const QStringList& MenuiserieSheet::fermetures() {
  static const QStringList list{"Aucune", "VR", "VB", "Persienne", "Jalousie", "Store ext"};
  return list;
}

const QStringList& MenuiserieSheet::materiauxVolet() {
  static const QStringList list{"PVC", "Bois", "Métal", "Autres"};
  return list;
}

MenuiserieSheet::MenuiserieSheet(ProviderScope& scope, const QString& missionId, const QString& menuiserieId,
                                 QWidget* parent)
    : QWidget(parent), scope_(scope), missionId_(missionId), menuiserieId_(menuiserieId) {
  setObjectName("menuiserieSheet");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 8, 16, 16);
  column_->setSpacing(10);
  redraw();
}

void MenuiserieSheet::set(const QString& column, const QVariant& value) {
  DossierPage::write(this, [&] {
    scope_.read(dpeicRepoProvider, missionId_)->update(DpeicRepository::kMenuiseriesTypes, menuiserieId_,
                                                       {{column, value}});
  });
}

void MenuiserieSheet::redraw() {
  form_fields::clearLater(column_);
  std::optional<SqlRow> row;
  if (!DossierPage::write(this, [&] {
        row = scope_.read(dpeicRepoProvider, missionId_)->byId(DpeicRepository::kMenuiseriesTypes, menuiserieId_);
      }) ||
      !row)
    return;
  auto* header = form_fields::text(row->value("code").toString() + " — Menuiserie", "titleMedium");
  header->setObjectName("sheetHeader");
  column_->addWidget(header);

  ChipOptions natures;
  for (const auto& n : DpeicInventaire::natures()) natures << ChipOption(n.key, n.label);
  column_->addWidget(survey_widgets::sectionTitle("Nature"));
  column_->addWidget(dpeic_fields::chips("nature", natures, row->value("nature").toString(), [this](const QString& v) {
    DossierPage::write(this, [&] { DpeicInventaire(*scope_.read(dpeicRepoProvider, missionId_)).changerNature(menuiserieId_, v); });
    redraw();
  }));

  auto dimension = [&](const QString& label, const char* column) {
    return form_fields::labelled(label, dpeic_fields::numField(
                                            column, row->value(column),
                                            [this, column](auto v) { set(column, menuiserieOptional(v)); },
                                            NumberField::Kind::Length));
  };
  column_->addWidget(form_fields::row({{dimension("Largeur (m)", "largeur"), 0}, {dimension("Hauteur (m)", "hauteur"), 0}}));

  auto choices = [&](const QString& label, const char* column, const QStringList& options) {
    column_->addWidget(survey_widgets::sectionTitle(label));
    column_->addWidget(dpeic_fields::chips(column, chipOptions(options), row->value(column).toString(),
                                           [this, column](const QString& v) {
                                             set(column, v);
                                             redraw();
                                           }));
  };
  choices("Pose", "pose", poses());
  choices("Matériau", "materiau", materiaux());
  choices("Vitrage", "type_vitrage", vitrages());
  choices("Fermeture", "type_fermeture", fermetures());
  const QString fermeture = row->value("type_fermeture").toString();
  if (!fermeture.isEmpty() && fermeture != "Aucune") choices("Matériau volet", "materiau_volet", materiauxVolet());

  column_->addWidget(form_fields::labelled(
      "Notes", dpeic_fields::notesField(row->value("notes").toString(), [this](const QString& t) { set("notes", t); })));
  auto* fermer = new QPushButton("Fermer");
  fermer->setObjectName("fermerButton");
  fermer->setProperty("variant", "filled");
  connect(fermer, &QPushButton::clicked, this, &MenuiserieSheet::closeRequested);
  column_->addWidget(fermer);
  column_->addStretch(1);
}
