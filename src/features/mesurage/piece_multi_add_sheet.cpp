/*
 * Lets the user queue several rooms, each with a name and a level, and inserts them in one go.
 * Names come from the text field or from suggestion chips, pass through addName() and wait in
 * pending_, where a card can edit or remove them. Every change to the queue ends in
 * refreshPending(), which redraws the cards and, through noteInput(), tells the edit session
 * whether there is something to lose. submit() makes the session run insertPending(), which
 * empties the queue room by room so that a failure leaves just the rooms not yet written.
 */
#include "features/mesurage/piece_multi_add_sheet.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/mesurage/mesurage_providers.h"
#include "features/termites/termites_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "platform/error_text.h"
#include "shared/custom_chips.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/sheet_header.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

// A small dialog: a title, a text field, optional extra content, "Annuler" and a confirm button.
QDialog* textDialog(QWidget* parent, const QString& title, const QString& label, const QString& hint,
                    const QString& text, const QString& confirmLabel, QLineEdit** field, QWidget* extra = nullptr) {
  // The new field goes back through the out parameter, for the caller to read once the dialog is
  // accepted. Return accepts as the confirm button does, even on a blank text, so the callers'
  // handlers have to ignore blanks themselves.
  QDialog* dialog = dialogFrame(parent, title, "textDialog");
  *field = new QLineEdit(text);
  (*field)->setObjectName("dialogField");
  (*field)->setPlaceholderText(hint);
  dialog->layout()->addWidget(form_fields::labelled(label, *field));
  if (extra) dialog->layout()->addWidget(extra);
  addDialogButtons(dialog, confirmLabel, "text");
  QObject::connect(*field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  return dialog;
}

}  // namespace

// The names in taken are those already used in the mission; they serve only to number new ones.
// The session's lambda drops the count from insertPending(), since failure is signalled by an
// exception.
PieceMultiAddSheet::PieceMultiAddSheet(std::shared_ptr<MesurageRepository> repo, QStringList taken,
                                       QStringList suggestions, QWidget* parent)
    : QWidget(parent),
      repo_(std::move(repo)),
      taken_(std::move(taken)),
      suggestions_(std::move(suggestions)),
      edits_(new EditSession(this, [this] { insertPending(); })) {
  setObjectName("pieceMultiAddSheet");
  edits_->begin(true);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 8, 20, 24);
  col->setSpacing(10);
  col->addWidget(new SheetHeader("playlist_add", [](const AppTheme& t) { return t.scheme.primary; },
                                 QStringLiteral("Nouvelles pièces"), {}));

  col->addWidget(form_fields::caption(QStringLiteral("Niveau / Étage")));
  levels_ = new ChoiceChips;
  levels_->setObjectName("levels");
  connect(levels_, &ChoiceChips::chosen, this, &PieceMultiAddSheet::selectLevel);
  col->addWidget(levels_);

  name_ = new QLineEdit;
  name_->setObjectName("nom");
  name_->setPlaceholderText(QStringLiteral("Ex: Salon… (↵ pour ajouter)"));
  QAction* add = name_->addAction(MaterialIcons::icon("add_circle", 20, appTheme().scheme.primary),
                                  QLineEdit::TrailingPosition);
  add->setObjectName("addName");
  add->setToolTip(QStringLiteral("Ajouter"));
  connect(add, &QAction::triggered, this, [this] { addName(name_->text()); });
  connect(name_, &QLineEdit::returnPressed, this, [this] { addName(name_->text()); });
  // textEdited reports typing only. When addName() empties the field by code, it is
  // refreshPending() that brings the session up to date.
  connect(name_, &QLineEdit::textEdited, this, &PieceMultiAddSheet::noteInput);
  col->addWidget(form_fields::labelled(QStringLiteral("Nom de la pièce"), name_));

  QLabel* help = form_fields::caption(
      QStringLiteral("Appuyez sur une suggestion pour l'ajouter — re-cliquez pour « Chambre 2 », « Chambre 3 »… "
                     "Appui long : retirer une suggestion."));
  help->setWordWrap(true);
  col->addWidget(help);
  suggestionChips_ = new ChipWrap;
  suggestionChips_->setObjectName("suggestions");
  col->addWidget(suggestionChips_);

  pendingBox_ = new QWidget;
  pendingCol_ = new QVBoxLayout(pendingBox_);
  pendingCol_->setContentsMargins(0, 6, 0, 0);
  pendingCol_->setSpacing(8);
  col->addWidget(pendingBox_);

  insert_ = new QPushButton;
  insert_->setObjectName("insererPieces");
  insert_->setProperty("variant", "filled");
  col->addSpacing(6);
  col->addWidget(insert_);

  refreshLevels();
  refreshSuggestions();
  // Comes last because it writes to insert_ and reads name_, which must exist by then.
  refreshPending();
}

// The add chip shows the level it would create. With extra_ at 0 it reads "R+6"; a tap makes
// extra_ 1, selects "R+6" and redraws the chip as "R+7".
void PieceMultiAddSheet::refreshLevels() {
  levels_->setOptions(chipOptions(MesurageRepository::niveauxAvecExtras(extra_)));
  levels_->setSelected(level_);
  Chip* more = levels_->addAction(QStringLiteral("R+%1").arg(extra_ + 6), "add");
  more->setObjectName("addLevel");
  connect(more, &Chip::clicked, this, &PieceMultiAddSheet::addExtraLevel);
}

void PieceMultiAddSheet::selectLevel(const QString& level) {
  level_ = level;
  levels_->setSelected(level);
}

void PieceMultiAddSheet::addExtraLevel() {
  ++extra_;
  // The offset is 5 here and 6 on the chip because extra_ has just been incremented: both give the
  // same level. level_ must be set before refreshLevels(), which selects it.
  level_ = QStringLiteral("R+%1").arg(extra_ + 5);
  refreshLevels();
}

// Common path of the field and the suggestions. The name is compared with the stored rooms and
// with those still queued, so a second tap on "Chambre" queues "Chambre 2" although nothing has
// been inserted yet. The entry keeps the level selected at this moment: choosing another one later
// affects only the rooms added after it.
void PieceMultiAddSheet::addName(const QString& name) {
  const QString base = name.trimmed();
  if (base.isEmpty()) return;
  QStringList used = taken_;
  for (const Pending& p : pending_) used << p.nom;
  pending_.append({MesurageRepository::nextPieceName(base, used), level_});
  name_->clear();
  refreshPending();
}

void PieceMultiAddSheet::removePending(int index) {
  if (index < 0 || index >= pending_.size()) return;
  pending_.removeAt(index);
  refreshPending();
}

// Replaces name and level together, and keeps the old entry when the new name is blank. Unlike
// addName(), it takes the name as typed, without numbering it.
void PieceMultiAddSheet::editPending(int index, const QString& nom, const QString& niveau) {
  if (index < 0 || index >= pending_.size() || nom.trimmed().isEmpty()) return;
  pending_[index] = {nom.trimmed(), niveau};
  refreshPending();
}

void PieceMultiAddSheet::refreshSuggestions() {
  suggestionChips_->clear();
  for (const QString& s : suggestions_) {
    Chip* chip = suggestionChips_->addAction(s);
    // The text is captured by value, as the suggestion list can change between this drawing and
    // the tap.
    connect(chip, &Chip::clicked, this, [this, s] { addName(s); });
    connect(chip, &Chip::longPressed, this, [this, s] { askRemoveSuggestion(s); });
  }
  Chip* more = suggestionChips_->addAction(QStringLiteral("Suggestion"), "add");
  more->setObjectName("newSuggestion");
  connect(more, &Chip::clicked, this, &PieceMultiAddSheet::askNewSuggestion);
}

void PieceMultiAddSheet::addSuggestion(const QString& text) {
  const QString t = text.trimmed();
  // The comparison is exact after trimming: a second "Atelier" is ignored, while "atelier" is
  // accepted as another suggestion.
  if (t.isEmpty() || suggestions_.contains(t)) return;
  suggestions_ << t;
  // A failed save is only reported: the suggestion stays in the list and on screen while this
  // sheet is open. Removal behaves the same way.
  if (!CustomChips::save(suggestions_))
    SnackBar::showMessage(this, QStringLiteral("Erreur : les suggestions n'ont pas pu être enregistrées."));
  refreshSuggestions();
}

void PieceMultiAddSheet::removeSuggestion(const QString& text) {
  if (!suggestions_.removeOne(text)) return;
  if (!CustomChips::save(suggestions_))
    SnackBar::showMessage(this, QStringLiteral("Erreur : les suggestions n'ont pas pu être enregistrées."));
  refreshSuggestions();
}

void PieceMultiAddSheet::askNewSuggestion() {
  QLineEdit* field = nullptr;
  QDialog* dialog = textDialog(this, QStringLiteral("Nouvelle suggestion"), QStringLiteral("Nom de pièce"),
                               QStringLiteral("Ex: Atelier"), {}, QStringLiteral("Ajouter"), &field);
  connect(dialog, &QDialog::accepted, this, [this, field] { addSuggestion(field->text()); });
  // open() returns at once, so the answer is handled in the accepted signal, when the dialog and
  // its field still exist.
  dialog->open();
}

void PieceMultiAddSheet::askRemoveSuggestion(const QString& text) {
  // The answer comes through a plain callback that no connection cuts off when the sheet is
  // destroyed; the guarded pointer makes a late answer do nothing.
  QPointer<PieceMultiAddSheet> self(this);
  confirmAction(this, QStringLiteral("Retirer « %1 » des suggestions ?").arg(text), QStringLiteral("Retirer"),
                [self, text] {
                  if (self) self->removeSuggestion(text);
                });
}

void PieceMultiAddSheet::askEditPending(int index) {
  if (index < 0 || index >= pending_.size()) return;
  // The dialog has its own set of levels, extra ones included, so choosing there changes this room
  // only and leaves level_ for the next additions.
  auto* levels = new ChoiceChips(MesurageRepository::niveauxAvecExtras(extra_));
  levels->setObjectName("dialogLevels");
  levels->setSelected(pending_[index].niveau);
  QLineEdit* field = nullptr;
  QDialog* dialog = textDialog(this, QStringLiteral("Modifier la pièce"), QStringLiteral("Nom"), {},
                               pending_[index].nom, QStringLiteral("OK"), &field, levels);
  connect(dialog, &QDialog::accepted, this, [this, index, field, levels] {
    // The index dates from when the dialog opened; editPending() checks its range again before
    // using it.
    editPending(index, field->text(), levels->selected());
  });
  dialog->open();
}

// Rebuilds the whole list instead of patching it, because each card's handlers hold a fixed index.
// After removing room 0, the former room 1 gets a new card bound to 0. Any change to pending_ must
// therefore be followed by this call.
void PieceMultiAddSheet::refreshPending() {
  form_fields::clear(pendingCol_);
  if (pending_.isEmpty()) {
    auto* none = new QLabel(QStringLiteral("Aucune pièce en attente — tapez un nom ou choisissez une suggestion."));
    none->setObjectName("noPending");
    none->setWordWrap(true);
    none->setProperty("muted", true);
    pendingCol_->addWidget(none);
  } else {
    pendingCol_->addWidget(new SectionHeader(QStringLiteral("Pièces à insérer (%1)").arg(pending_.size())));
    pendingCol_->addWidget(form_fields::caption(QStringLiteral("Appuyez sur une pièce pour la modifier.")));
    for (int i = 0; i < pending_.size(); ++i) {
      auto* card = new ClickableCard;
      card->setObjectName("pendingCard");
      auto* row = new QHBoxLayout(card);
      row->setContentsMargins(14, 8, 6, 8);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(0);
      texts->addWidget(form_fields::text(pending_[i].nom, "titleSmall"));
      texts->addWidget(form_fields::text(pending_[i].niveau, "bodySmall"));
      row->addLayout(texts, 1);
      auto* remove = new QToolButton;
      remove->setObjectName("removePending");
      remove->setToolTip(QStringLiteral("Retirer"));
      remove->setIcon(MaterialIcons::icon("delete_outline", 22, semanticColors().danger));
      row->addWidget(remove);
      connect(remove, &QToolButton::clicked, this, [this, i] { removePending(i); });
      connect(card, &ClickableCard::clicked, this, [this, i] { askEditPending(i); });
      pendingCol_->addWidget(card);
    }
  }
  insert_->setText(pending_.isEmpty() ? QStringLiteral("Insérer les pièces")
                                      : QStringLiteral("Insérer les pièces (%1)").arg(pending_.size()));
  insert_->setEnabled(!pending_.isEmpty());
  noteInput();
}

// A queued room or a name typed but not yet added counts as input to protect; spaces alone do not.
// With neither, the session goes back to having nothing to store, as after removing the last
// queued room.
void PieceMultiAddSheet::noteInput() {
  if (!pending_.isEmpty() || !name_->text().trimmed().isEmpty()) edits_->changed();
  else edits_->revert();
}

bool PieceMultiAddSheet::submit() { return edits_->submit(); }

// Inserts from the front, one room at a time and without a common transaction here. If the second
// of three fails, the first has left the queue and two remain; a new attempt starts at the one
// that failed and does not insert the first again.
int PieceMultiAddSheet::insertPending() {
  int count = 0;
  try {
    while (!pending_.isEmpty()) {
      const Pending& p = pending_.first();
      // Queued rooms differ only by name and level. They start as visited, with zero surfaces and
      // all four inclure columns set to 1.
      repo_->insert({{"nom", p.nom},
                     {"niveau", p.niveau},
                     {"methode", "simple"},
                     {"non_visite", 0},
                     {"surface_brute", 0},
                     {"surface_nette", 0},
                     {"mode_calcul", "ajouter"},
                     {"retranchement", 0},
                     {"inclure_habitable", 1},
                     {"inclure_carrez", 1},
                     {"inclure_reference", 1},
                     {"inclure_au_sol", 1}});
      // The name is copied before removeFirst(), because p refers to the entry about to be
      // removed. Once in taken_, it still counts when later names are numbered.
      taken_ << p.nom;
      pending_.removeFirst();
      ++count;
      // count covers this call, inserted_ all calls: one room, then two after a retry, gives 3 in
      // the closing message.
      ++inserted_;
    }
  } catch (...) {
    // The rooms inserted leave the queue shown.
    refreshPending();
    // Passed on so that the session knows the store failed and the sheet stays open.
    throw;
  }
  refreshPending();
  return count;
}

void showPieceMultiAddSheet(QWidget* context, ProviderScope& scope, const QString& missionId,
                            std::function<void()> closed) {
  std::shared_ptr<MesurageRepository> repo;
  QStringList taken;
  try {
    repo = scope.read(mesurageRepoProvider, missionId);
    for (const SqlRow& row : repo->pieces()) taken << row.value("nom").toString();
  } catch (const std::exception& e) {
    // Reading the existing names failed before the sheet was made, so the caller's widget shows
    // the message and closed is not called.
    SnackBar::showMessage(context, errorLine(e));
    return;
  }
  auto* content = new PieceMultiAddSheet(repo, taken, CustomChips::load());
  BottomSheet* sheet = BottomSheet::open(context, content);
  sheet->setDraggableHeight(0.85, 0.25, 0.95);
  // The calling widget may be gone by the time the rooms are inserted, so the closing message is
  // shown only if it still exists. It goes there because the sheet itself has just been closed.
  QPointer<QWidget> owner(context);
  QObject::connect(content->insertButton(), &QPushButton::clicked, sheet, [=] {
    // A failure has said why: the rooms already inserted are shown behind the sheet, the
    // others stay queued.
    if (!content->submit()) return;
    sheet->done(1);
    if (owner) SnackBar::showMessage(owner, QStringLiteral("%1 pièce(s) insérée(s).").arg(content->inserted()));
  });
  // Tied to the sheet's end and not to the button, so closed also runs when the sheet is dismissed
  // after a partial insertion and the caller can show those rooms.
  QObject::connect(sheet, &BottomSheet::finished, sheet, [closed](int) {
    if (closed) closed();
  });
}
