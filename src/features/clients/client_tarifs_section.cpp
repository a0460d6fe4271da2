/*
 * Shows the client's price lines as editable cards and imports more of them from a workbook. Each
 * card writes to the model through the line index captured when it was made, so a card's position
 * in the layout must stay equal to its line's index in the model. Changes in the other direction
 * come through rebuild(), which patches existing cards, replaces those that can't be patched and
 * adds or drops cards at the end. The buttons change the model only; the cards follow at the next
 * rebuild().
 */
#include "features/clients/client_tarifs_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "shared/theme.h"
#include "features/clients/client_form_model.h"
#include "features/clients/import_message_dialog.h"
#include "features/clients/tarifs_sheet_import.h"
#include "platform/file_picker.h"
#include "platform/platform.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/number_field.h"
#include "shared/snack_bar.h"
#include "shared/stacking_row.h"
#include "shared/text_format.h"
#include "platform/error_text.h"

namespace {

const AppStyleRules importRules([](const AppTheme& theme) {
  return QStringLiteral("QPushButton#importTarifs { background: %1; color: %2; border: none; }")
      .arg(theme.semantic.success.name(), theme.semantic.onSuccess.name());
});

// A display text for "no type": the model receives nullopt in its place, so this label is not
// stored.
const QString kNoType = QStringLiteral("— Aucun —");

QLabel* note(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setProperty("fontPx", 12);
  return l;
}

}  // namespace

ClientTarifsSection::ClientTarifsSection(ClientFormModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("clientTarifs");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  col->addWidget(note(QStringLiteral("Tarifs spécifiques à ce client. S'ils existent, ils sont prioritaires sur les "
                                     "tarifs globaux."),
                      this));
  auto* buttons = new StackingRow;
  add_ = new QPushButton(QStringLiteral("+ Ajouter un tarif"), this);
  add_->setObjectName("addTarif");
  import_ = new QPushButton(QStringLiteral("Import Excel"), this);
  import_->setObjectName("importTarifs");
  buttons->addWidget(add_, 1);
  buttons->addWidget(import_, 1);
  col->addLayout(buttons);
  empty_ = note(QStringLiteral("Aucun tarif client — les tarifs globaux (Réglages) seront utilisés."), this);
  col->addWidget(empty_);
  auto* linesBox = new QWidget(this);
  lines_ = new QVBoxLayout(linesBox);
  lines_->setContentsMargins(0, 0, 0, 0);
  lines_->setSpacing(8);
  col->addWidget(linesBox);

  connect(add_, &QPushButton::clicked, this, [this] { model_.addTarif(); });
  connect(import_, &QPushButton::clicked, this, &ClientTarifsSection::importWorkbook);
  applyTheme();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    applyTheme();
    rebuild();
  });
  // Needs empty_ and lines_ to exist already, hence its place at the end.
  rebuild();
}

void ClientTarifsSection::applyTheme() {
  const AppTheme& theme = appTheme();
  import_->setIcon(MaterialIcons::icon("upload_file", 18, theme.semantic.onSuccess));
}

void ClientTarifsSection::rebuild() {
  const int count = static_cast<int>(model_.tarifs().size());
  empty_->setVisible(count == 0);
  // Patched in place: a line being typed in keeps its focus and its text when the form
  // shows a change made elsewhere.
  while (lines_->count() > count) {
    // Cards go from the end so that those left keep the index their handlers captured. takeAt()
    // hands over the layout item, which does not own its widget, so both are deleted.
    QLayoutItem* item = lines_->takeAt(lines_->count() - 1);
    delete item->widget();
    delete item;
  }
  for (int i = 0; i < count; ++i) {
    if (i >= lines_->count()) {
      lines_->addWidget(lineCard(i));
    } else if (QWidget* card = lines_->itemAt(i)->widget(); !patchCard(card, model_.tarifs()[i])) {
      // Deleting the widget also takes its item out of the layout, which frees position i for the
      // new card.
      delete card;
      lines_->insertWidget(i, lineCard(i));
    }
  }
}

// Brings a card up to its line, or returns false, before touching any field, when it must be
// replaced. For example, the focused price reads 50, but a line above was removed and this
// position now holds 80: writing 80 under the cursor would mix up two lines. A focused field that
// is empty does not force a replacement.
bool ClientTarifsSection::patchCard(QWidget* card, const ClientTarif& line) {
  // A price of 0 and an empty price field stand for the same state, as in lineCard(); a rate of 0
  // is shown as a number.
  const auto prix = line.prixHt == 0 ? std::optional<double>() : std::optional<double>(line.prixHt);
  const auto valueOf = [&](NumberField* number) {
    return number->lineEdit()->objectName() == "prix" ? prix : std::optional<double>(line.tva);
  };
  // A number being typed is kept; one that reads as another line's (the lines moved
  // under it) is not: the card is made again.
  for (NumberField* number : card->findChildren<NumberField*>())
    if (number->lineEdit()->hasFocus() && number->value() && number->value() != valueOf(number)) return false;
  for (auto [name, text] : {std::pair{"code", line.codeProduit}, std::pair{"label", line.label}}) {
    // The fields are found by the object names given in lineCard(); renaming one there without
    // changing it here would give a null pointer.
    auto* edit = card->findChild<QLineEdit*>(name);
    // Skipping equal text keeps the cursor where the user has it. setText() does not emit
    // textEdited, so the patch is not taken for an edit.
    if (edit->text() == text) continue;
    edit->setText(text);
    edit->setCursorPosition(0);
  }
  for (NumberField* number : card->findChildren<NumberField*>())
    if (const auto value = valueOf(number); number->value() != value)
      number->setText(value ? text_format::decimal1(*value) : QString());
  auto* type = card->findChild<QComboBox*>("type");
  const QString shown = line.typeDiagnostic.value_or(kNoType);
  // setCurrentText() on a list that can't be typed in ignores a text it does not hold, so an
  // unknown label is added first.
  if (type->findText(shown) < 0) type->addItem(shown);
  if (type->currentText() != shown) type->setCurrentText(shown);
  return true;
}

QWidget* ClientTarifsSection::lineCard(int index) {
  // This reference serves while the card is being built; the handlers below capture the index
  // instead, because the list can change under them.
  const ClientTarif& line = model_.tarifs()[index];
  auto* card = new QFrame;
  card->setProperty("card", true);
  card->setObjectName(QStringLiteral("tarifLine%1").arg(index));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(12, 10, 8, 10);
  col->setSpacing(8);

  auto* code = new QLineEdit(line.codeProduit, card);
  code->setObjectName("code");
  auto* label = new QLineEdit(line.label, card);
  label->setObjectName("label");
  label->setPlaceholderText(QStringLiteral("Diagnostic DPE"));
  for (QLineEdit* e : {code, label}) e->setCursorPosition(0);  // a long label shows its start
  auto* remove = new QToolButton(card);
  remove->setProperty("variant", "icon");
  remove->setIcon(MaterialIcons::icon("delete", 20, appTheme().semantic.danger));
  remove->setToolTip(QStringLiteral("Supprimer"));
  remove->setAccessibleName(QStringLiteral("Supprimer"));
  auto* first = form_fields::row({{form_fields::labelled(QStringLiteral("Code"), code, card), 90},
                                  {form_fields::labelled(QStringLiteral("Libellé"), label, card), 0}},
                                 card);
  first->layout()->addWidget(remove);
  // The button joins the row after the helper made it, aligned to the bottom to sit level with the
  // fields instead of their captions. The cast holds only as long as form_fields::row() uses a
  // QHBoxLayout.
  static_cast<QHBoxLayout*>(first->layout())->setAlignment(remove, Qt::AlignBottom);
  col->addWidget(first);

  auto* prix = new NumberField(NumberField::Kind::Money, "prix", card);
  prix->setText(line.prixHt == 0 ? QString() : text_format::decimal1(line.prixHt));
  auto* tva = new NumberField(NumberField::Kind::Percent, "tva", card);
  tva->setText(text_format::decimal1(line.tva));
  auto* type = new QComboBox(card);
  type->setObjectName("type");
  // Shares the row with the price instead of claiming the width of its longest label.
  type->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  type->setMinimumContentsLength(8);
  type->addItem(kNoType);
  type->addItems(clientTarifDiagnosticTypes());
  if (line.typeDiagnostic) {
    // A label from elsewhere (an older list, an import) stays as it is.
    if (type->findText(*line.typeDiagnostic) < 0) type->addItem(*line.typeDiagnostic);
    type->setCurrentText(*line.typeDiagnostic);
  }
  col->addWidget(form_fields::row({{form_fields::labelled(QStringLiteral("Prix HT"), prix, card), 0},
                                   {form_fields::labelled(QStringLiteral("TVA %"), tva, card), 80},
                                   {form_fields::labelled(QStringLiteral("Diag"), type, card), 0}},
                                  card));

  connect(code, &QLineEdit::textEdited, this, [this, index](const QString& t) { model_.setTarifCode(index, t); });
  connect(label, &QLineEdit::textEdited, this, [this, index](const QString& t) { model_.setTarifLabel(index, t); });
  // The model's setter takes text, so the number is turned back into text; the model then applies
  // its own rule to what does not read.
  connect(prix, &NumberField::valueEdited, this,
          [this, index](std::optional<double> v) { model_.setTarifPrix(index, NumberField::textOf(v)); });
  connect(tva, &NumberField::valueEdited, this,
          [this, index](std::optional<double> v) { model_.setTarifTva(index, NumberField::textOf(v)); });
  // activated fires for the user's choice alone, so setting the type from patchCard() does not
  // write to the model. Item 0 is the "no type" entry, added first in the list.
  connect(type, &QComboBox::activated, this, [this, index, type](int i) {
    model_.setTarifType(index, i == 0 ? std::nullopt : std::optional<QString>(type->itemText(i)));
  });
  connect(remove, &QToolButton::clicked, this, [this, index] {
    // The line is read at the click, not when the card was made, so the question names the text as
    // it is now, or the code when the label is empty.
    const ClientTarif& line = model_.tarifs().at(index);
    confirmAction(this, QStringLiteral("Supprimer ce tarif ?"), QStringLiteral("Supprimer"),
                  [this, index] { model_.removeTarif(index); }, line.label.isEmpty() ? line.codeProduit : line.label,
                  true);
  });
  return card;
}

void ClientTarifsSection::importWorkbook() {
  // The picker may answer after the form has been closed; the guarded pointer is then null and the
  // answer is dropped.
  QPointer<ClientTarifsSection> self(this);
  Platform::filePicker().pickFile(this, QStringLiteral("Excel"), {"xlsx", "xls"}, [self](std::optional<QString> path) {
    if (!self || !path) return;
    QList<ClientTarif> lines;
    try {
      // The workbook is read in full before the model is touched: a failure shows its message and
      // leaves the existing lines as they were.
      lines = TarifsSheetImport::readFile(*path);
    } catch (const std::exception& e) {
      SnackBar::showMessage(self, QStringLiteral("Import impossible : ") + userErrorText(e));
      return;
    }
    self->model_.appendTarifs(lines);
    ImportMessageDialog::done(self, QString::number(lines.size()) + QStringLiteral(" tarif(s) importé(s)."),
                              QStringLiteral("Import réussi"))
        ->setObjectName("tarifsImportDone");
  });
}
