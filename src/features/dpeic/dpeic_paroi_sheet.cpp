#include "features/dpeic/dpeic_paroi_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/dpeic/dpeic_inventaire.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_sheet_fields.h"
#include "features/shared/dossier_page.h"
#include "features/dpeic/dpeic_visite.h"
#include "features/shared/survey_widgets.h"
#include "shared/form_fields.h"
#include "shared/text_format.h"

namespace {

const char* paroiCompositions(const QString& kind) {
  if (kind == "plancher-bas") return "COMPOSITIONS_PLANCHER_BAS";
  if (kind == "plancher-haut") return "COMPOSITIONS_PLANCHER_HAUT";
  return "COMPOSITIONS_MURS";
}

ChipOptions paroiOptions(const QList<dpeic::KeyLabel>& list) {
  ChipOptions options;
  for (const auto& [key, label] : list) options << ChipOption(key, label);
  return options;
}

bool paroiFlag(const QVariant& v) { return DpeicRepository::wholeNumber(v).value_or(0) == 1; }

// The empty first item of a drop-down clears the column.
QVariant paroiText(const QString& v) { return v.isEmpty() ? QVariant() : QVariant(v); }

QVariant paroiOptional(std::optional<double> v) { return v ? QVariant(*v) : QVariant(); }

}  // namespace

ParoiSheet::ParoiSheet(ProviderScope& scope, DossierPage* page, const QString& missionId, const QString& paroiId,
                       const QString& kind, Json catalogue, QWidget* parent)
    : QWidget(parent), scope_(scope), missionId_(missionId), paroiId_(paroiId), kind_(kind),
      catalogue_(std::move(catalogue)), edits_(scope, missionId, "paroi/" + paroiId, page) {
  setObjectName("paroiSheet");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 8, 16, 16);
  column_->setSpacing(10);
  showStored();
  dpeic_fields::followRow(this, scope_, missionId_, DpeicRepository::kParoisTypes, paroiId_, [this] { showStored(); });
}

bool ParoiSheet::set(const QString& column, const QVariant& value) {
  if (!edits_.store(this, column, [id = paroiId_, column, value](DpeicRepository& r) {
        r.update(DpeicRepository::kParoisTypes, id, {{column, value}});
      }))
    return false;
  Q_EMIT written();
  return true;
}

void ParoiSheet::choose(const QString& column, const QVariant& value) {
  // A choice whose write failed stays shown as chosen.
  if (set(column, value)) showStored();
}

void ParoiSheet::setDimension(const QString& column, std::optional<double> value) {
  // The dimension is stored even while the other one is missing: the page shows it too.
  auto computed = std::make_shared<bool>(false);
  if (!edits_.store(this, column, [id = paroiId_, column, value, computed](DpeicRepository& r) {
        *computed = DpeicInventaire(r).setDimension(id, column, value);
      }))
    return;
  if (*computed && surface_ && !edits_.waits("surface_brute"))
    DossierPage::read(this, [&] {
      const auto row = scope_.read(dpeicRepoProvider, missionId_)->byId(DpeicRepository::kParoisTypes, paroiId_);
      if (row) surface_->setText(text_format::compact(text_format::roundCents(row->value("surface_brute").toDouble())));
    });
  Q_EMIT written();
}

void ParoiSheet::setBInput(const QString& column, const QVariant& value) {
  if (edits_.store(this, column, [id = paroiId_, column, value](DpeicRepository& r) {
        DpeicInventaire(r).setCoefficientBInput(id, column, value);
      }))
    Q_EMIT written();
  showB();
}

void ParoiSheet::showB() {
  if (!b_) return;
  DossierPage::read(this, [&] {
    const auto row = scope_.read(dpeicRepoProvider, missionId_)->byId(DpeicRepository::kParoisTypes, paroiId_);
    if (!row) return;
    const double b = DpeicInventaire::coefficientB(DpeicInventaire::decimal(row->value("aiu")), DpeicInventaire::decimal(row->value("aue")),
                                                   paroiFlag(row->value("aiu_isolee")),
                                                   paroiFlag(row->value("aue_isolee")));
    b_->setText(text_format::french(b, 2));
  });
}

QWidget* ParoiSheet::coefficientBSection(const SqlRow& row) {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 8);
  col->addWidget(survey_widgets::sectionTitle("Coefficient b (local non chauffé)"));
  auto field = [&](const QString& label, const char* column) {
    return form_fields::labelled(label, dpeic_fields::numField(
                                            column, row.value(column),
                                            [this, column](auto v) { setBInput(column, paroiOptional(v)); },
                                            NumberField::Kind::Surface));
  };
  col->addWidget(form_fields::row({{field("Aiu (m²)", "aiu"), 0}, {field("Aue (m²)", "aue"), 0}}));
  auto* boxes = new QWidget;
  auto* line = new QHBoxLayout(boxes);
  line->setContentsMargins(0, 0, 0, 0);
  for (const auto& [label, column] : {std::pair<QString, QString>{"Aiu isolée", "aiu_isolee"},
                                      std::pair<QString, QString>{"Aue isolée", "aue_isolee"}}) {
    auto* check = new QCheckBox(label);
    check->setObjectName(column);
    check->setChecked(paroiFlag(row.value(column)));
    connect(check, &QCheckBox::toggled, this, [this, column = column](bool on) { setBInput(column, on ? 1 : 0); });
    line->addWidget(check);
  }
  line->addStretch(1);
  col->addWidget(boxes);
  QVBoxLayout* card = nullptr;
  col->addWidget(survey_widgets::card("bCalculeCard", &card));
  card->addWidget(form_fields::caption("b calculé"));
  b_ = form_fields::text(QString(), "titleMedium");
  b_->setObjectName("bCalcule");
  card->addWidget(b_);
  return box;
}

void ParoiSheet::showStored() {
  std::optional<SqlRow> row;
  if (!DossierPage::read(this, [&] {
        row = scope_.read(dpeicRepoProvider, missionId_)->byId(DpeicRepository::kParoisTypes, paroiId_);
      }))
    return;
  if (!row) {
    form_fields::clearLater(column_);
    made_ = false;
    return;
  }
  if (!made_) make(*row);
  const QString header = row->value("code").toString() + " — " + DpeicInventaire::kind(kind_).label;
  if (header_->text() != header) header_->setText(header);
  // A field whose write failed keeps what was typed until it is stored.
  if (typeParoi_ && !edits_.waits("type_paroi")) typeParoi_->setSelected(row->value("type_paroi").toString());
  if (orientation_ && !edits_.waits("orientation")) orientation_->setSelected(row->value("orientation").toString());
  for (NumberField* field : numbers_)
    if (field && !edits_.waits(field->lineEdit()->objectName()))
      dpeic_fields::showNumber(field, row->value(field->lineEdit()->objectName()));
  for (QComboBox* box : choices_)
    if (box && !edits_.waits(box->objectName())) dpeic_fields::showChoice(box, row->value(box->objectName()).toString());
  if (!edits_.waits("notes")) dpeic_fields::showNotes(notes_, row->value("notes").toString());

  // The coefficient b part, for a wall on an unheated space only.
  const bool lnc = row->value("type_paroi").toString() == "mur-lnc";
  if (lnc && !bSection_) bSlot_->addWidget(bSection_ = coefficientBSection(*row));
  if (!lnc && bSection_) delete bSection_;
  if (bSection_) {
    for (NumberField* field : bSection_->findChildren<NumberField*>())
      if (!edits_.waits(field->lineEdit()->objectName()))
        dpeic_fields::showNumber(field, row->value(field->lineEdit()->objectName()));
    for (QCheckBox* check : bSection_->findChildren<QCheckBox*>()) {
      if (edits_.waits(check->objectName())) continue;
      const QSignalBlocker quiet(check);
      check->setChecked(paroiFlag(row->value(check->objectName())));
    }
    showB();
  }
}

void ParoiSheet::make(const SqlRow& row) {
  made_ = true;
  const DpeicInventaire::Kind& kind = DpeicInventaire::kind(kind_);
  header_ = form_fields::text(QString(), "titleMedium");
  header_->setObjectName("sheetHeader");
  column_->addWidget(header_);

  if (kind.key == "mur") {
    column_->addWidget(survey_widgets::sectionTitle("Type de paroi"));
    typeParoi_ = dpeic_fields::chips("type_paroi", paroiOptions(DpeicInventaire::typesMur()),
                                     row.value("type_paroi").toString(),
                                     [this](const QString& v) { choose("type_paroi", v); });
    column_->addWidget(typeParoi_);
    column_->addWidget(survey_widgets::sectionTitle("Orientation"));
    orientation_ = dpeic_fields::chips("orientation", chipOptions(DpeicInventaire::orientations()),
                                       row.value("orientation").toString(),
                                       [this](const QString& v) { choose("orientation", v); });
    column_->addWidget(orientation_);
  }

  auto dimension = [&](const char* column) {
    NumberField* field = dpeic_fields::numField(
        column, row.value(column), [this, column](auto v) { setDimension(column, v); }, NumberField::Kind::Length);
    numbers_ << field;
    return field;
  };
  surface_ = dpeic_fields::numField(
      "surface_brute", row.value("surface_brute"), [this](auto v) { set("surface_brute", paroiOptional(v)); },
      NumberField::Kind::Surface);
  numbers_ << surface_;
  column_->addWidget(form_fields::row({{form_fields::labelled("Longueur (m)", dimension("longueur")), 0},
                                       {form_fields::labelled("Hauteur (m)", dimension("hauteur")), 0},
                                       {form_fields::labelled("Surface (m²)", surface_), 0}}));

  auto dropdown = [&](const QString& label, const char* column, const Json& entries) {
    QComboBox* box = dpeic_fields::dropdown(column, entries, row.value(column).toString(),
                                            [this, column](const QString& v) { set(column, paroiText(v)); });
    choices_ << box;
    column_->addWidget(form_fields::labelled(label, box));
  };
  dropdown("Composition", "composition", DpeicVisite::catalogue(catalogue_, paroiCompositions(kind.key)));
  dropdown("Isolation", "isolation", DpeicVisite::catalogue(catalogue_, "ISOLATION_TYPES"));
  NumberField* epaisseur = dpeic_fields::numField(
      "epaisseur_isolant", row.value("epaisseur_isolant"),
      [this](auto v) { set("epaisseur_isolant", paroiOptional(v)); }, NumberField::Kind::Thickness);
  numbers_ << epaisseur;
  column_->addWidget(form_fields::labelled("Épaisseur isolant (cm)", epaisseur));

  bSlot_ = new QVBoxLayout;
  bSlot_->setContentsMargins(0, 0, 0, 0);
  column_->addLayout(bSlot_);

  notes_ = dpeic_fields::notesField(row.value("notes").toString(), [this](const QString& t) { set("notes", t); });
  column_->addWidget(form_fields::labelled("Notes", notes_));
  auto* fermer = new QPushButton("Fermer");
  fermer->setObjectName("fermerButton");
  fermer->setProperty("variant", "filled");
  connect(fermer, &QPushButton::clicked, this, &ParoiSheet::closeRequested);
  column_->addWidget(fermer);
  column_->addStretch(1);
}
