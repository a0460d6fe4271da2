/*
 * Edits the name, level and non-visit of one stored room in a bottom sheet. The room is read
 * before anything is built, its values fill the fields, and an EditSession is told of each later
 * change. The session runs the store lambda, which checks the fields again and throws when one is
 * refused, so the rules hold on the ways out that bypass the button. The button gives its own
 * messages first, then closes the sheet only when the session reports a successful store.
 */
#include "features/mesurage/piece_form_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/mesurage/mesurage_providers.h"
#include "features/termites/termites_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/custom_chips.h"
#include "shared/edit_session.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/sheet_header.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"

QStringList motifsNonVisite() {
  return {QStringLiteral("Porte verrouillée"), "Local inaccessible", "Danger imminent", "Refus occupant",
          "Encombrement", QStringLiteral("Absence de clé"), "Autre"};
}

namespace {

// A text field followed by chips that fill it; the chip equal to the text shows selected.
QLineEdit* fieldWithChips(QVBoxLayout* col, const QString& label, const QString& hint, const QString& text,
                          ChoiceChips* chips, const QString& name) {
  // Field and chips follow each other. Choosing the chip "R+1" sets the text, whose textChanged
  // then selects that chip; typing "R+1" by hand selects it too, and a text matching no option is
  // still kept in the field. Setting an unchanged text emits no textChanged, so the exchange stops
  // there.
  auto* field = new QLineEdit(text);
  field->setObjectName(name);
  field->setPlaceholderText(hint);
  col->addWidget(form_fields::labelled(label, field));
  chips->setObjectName(name + "Chips");
  chips->setSelected(text);
  QObject::connect(field, &QLineEdit::textChanged, chips, &ChoiceChips::setSelected);
  QObject::connect(chips, &ChoiceChips::chosen, field, &QLineEdit::setText);
  col->addWidget(chips);
  return field;
}

}  // namespace

void showPieceFormSheet(QWidget* context, ProviderScope& scope, const QString& missionId, const QString& pieceId,
                        std::function<void()> closed) {
  std::shared_ptr<MesurageRepository> repo;
  std::optional<SqlRow> row;
  try {
    repo = scope.read(mesurageRepoProvider, missionId);
    row = repo->byId(pieceId);
  } catch (const std::exception& e) {
    // The sheet does not exist yet, so the message goes to the calling widget. On this way out, as
    // for a room not found, closed is not called.
    SnackBar::showMessage(context, QStringLiteral("Erreur : ") + userErrorText(e));
    return;
  }
  if (!row) return;

  auto* content = new QWidget;
  content->setObjectName("pieceFormSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 8, 20, 24);
  col->setSpacing(10);
  col->addWidget(new SheetHeader("edit", [](const AppTheme& t) { return t.scheme.primary; },
                                 QStringLiteral("Modifier la Pièce"), {}));

  QLineEdit* nom = fieldWithChips(col, QStringLiteral("Nom de la pièce *"), QStringLiteral("Ex: Salon..."),
                                  row->value("nom").toString(), new ChoiceChips(CustomChips::defaults()), "nom");
  const QVariant niveauValue = row->value("niveau");
  // Only a null level is shown as "RDC"; an empty string stays empty. The shown level is part of
  // every store, so a null one becomes "RDC" even when just the name was edited.
  QLineEdit* niveau = fieldWithChips(col, QStringLiteral("Niveau / Étage"), QStringLiteral("RDC, R+1..."),
                                     niveauValue.isNull() ? QStringLiteral("RDC") : niveauValue.toString(),
                                     new ChoiceChips(MesurageRepository::niveauxAvecExtras(0)), "niveau");

  auto* nonVisite = new SwitchTile(QStringLiteral("Pièce Non Visitée"),
                                   QStringLiteral("Activez cette option si la pièce est inaccessible."));
  nonVisite->setObjectName("nonVisite");
  nonVisite->setChecked(row->value("non_visite").toLongLong() == 1);
  col->addWidget(nonVisite);

  auto* motifBox = new QWidget;
  auto* motifCol = new QVBoxLayout(motifBox);
  motifCol->setContentsMargins(0, 0, 0, 0);
  motifCol->setSpacing(10);
  auto* motifChips = new ChoiceChips(motifsNonVisite());
  motifChips->setColor([](const AppTheme& t) { return t.semantic.danger; });
  QLineEdit* motif = fieldWithChips(motifCol, QStringLiteral("Motif *"), QStringLiteral("Ex: Porte verrouillée..."),
                                    row->value("motif_non_visite").toString(), motifChips, "motif");
  motifBox->setVisible(nonVisite->isChecked());
  // Hiding the box keeps the reason typed in it: switching off and on again brings it back. What
  // gets stored depends on the switch, not on that hidden text.
  QObject::connect(nonVisite, &SwitchTile::toggled, motifBox, &QWidget::setVisible);
  col->addWidget(motifBox);

  auto* save = new QPushButton(QStringLiteral("Mettre à jour"));
  save->setObjectName("mettreAJour");
  save->setProperty("variant", "filled");
  col->addSpacing(6);
  col->addWidget(save);

  // The room's edits: "Mettre à jour" stores them, and so does every other way out of the
  // sheet (Escape, a tap beside it, the window closing); a failed store keeps the sheet.
  const auto store = [=] {
    const QString name = nom->text().trimmed();
    // Thrown rather than returned, so the session sees a failed store. The wording completes an
    // error line, hence the lower-case start, unlike the button's full sentences.
    if (name.isEmpty()) throw failure(QStringLiteral("le nom de la pièce est requis."));
    const bool off = nonVisite->isChecked();
    const QString reason = motif->text().trimmed();
    if (off && reason.isEmpty()) throw failure(QStringLiteral("précisez le motif de non-visite."));
    ColumnValues values{{"nom", name},
                        {"niveau", niveau->text().trimmed()},
                        {"non_visite", off ? 1 : 0},
                        {"motif_non_visite", off ? QVariant(reason) : QVariant()}};
    // A room marked as not visited counts for no area, so both surfaces are set to 0 with its
    // reason. For a visited room the reason becomes null and the surfaces are left out of the
    // values: switching back to visited does not restore earlier figures.
    if (off) {
      setColumn(values, "surface_brute", 0);
      setColumn(values, "surface_nette", 0);
    }
    repo->update(pieceId, values);
  };
  auto* edits = new EditSession(content, store);
  // Starts once the fields hold the stored values and before their signals are connected, so
  // filling them is not taken for an edit.
  edits->begin(false);
  const auto changed = [edits] { edits->changed(); };
  // textChanged is needed here, not textEdited: a chip fills its field by code, which textEdited
  // does not report, and that choice would go unnoticed.
  for (QLineEdit* field : {nom, niveau, motif}) QObject::connect(field, &QLineEdit::textChanged, edits, changed);
  QObject::connect(nonVisite, &SwitchTile::toggled, edits, changed);

  BottomSheet* sheet = BottomSheet::open(context, content);
  sheet->setDraggableHeight(0.85, 0.25, 0.95);
  QObject::connect(save, &QPushButton::clicked, sheet, [=] {
    if (nom->text().trimmed().isEmpty()) {
      SnackBar::showMessage(sheet, QStringLiteral("Le nom de la pièce est requis."));
      return;
    }
    if (nonVisite->isChecked() && motif->text().trimmed().isEmpty()) {
      SnackBar::showMessage(sheet, QStringLiteral("Veuillez préciser le motif de non-visite."));
      return;
    }
    if (edits->submit()) sheet->done(1);
  });
  // The result code is ignored, so closed runs after a store and after a plain dismissal alike. It
  // is tested first because calling an empty std::function throws.
  QObject::connect(sheet, &BottomSheet::finished, sheet, [closed](int) {
    if (closed) closed();
  });
}
