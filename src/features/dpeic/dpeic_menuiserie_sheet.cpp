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
#include "shared/chips.h"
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

MenuiserieSheet::MenuiserieSheet(ProviderScope& scope, DossierPage* page, const QString& missionId,
                                 const QString& menuiserieId, QWidget* parent)
    : QWidget(parent), scope_(scope), missionId_(missionId), menuiserieId_(menuiserieId),
      edits_(scope, missionId, "menuiserie/" + menuiserieId, page) {
  setObjectName("menuiserieSheet");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 8, 16, 16);
  column_->setSpacing(10);
  showStored();
  dpeic_fields::followRow(this, scope_, missionId_, DpeicRepository::kMenuiseriesTypes, menuiserieId_, [this] { showStored(); });
}

bool MenuiserieSheet::set(const QString& column, const QVariant& value) {
  if (!edits_.store(this, column, [id = menuiserieId_, column, value](DpeicRepository& r) {
        r.update(DpeicRepository::kMenuiseriesTypes, id, {{column, value}});
      }))
    return false;
  Q_EMIT written();
  return true;
}

void MenuiserieSheet::showStored() {
  std::optional<SqlRow> row;
  if (!DossierPage::read(this, [&] {
        row = scope_.read(dpeicRepoProvider, missionId_)->byId(DpeicRepository::kMenuiseriesTypes, menuiserieId_);
      }))
    return;
  if (!row) {
    form_fields::clearLater(column_);
    made_ = false;
    return;
  }
  if (!made_) make(*row);
  const QString header = row->value("code").toString() + " — Menuiserie";
  if (header_->text() != header) header_->setText(header);
  // A field whose write failed keeps what was typed until it is stored.
  for (NumberField* field : numbers_)
    if (field && !edits_.waits(field->lineEdit()->objectName()))
      dpeic_fields::showNumber(field, row->value(field->lineEdit()->objectName()));
  if (!edits_.waits("notes")) dpeic_fields::showNotes(notes_, row->value("notes").toString());

  // The shutter material, for a type with a closing only.
  const QString fermeture = row->value("type_fermeture").toString();
  const bool volet = !fermeture.isEmpty() && fermeture != "Aucune";
  if (volet && !volet_) {
    volet_ = new QWidget;
    auto* col = form_fields::column(volet_, column_->spacing());
    choices(col, "Matériau volet", "materiau_volet", materiauxVolet(), row->value("materiau_volet").toString());
    voletSlot_->addWidget(volet_);
  }
  if (!volet && volet_) delete volet_;
  for (auto it = chips_.cbegin(); it != chips_.cend(); ++it)
    if (it.value() && !edits_.waits(it.key())) it.value()->setSelected(row->value(it.key()).toString());
}

ChoiceChips* MenuiserieSheet::choices(QVBoxLayout* into, const QString& label, const char* column,
                                      const QStringList& options, const QString& current) {
  into->addWidget(survey_widgets::sectionTitle(label));
  ChoiceChips* chips = dpeic_fields::chips(column, chipOptions(options), current, [this, column](const QString& v) {
    if (set(column, v)) showStored();
  });
  into->addWidget(chips);
  chips_.insert(column, chips);
  return chips;
}

void MenuiserieSheet::make(const SqlRow& row) {
  made_ = true;
  chips_.clear();
  numbers_.clear();
  header_ = form_fields::text(QString(), "titleMedium");
  header_->setObjectName("sheetHeader");
  column_->addWidget(header_);

  ChipOptions natures;
  for (const auto& n : DpeicInventaire::natures()) natures << ChipOption(n.key, n.label);
  column_->addWidget(survey_widgets::sectionTitle("Nature"));
  ChoiceChips* nature = dpeic_fields::chips("nature", natures, row.value("nature").toString(), [this](const QString& v) {
    if (!edits_.store(this, "nature", [id = menuiserieId_, v](DpeicRepository& r) { DpeicInventaire(r).changerNature(id, v); }))
      return;
    Q_EMIT written();
    showStored();
  });
  column_->addWidget(nature);
  chips_.insert("nature", nature);

  auto dimension = [&](const QString& label, const char* column) {
    NumberField* field = dpeic_fields::numField(
        column, row.value(column), [this, column](auto v) { set(column, menuiserieOptional(v)); },
        NumberField::Kind::Length);
    numbers_ << field;
    return form_fields::labelled(label, field);
  };
  column_->addWidget(form_fields::row({{dimension("Largeur (m)", "largeur"), 0}, {dimension("Hauteur (m)", "hauteur"), 0}}));

  choices(column_, "Pose", "pose", poses(), row.value("pose").toString());
  choices(column_, "Matériau", "materiau", materiaux(), row.value("materiau").toString());
  choices(column_, "Vitrage", "type_vitrage", vitrages(), row.value("type_vitrage").toString());
  choices(column_, "Fermeture", "type_fermeture", fermetures(), row.value("type_fermeture").toString());
  voletSlot_ = new QVBoxLayout;
  voletSlot_->setContentsMargins(0, 0, 0, 0);
  column_->addLayout(voletSlot_);

  notes_ = dpeic_fields::notesField(row.value("notes").toString(), [this](const QString& t) { set("notes", t); });
  column_->addWidget(form_fields::labelled("Notes", notes_));
  auto* fermer = new QPushButton("Fermer");
  fermer->setObjectName("fermerButton");
  fermer->setProperty("variant", "filled");
  connect(fermer, &QPushButton::clicked, this, &MenuiserieSheet::closeRequested);
  column_->addWidget(fermer);
  column_->addStretch(1);
}
