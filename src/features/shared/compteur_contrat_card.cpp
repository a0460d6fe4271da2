/*
 * Lays the meter and contract card out once, then keeps it in step with the survey row through
 * showStored. A column name is the thread through it all: it is the object name of each line edit
 * and photo button, the key read from the row and the key handed to write. User actions go out
 * through write and don't touch the widgets here, so the display follows when the owner of the
 * card passes the new row to showStored. Typed text is written without a bump; scans, photos,
 * removals and the owner's copy ask for one.
 */
#include "features/shared/compteur_contrat_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/shared/control_card_parts.h"
#include "features/shared/dossier_page.h"
#include "features/shared/survey_widgets.h"
#include "features/shared/titulaire_proprietaire.h"
#include "shared/barcode_scanner_page.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/theme.h"
#include "shared/stacking_row.h"

namespace {

// The inner line edit carries the bare column name because showStored looks its value up by it;
// the outer field takes the "field_" prefix to stay distinct. The lambda copies write and column,
// as it outlives this call.
MicTextField* makeTextField(const QString& label, const QString& hint, const QString& column, const QVariantMap& row,
                        const CompteurContratCard::Write& write) {
  auto* field = new MicTextField(label, hint, 1, row.value(column).toString(),
                                 [write, column](const QString& text) { write({{column, text}}, false); });
  field->setObjectName("field_" + column);
  field->lineEdit()->setObjectName(column);
  return field;
}

// Used both when a button is made and when showStored recolours it, so the picture stays the same
// and just the tint changes.
QString photoIcon(const QString& column) {
  return column == QLatin1String("photo_compteur") ? QStringLiteral("photo_camera")
                                                   : QStringLiteral("center_focus_strong");
}

}  // namespace

CompteurContratCard::CompteurContratCard(const Labels& labels, const QVariantMap& row, DossierPage* page, Write write,
                                         QWidget* top) {
  // Every text field goes through this lambda so that it lands in texts_; one made without it
  // would keep its first text when the row changes.
  const auto textField = [this, &row, &write](const QString& label, const QString& hint, const QString& column) {
    MicTextField* field = makeTextField(label, hint, column, row, write);
    texts_ << field;
    return field;
  };
  setObjectName("compteurContratCard");
  setProperty("card", true);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(10);
  auto* heading = new QLabel("Compteur & Contrat");
  heading->setProperty("textStyle", "titleMedium");
  heading->setProperty("bold", true);
  col->addWidget(heading);
  if (top) col->addWidget(top);

  const AppTheme& theme = appTheme();
  auto* meterRow = new QHBoxLayout;
  meterRow->addWidget(textField("N° Compteur", labels.compteurHint, "numero_compteur"), 1);
  QToolButton* scan = survey_widgets::iconButton("qr_code_scanner", labels.scanTooltip, theme.scheme.primary);
  scan->setObjectName("scanCompteur");
  // The scanner and the photo picker answer later, when the page may be gone, so the lambdas hold
  // this guarded pointer and test it again inside the scanner's answer. An answer without a code
  // writes nothing.
  QPointer<DossierPage> guard(page);
  connect(scan, &QToolButton::clicked, this, [guard, write, title = labels.scanTitle] {
    if (!guard) return;
    showBarcodeScanner(guard, title, [guard, write](std::optional<QString> code) {
      if (guard && code) write({{"numero_compteur", *code}}, true);
    });
  });
  meterRow->addWidget(scan);
  const QList<QPair<QString, QString>> photos{{"photo_compteur", "Photo compteur (vue large)"},
                                              {"photo_compteur_pres", "Photo de près (index lisible)"}};
  for (const auto& [column, tooltip] : photos) {
    QToolButton* b = survey_widgets::iconButton(photoIcon(column), tooltip, theme.scheme.onSurfaceVariant);
    b->setObjectName(column);
    // The init capture makes a named copy of the structured binding, which C++ before C++20 can't
    // capture directly.
    connect(b, &QToolButton::clicked, this, [guard, write, column = column] {
      if (guard) pickDossierPhoto(guard, column, [write, column](const QString& path) { write({{column, path}}, true); });
    });
    meterRow->addWidget(b);
    photoButtons_ << b;
  }
  col->addLayout(meterRow);
  // The strip reports just a path, so the column is found by comparing with row_, the last row
  // shown. If both columns hold that path, both are cleared. The null QVariant empties the column.
  strip_ = new survey_widgets::PhotoStripSlot({}, [this, write](const QString& path) {
    for (const QString column : {"photo_compteur", "photo_compteur_pres"})
      if (row_.value(column).toString() == path) write({{column, QVariant()}}, true);
  });
  col->addWidget(strip_);

  for (const Field& f : labels.livraison) col->addWidget(textField(f.label, f.hint, f.column));

  auto* holderRow = new StackingRow;
  auto* holder = new QLabel("Titulaire du contrat");
  holder->setProperty("semiBold", true);
  holderRow->addWidget(holder, 1);
  auto* same = new QPushButton("Identique au propriétaire");
  same->setObjectName("identiqueProprietaire");
  same->setProperty("variant", "text");
  connect(same, &QPushButton::clicked, this, [guard, write] {
    if (!guard) return;
    // The holder is written when read returns true and values were found; otherwise the holder
    // fields keep what they have.
    std::optional<ColumnValues> values;
    if (guard->read([&] { values = titulaireDuProprietaire(guard->scope(), guard->missionId()); }) && values)
      write(*values, true);
  });
  holderRow->addWidget(same);
  col->addLayout(holderRow);

  col->addWidget(form_fields::row({{textField("Prénom", {}, "titulaire_prenom"), 0},
                                   {textField("Nom", {}, "titulaire_nom"), 0}}));
  col->addWidget(textField("Adresse", {}, "titulaire_adresse"));
  MicTextField* cp = textField("Code postal", {}, "titulaire_cp");
  // A hint for on-screen keyboards, not a validator: letters from a physical keyboard still get
  // in.
  cp->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  col->addWidget(form_fields::row({{cp, 120}, {textField("Ville", {}, "titulaire_ville"), 0}}));
  // Has to come last: it dereferences strip_ and goes through texts_ and photoButtons_, which are
  // complete just now. It also sets row_, needed by the strip's removal.
  showStored(row);
}

// Keeps the row for the strip's removal lambda, then updates the existing widgets instead of
// rebuilding them. A column missing from the row reads as an empty string, so its text is shown
// empty and its photo as not taken.
void CompteurContratCard::showStored(const QVariantMap& row) {
  row_ = row;
  for (MicTextField* field : texts_) field->showStored(row.value(field->lineEdit()->objectName()).toString());
  const AppTheme& theme = appTheme();
  QStringList setPhotos;
  for (QToolButton* b : photoButtons_) {
    const QString path = row.value(b->objectName()).toString();
    const bool set = !path.isEmpty();
    if (set) setPhotos << path;
    // Skips the icon when the state is unchanged. On the first call photoSet is not yet valid, so
    // the icon is set even for a missing photo; later, going from no path to a path recolours it
    // once, and replacing one path by another leaves it alone.
    if (b->property("photoSet").isValid() && b->property("photoSet").toBool() == set) continue;
    b->setProperty("photoSet", set);
    b->setIcon(MaterialIcons::icon(photoIcon(b->objectName()), b->iconSize().width(),
                                   set ? theme.semantic.success : theme.scheme.onSurfaceVariant));
  }
  // Paths follow the button order, wide view before close view; with no photo the strip gets an
  // empty list.
  strip_->setPhotos(setPhotos);
}
