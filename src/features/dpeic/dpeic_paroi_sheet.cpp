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

ParoiSheet::ParoiSheet(ProviderScope& scope, const QString& missionId, const QString& paroiId, const QString& kind,
                       Json catalogue, QWidget* parent)
    : QWidget(parent), scope_(scope), missionId_(missionId), paroiId_(paroiId), kind_(kind),
      catalogue_(std::move(catalogue)) {
  setObjectName("paroiSheet");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 8, 16, 16);
  column_->setSpacing(10);
  redraw();
}

void ParoiSheet::set(const QString& column, const QVariant& value) {
  DossierPage::write(this, [&] {
    scope_.read(dpeicRepoProvider, missionId_)->update(DpeicRepository::kParoisTypes, paroiId_, {{column, value}});
  });
}

void ParoiSheet::choose(const QString& column, const QVariant& value) {
  set(column, value);
  redraw();
}

void ParoiSheet::setDimension(const QString& column, std::optional<double> value) {
  DossierPage::write(this, [&] {
    auto repo = scope_.read(dpeicRepoProvider, missionId_);
    if (!DpeicInventaire(*repo).setDimension(paroiId_, column, value)) return;
    const auto row = repo->byId(DpeicRepository::kParoisTypes, paroiId_);
    if (row && surface_) surface_->setText(text_format::compact(text_format::roundCents(row->value("surface_brute").toDouble())));
  });
}

void ParoiSheet::setBInput(const QString& column, const QVariant& value) {
  DossierPage::write(this, [&] {
    DpeicInventaire(*scope_.read(dpeicRepoProvider, missionId_)).setCoefficientBInput(paroiId_, column, value);
  });
  showB();
}

void ParoiSheet::showB() {
  if (!b_) return;
  DossierPage::write(this, [&] {
    const auto row = scope_.read(dpeicRepoProvider, missionId_)->byId(DpeicRepository::kParoisTypes, paroiId_);
    if (!row) return;
    const double b = DpeicInventaire::coefficientB(DpeicInventaire::decimal(row->value("aiu")), DpeicInventaire::decimal(row->value("aue")),
                                                   paroiFlag(row->value("aiu_isolee")),
                                                   paroiFlag(row->value("aue_isolee")));
    b_->setText(text_format::fixed(b, 2));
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

void ParoiSheet::redraw() {
  form_fields::clearLater(column_);
  surface_ = nullptr;
  b_ = nullptr;
  std::optional<SqlRow> row;
  if (!DossierPage::write(this, [&] {
        row = scope_.read(dpeicRepoProvider, missionId_)->byId(DpeicRepository::kParoisTypes, paroiId_);
      }) ||
      !row)
    return;
  const DpeicInventaire::Kind& kind = DpeicInventaire::kind(kind_);
  auto* header = form_fields::text(row->value("code").toString() + " — " + kind.label, "titleMedium");
  header->setObjectName("sheetHeader");
  column_->addWidget(header);

  if (kind.key == "mur") {
    column_->addWidget(survey_widgets::sectionTitle("Type de paroi"));
    column_->addWidget(dpeic_fields::chips("type_paroi", paroiOptions(DpeicInventaire::typesMur()),
                                           row->value("type_paroi").toString(),
                                           [this](const QString& v) { choose("type_paroi", v); }));
    column_->addWidget(survey_widgets::sectionTitle("Orientation"));
    column_->addWidget(dpeic_fields::chips("orientation", chipOptions(DpeicInventaire::orientations()),
                                           row->value("orientation").toString(),
                                           [this](const QString& v) { choose("orientation", v); }));
  }

  auto dimension = [&](const char* column) {
    return dpeic_fields::numField(
        column, row->value(column), [this, column](auto v) { setDimension(column, v); }, NumberField::Kind::Length);
  };
  surface_ = dpeic_fields::numField(
      "surface_brute", row->value("surface_brute"), [this](auto v) { set("surface_brute", paroiOptional(v)); },
      NumberField::Kind::Surface);
  column_->addWidget(form_fields::row({{form_fields::labelled("Longueur (m)", dimension("longueur")), 0},
                                       {form_fields::labelled("Hauteur (m)", dimension("hauteur")), 0},
                                       {form_fields::labelled("Surface (m²)", surface_), 0}}));

  column_->addWidget(form_fields::labelled(
      "Composition",
      dpeic_fields::dropdown("composition", DpeicVisite::catalogue(catalogue_, paroiCompositions(kind.key)),
                             row->value("composition").toString(), [this](const QString& v) { set("composition", paroiText(v)); })));
  column_->addWidget(form_fields::labelled(
      "Isolation", dpeic_fields::dropdown("isolation", DpeicVisite::catalogue(catalogue_, "ISOLATION_TYPES"),
                                          row->value("isolation").toString(),
                                          [this](const QString& v) { set("isolation", paroiText(v)); })));
  column_->addWidget(form_fields::labelled(
      "Épaisseur isolant (cm)",
      dpeic_fields::numField(
          "epaisseur_isolant", row->value("epaisseur_isolant"),
          [this](auto v) { set("epaisseur_isolant", paroiOptional(v)); }, NumberField::Kind::Thickness)));

  if (row->value("type_paroi").toString() == "mur-lnc") {
    column_->addWidget(coefficientBSection(*row));
    showB();
  }

  column_->addWidget(form_fields::labelled(
      "Notes", dpeic_fields::notesField(row->value("notes").toString(), [this](const QString& t) { set("notes", t); })));
  auto* fermer = new QPushButton("Fermer");
  fermer->setObjectName("fermerButton");
  fermer->setProperty("variant", "filled");
  connect(fermer, &QPushButton::clicked, this, &ParoiSheet::closeRequested);
  column_->addWidget(fermer);
  column_->addStretch(1);
}
