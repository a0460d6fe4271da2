/*
 * Shows the materials of one measured room as an editable form and writes them back as JSON in the
 * room's descriptif_json column. build() reads the room into form_ and lays out one row per value;
 * typing in a row or deleting it changes form_, then storeForm() hands the serialised form to the
 * edit session if it differs from storedText_. Rows and values are tied by position alone
 * (kinds_[key].rows with form_.values[key], extras_.rows with form_.extras), so both lists must
 * grow and shrink together. valider() forces a last store and closes the page once nothing is left
 * unsaved.
 */
#include "features/mesurage/piece_descriptif_screen.h"

#include "data/db/sqlite_db.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/suggest_field.h"
#include "features/shared/survey_widgets.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/theme.h"

PieceDescriptifScreen::PieceDescriptifScreen(ProviderScope& scope, const QString& missionId, const QString& pieceId,
                                             QWidget* parent)
    : DossierPage(scope, missionId, parent), pieceId_(pieceId) {
  setObjectName("pieceDescriptifScreen");
  // Called from this constructor's body, when pieceId_ is set and virtual calls reach this class's
  // build(); the base constructor would be too early for both.
  rebuild();
}

// Lays out one material: a title with its add button, then a holder whose own layout takes the
// value rows. Giving the rows their own column lets a later tap on the add button append at the
// end of this material instead of at the end of the page.
void PieceDescriptifScreen::addKind(QVBoxLayout* col, const QString& key, const QString& label) {
  QToolButton* add = survey_widgets::iconButton("add_circle_outline", "Ajouter un type supplémentaire",
                                                appTheme().scheme.primary, 22);
  add->setObjectName("ajouter_" + key);
  connect(add, &QToolButton::clicked, this, [this, key] {
    // The empty value joins form_ before its row is made, so the row's index already has a value
    // behind it when its handlers look it up. Nothing is stored yet: the next call to storeForm()
    // carries the new entry.
    form_.values[key].append(descriptif::Form::Value{});
    addValueLine(key, {});
    renumber(key);
  });
  auto* head = new QHBoxLayout;
  auto* title = new QLabel(label);
  survey_widgets::textLook(title, 0, 600);
  head->addWidget(title, 1);
  head->addWidget(add);
  col->addLayout(head);
  auto* holder = new QWidget;
  col->addWidget(holder);
  Lines& lines = kinds_[key];
  // The column must be registered before the loop below, because addValueLine() finds it through
  // kinds_[key]. The assignment also drops the row pointers of an earlier layout.
  lines = Lines{label, new QVBoxLayout(holder), {}};
  lines.column->setContentsMargins(0, 0, 0, 0);
  lines.column->setSpacing(col->spacing());
  for (const descriptif::Form::Value& value : form_.values[key]) addValueLine(key, value.text);
  renumber(key);
}

// Adds only the widgets; the caller must already have the matching entry at the same place in
// form_.values[key]. The handlers keep the row pointer and not an index: after the first of three
// rows is deleted, the old third row is found at index 1 and still edits its own value.
void PieceDescriptifScreen::addValueLine(const QString& key, const QString& text) {
  Lines& lines = kinds_[key];
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* field = new SuggestField({}, descriptif::suggestions(key), text);
  QToolButton* del = survey_widgets::iconButton("remove_circle_outline", "Supprimer", appTheme().semantic.danger, 22);
  line->addWidget(field, 1);
  line->addWidget(del, 0, Qt::AlignTop);
  lines.column->addWidget(row);
  lines.rows << row;
  // The line's place is read when it is used: lines before it may have gone.
  connect(field, &SuggestField::changed, this, [this, key, row](const QString& t) {
    const int i = int(kinds_[key].rows.indexOf(row));
    if (i >= 0 && i < form_.values[key].size()) form_.values[key][i].text = t;
    storeForm();
  });
  connect(del, &QToolButton::clicked, this, [this, key, row] {
    Lines& lines = kinds_[key];
    const int i = int(lines.rows.indexOf(row));
    if (i < 0 || i >= form_.values[key].size()) return;
    form_.values[key].removeAt(i);  // its mark goes with it
    removeLine(lines, row);
    renumber(key);
    storeForm();
  });
}

// Must run after each change in the number of rows. A single "sol" row is named sol_0, has the
// hint "Description sol…" and hides its delete button, so the last value cannot be removed; with
// two rows the hints become "Sol – type 1" and "Sol – type 2" and both buttons appear.
void PieceDescriptifScreen::renumber(const QString& key) {
  const Lines& lines = kinds_[key];
  const int count = int(lines.rows.size());
  for (int i = 0; i < count; ++i) {
    QWidget* row = lines.rows[i];
    auto* field = row->findChild<SuggestField*>();
    field->lineEdit()->setObjectName(key + "_" + QString::number(i));
    field->lineEdit()->setPlaceholderText(count == 1 ? "Description " + lines.label.toLower() + "…"
                                                     : lines.label + " – type " + QString::number(i + 1));
    auto* del = row->findChild<QToolButton*>();
    del->setObjectName("supprimer_" + key + "_" + QString::number(i));
    del->setVisible(count > 1);
  }
}

void PieceDescriptifScreen::addExtraLine(const descriptif::Form::Extra& extra) {
  auto* label = new QLineEdit(extra.label);
  label->setPlaceholderText("Élément (ex: VMC)");
  auto* value = new QLineEdit(extra.value);
  value->setPlaceholderText("Description (ex: Simple flux)");
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", appTheme().semantic.danger, 22);
  QWidget* row = form_fields::row({{label, 0}, {value, 0}, {del, 32}});
  extras_.column->addWidget(row);
  extras_.rows << row;
  // Gives the row's present place in form_.extras, or -1 when the row has left the list or has no
  // entry behind it; the handlers then leave the form's entries alone.
  auto at = [this, row] {
    const int i = int(extras_.rows.indexOf(row));
    return i < form_.extras.size() ? i : -1;
  };
  connect(label, &QLineEdit::textEdited, this, [this, at](const QString& t) {
    if (const int i = at(); i >= 0) form_.extras[i].label = t;
    storeForm();
  });
  connect(value, &QLineEdit::textEdited, this, [this, at](const QString& t) {
    if (const int i = at(); i >= 0) form_.extras[i].value = t;
    storeForm();
  });
  connect(del, &QToolButton::clicked, this, [this, at, row] {
    const int i = at();
    if (i < 0) return;
    form_.extras.removeAt(i);
    removeLine(extras_, row);
    renumberExtras();
    storeForm();
  });
}

void PieceDescriptifScreen::renumberExtras() {
  for (int i = 0; i < extras_.rows.size(); ++i) {
    // The two fields are told apart by their order in the row, label first and value second, so
    // changing the order in addExtraLine() would swap these names.
    const QList<QLineEdit*> fields = extras_.rows[i]->findChildren<QLineEdit*>();
    fields[0]->setObjectName("extraLabel_" + QString::number(i));
    fields[1]->setObjectName("extraValue_" + QString::number(i));
    extras_.rows[i]->findChild<QToolButton*>()->setObjectName("supprimerExtra_" + QString::number(i));
  }
  noExtra_->setVisible(extras_.rows.isEmpty());
}

// Takes the row out of the list and the layout at once, so that renumbering no longer counts it,
// but defers its destruction: the call comes from the click signal of a button inside that row,
// which must outlive its own handler.
void PieceDescriptifScreen::removeLine(Lines& lines, QWidget* row) {
  lines.rows.removeOne(row);
  lines.column->removeWidget(row);
  row->hide();
  row->setParent(nullptr);
  row->deleteLater();
}

void PieceDescriptifScreen::build() {
  // Later builds skip the read and lay out form_ as it stands, so a rebuild keeps what was typed,
  // stored or not.
  if (!loaded_) {
    const std::optional<SqlRow> room = scope_.read(mesurageRepoProvider, missionId_)->byId(pieceId_);
    loaded_ = true;
    found_ = room.has_value();
    if (room) {
      nom_ = room->value("nom").toString();
      form_ = descriptif::Form::fromJson(descriptif::parseDescriptif(room->value("descriptif_json")));
      // The comparison text is the form serialised again, not the column's raw text. A mere
      // difference in JSON layout between the two therefore does not pass for an edit.
      storedText_ = json::dump(form_.toJson());
    }
  }
  if (!found_) {
    // With no room there is no button to offer, and validerButton() gives null.
    valider_ = nullptr;
    setTitle({});
    setBodyMessage("Pièce introuvable");
    return;
  }
  setTitle("Descriptif Matériaux");
  setSubtitle(nom_);
  // The form is the page's own copy: a write elsewhere changes nothing it shows.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 10, this);
  // Without a new column the method stops before kinds_ is cleared, so the rows already registered
  // keep answering their handlers.
  if (!col) return;
  kinds_.clear();

  col->addWidget(new SectionHeader("Revêtements & Surfaces"));
  col->addWidget(form_fields::text("Précisez les matériaux. Appuyez sur + pour ajouter un type supplémentaire.",
                                   "bodySmall"));
  addKind(col, "sol", "Sol");
  addKind(col, "mur", "Murs");
  {
    auto* title = new QLabel("Plafond");
    survey_widgets::textLook(title, 0, 600);
    col->addWidget(title);
    auto* plafond = new SuggestField("Description plafond…", descriptif::suggestions("plafond"), form_.plafond);
    plafond->lineEdit()->setObjectName("plafond");
    connect(plafond, &SuggestField::changed, this, [this](const QString& t) {
      form_.plafond = t;
      storeForm();
    });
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
  noExtra_ = form_fields::text("Appuyez pour ajouter un élément personnalisé", "bodySmall");
  noExtra_->setProperty("surveyItalic", true);
  col->addWidget(noExtra_);
  auto* extras = new QWidget;
  col->addWidget(extras);
  extras_ = Lines{{}, new QVBoxLayout(extras), {}};
  extras_.column->setContentsMargins(0, 0, 0, 0);
  extras_.column->setSpacing(col->spacing());
  for (const descriptif::Form::Extra& extra : form_.extras) addExtraLine(extra);
  renumberExtras();
  auto* ajouter = new QPushButton("Ajouter un élément");
  ajouter->setObjectName("ajouterExtra");
  ajouter->setProperty("variant", "outlined");
  ajouter->setIcon(MaterialIcons::icon("add", 18, appTheme().scheme.primary));
  connect(ajouter, &QPushButton::clicked, this, [this] {
    // As for a material's value, the entry comes first, then its row, then the numbering, which
    // also hides the "Appuyez pour ajouter" hint. Storing waits for the next edit.
    form_.extras.append(descriptif::Form::Extra{});
    addExtraLine({});
    renumberExtras();
  });
  col->addWidget(ajouter);

  valider_ = new QPushButton("Valider le descriptif");
  valider_->setObjectName("validerDescriptif");
  valider_->setProperty("variant", "filled");
  connect(valider_, &QPushButton::clicked, this, &PieceDescriptifScreen::valider);
  col->addSpacing(8);
  col->addWidget(valider_);
  col->addStretch(1);
  setBody(content_.widget(), true);
}

void PieceDescriptifScreen::storeForm(bool force) {
  const QString text = json::dump(form_.toJson());
  if (!force && text == storedText_) return;
  // Set before the write is tried, so it means "handed over", not "written". After a failure,
  // calling again with the same text does nothing unless forced; the session is the one that holds
  // the pending write.
  storedText_ = text;
  edits()->storeEdit(QStringLiteral("descriptif_json"),
            [repo = scope_.read(mesurageRepoProvider, missionId_), id = pieceId_, text] {
              repo->update(id, {{"descriptif_json", text}});
            });
}

void PieceDescriptifScreen::valider() {
  if (!found_) return;
  // Forced, so that a text equal to storedText_ whose write failed earlier is tried again on this
  // tap.
  storeForm(true);
  // A write that failed was said; the form stays as typed. The form shows what it
  // stored: the others are told, this page closes as it is.
  if (edits()->isDirty()) return;
  bumpOthers();
  close();
}

// The form is the page's own copy, read once: no write changes what it shows.
bool PieceDescriptifScreen::concerns(const TableChanges& changes) const {
  (void)changes;
  return false;
}
