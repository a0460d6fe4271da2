#include "features/mesurage/piece_descriptif_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/suggest_field.h"
#include "features/shared/survey_widgets.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/theme.h"

PieceDescriptifScreen::PieceDescriptifScreen(ProviderScope& scope, const QString& missionId, const QString& pieceId,
                                             QWidget* parent)
    : DossierPage(scope, missionId, parent), pieceId_(pieceId) {
  setObjectName("pieceDescriptifScreen");
  setBackHandler([this] { leave(); });
  rebuild();
}

void PieceDescriptifScreen::addKind(QVBoxLayout* col, const QString& key, const QString& label) {
  const AppTheme& theme = appTheme();
  QList<descriptif::Form::Value>& values = form_.values[key];
  QToolButton* add = survey_widgets::iconButton("add_circle_outline", "Ajouter un type supplémentaire",
                                                theme.scheme.primary, 22);
  add->setObjectName("ajouter_" + key);
  connect(add, &QToolButton::clicked, this, [this, key] {
    form_.values[key].append(descriptif::Form::Value{});
    rebuild();
  });
  auto* head = new QHBoxLayout;
  auto* title = new QLabel(label);
  title->setStyleSheet("font-weight: 600;");
  head->addWidget(title, 1);
  head->addWidget(add);
  col->addLayout(head);
  for (int i = 0; i < values.size(); ++i) {
    const QString hint = values.size() == 1 ? "Description " + label.toLower() + "…"
                                            : label + " – type " + QString::number(i + 1);
    auto* field = new SuggestField(hint, descriptif::suggestions(key), values[i].text);
    field->lineEdit()->setObjectName(key + "_" + QString::number(i));
    connect(field, &SuggestField::changed, this, [this, key, i](const QString& t) { form_.values[key][i].text = t; });
    if (values.size() == 1) {
      col->addWidget(field);
      continue;
    }
    QToolButton* del = survey_widgets::iconButton("remove_circle_outline", "Supprimer", theme.semantic.danger, 22);
    del->setObjectName("supprimer_" + key + "_" + QString::number(i));
    connect(del, &QToolButton::clicked, this, [this, key, i] {
      form_.values[key].removeAt(i);  // its mark goes with it
      rebuild();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(del, 0, Qt::AlignTop);
    col->addLayout(row);
  }
}

void PieceDescriptifScreen::build() {
  if (!loaded_) {
    const std::optional<SqlRow> room = scope_.read(mesurageRepoProvider, missionId_)->byId(pieceId_);
    loaded_ = true;
    found_ = room.has_value();
    if (room) {
      nom_ = room->value("nom").toString();
      form_ = descriptif::Form::fromJson(descriptif::parseDescriptif(room->value("descriptif_json")));
      loadedText_ = json::dump(form_.toJson());
    }
  }
  valider_ = nullptr;
  if (!found_) {
    setTitle({});
    setBodyMessage("Pièce introuvable");
    return;
  }
  const AppTheme& theme = appTheme();
  setTitle("Descriptif Matériaux");
  setSubtitle(nom_);

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(10);

  col->addWidget(new SectionHeader("Revêtements & Surfaces"));
  col->addWidget(form_fields::text("Précisez les matériaux. Appuyez sur + pour ajouter un type supplémentaire.",
                                   "bodySmall"));
  addKind(col, "sol", "Sol");
  addKind(col, "mur", "Murs");
  {
    auto* title = new QLabel("Plafond");
    title->setStyleSheet("font-weight: 600;");
    col->addWidget(title);
    auto* plafond = new SuggestField("Description plafond…", descriptif::suggestions("plafond"), form_.plafond);
    plafond->lineEdit()->setObjectName("plafond");
    connect(plafond, &SuggestField::changed, this, [this](const QString& t) { form_.plafond = t; });
    col->addWidget(plafond);
  }
  addKind(col, "plinthes", "Plinthes");

  col->addWidget(new SectionHeader("Menuiseries & Divers"));
  addKind(col, "portes", "Portes");
  addKind(col, "fenetres", "Fenêtres");
  addKind(col, "volets", "Volets");
  addKind(col, "garde_corps", "Garde-corps");
  addKind(col, "embrasures", "Embrasures");

  col->addWidget(new SectionHeader("Éléments supplémentaires"));
  col->addWidget(form_fields::text("VMC, cheminée, radiateur, climatisation…", "bodySmall"));
  if (form_.extras.isEmpty()) {
    auto* hint = form_fields::text("Appuyez pour ajouter un élément personnalisé", "bodySmall");
    hint->setStyleSheet("font-style: italic;");
    col->addWidget(hint);
  }
  for (int i = 0; i < form_.extras.size(); ++i) {
    auto* label = new QLineEdit(form_.extras[i].label);
    label->setObjectName("extraLabel_" + QString::number(i));
    label->setPlaceholderText("Élément (ex: VMC)");
    connect(label, &QLineEdit::textEdited, this, [this, i](const QString& t) { form_.extras[i].label = t; });
    auto* value = new QLineEdit(form_.extras[i].value);
    value->setObjectName("extraValue_" + QString::number(i));
    value->setPlaceholderText("Description (ex: Simple flux)");
    connect(value, &QLineEdit::textEdited, this, [this, i](const QString& t) { form_.extras[i].value = t; });
    QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 22);
    del->setObjectName("supprimerExtra_" + QString::number(i));
    connect(del, &QToolButton::clicked, this, [this, i] {
      form_.extras.removeAt(i);
      rebuild();
    });
    col->addWidget(form_fields::row({{label, 0}, {value, 0}, {del, 32}}));
  }
  auto* ajouter = new QPushButton("Ajouter un élément");
  ajouter->setObjectName("ajouterExtra");
  ajouter->setProperty("variant", "outlined");
  ajouter->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
  connect(ajouter, &QPushButton::clicked, this, [this] {
    form_.extras.append(descriptif::Form::Extra{});
    rebuild();
  });
  col->addWidget(ajouter);

  valider_ = new QPushButton("Valider le descriptif");
  valider_->setObjectName("validerDescriptif");
  valider_->setProperty("variant", "filled");
  connect(valider_, &QPushButton::clicked, this, &PieceDescriptifScreen::valider);
  col->addSpacing(8);
  col->addWidget(valider_);
  col->addStretch(1);
  setBody(page, true);
}

void PieceDescriptifScreen::leave() {
  if (!found_ || json::dump(form_.toJson()) == loadedText_) {
    close();
    return;
  }
  QDialog* dialog = dialogFrame(this, QStringLiteral("Enregistrer le descriptif ?"), "quitterDescriptif");
  auto* text = new QLabel(QStringLiteral("Les modifications du descriptif de « %1 » ne sont pas enregistrées.").arg(nom_));
  text->setWordWrap(true);
  text->setProperty("muted", true);
  dialog->layout()->addWidget(text);
  QPushButton* save = addDialogButtons(dialog, QStringLiteral("Enregistrer"), "filled");
  auto* discard = new QPushButton(QStringLiteral("Quitter sans enregistrer"));
  discard->setObjectName("quitterSansEnregistrer");
  discard->setProperty("variant", "text");
  QLayout* column = dialog->layout();
  static_cast<QBoxLayout*>(column->itemAt(column->count() - 1)->layout())->insertWidget(1, discard);  // the button row
  QPointer<PieceDescriptifScreen> self(this);
  connect(discard, &QPushButton::clicked, dialog, [dialog, self] {
    dialog->reject();
    if (self) self->close();
  });
  connect(dialog, &QDialog::accepted, this, &PieceDescriptifScreen::valider);
  dialog->open();
}

void PieceDescriptifScreen::valider() {
  const QString text = json::dump(form_.toJson());
  if (!write([&] { scope_.read(mesurageRepoProvider, missionId_)->update(pieceId_, {{"descriptif_json", text}}); }))
    return;
  bump();
  close();
}
