/*
 * Edits a property's fields as texts and writes them through the repository. The constructor loads
 * a BienFormValues, builds the widgets, starts an EditSession and then fills the fields. Each edit
 * compares values() with initial_ to tell the session whether something would be lost. Both save
 * buttons run save(), which relies on write() to check and store, then leaves the page; the
 * session calls write() itself when the user saves on leaving. The chosen owner lives in ownerId_,
 * and the combo box merely shows it.
 */
#include "features/biens/bien_edit_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <stdexcept>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "features/biens/biens_repository.h"
#include "features/clients/client_choices.h"
#include "shared/edit_session.h"
#include "shared/state_error.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/number_field.h"
#include "shared/snack_bar.h"
#include "platform/error_text.h"

using form_fields::labelled;
using form_fields::row;

BienEditScreen::BienEditScreen(ProviderScope& scope, std::optional<QString> bienId, std::optional<QString> clientId,
                               QWidget* parent)
    : PageScaffold(bienId ? QStringLiteral("Modifier") : QStringLiteral("Nouveau bien"), parent),
      scope_(scope),
      bienId_(std::move(bienId)) {
  setObjectName("bienEditScreen");
  BienFormValues initial;
  // The client passed in counts for a new property; a stored one that is found replaces these
  // values whole, its own client included.
  initial.clientId = clientId.value_or(QString());
  if (bienId_) {
    if (const std::optional<Bien> b = scope.read(biensRepositoryProvider)->byId(*bienId_))
      initial = BienFormValues::fromBien(*b);
  }

  auto* save = new QPushButton(QStringLiteral("Enregistrer"), this);
  save->setObjectName("saveTop");
  save->setProperty("variant", "text");
  addActionWidget(save);

  auto* body = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(12);
  owner_ = new QComboBox(body);
  owner_->setObjectName("owner");
  owners_ = scope.read(clientChoicesNewestFirstProvider);
  owners_->showIn(owner_);
  ownerId_ = initial.clientId;
  showOwner();
  // activated comes from a user's choice and not from setCurrentIndex(), so ownerId_ changes only
  // when someone picks an owner.
  connect(owner_, &QComboBox::activated, this, [this](int i) {
    ownerId_ = owner_->itemData(i).toString();
    showOwner();
  });
  // The list follows the clients written meanwhile (an item moved keeps its choice); the
  // owner shown stays the one chosen.
  const auto follow = [this] {
    // When rows go or come, the combo box may land on another client or on none. ownerId_ decides:
    // the selection is set again unless it already shows that id, so an owner who appears in the
    // list later gets selected as well.
    if (owner_->currentIndex() < 0 || owner_->currentData().toString() != ownerId_) showOwner();
  };
  connect(owners_.get(), &QAbstractItemModel::rowsRemoved, this, follow);
  connect(owners_.get(), &QAbstractItemModel::rowsInserted, this, follow);
  connect(owners_.get(), &QAbstractItemModel::modelReset, this, follow);
  col->addWidget(labelled(QStringLiteral("Client propriétaire *"), owner_, body));
  kind_ = new QComboBox;
  kind_->setObjectName("kind");
  kind_->addItems(BienFormValues::kinds());
  // A stored type outside the usual list is added to it. Otherwise setCurrentText() would find no
  // match and change nothing, and saving would replace the type with the first entry.
  if (kind_->findText(initial.typeBien) < 0) kind_->addItem(initial.typeBien);
  kind_->setCurrentText(initial.typeBien);
  col->addWidget(labelled(QStringLiteral("Type de bien"), kind_, body));

  // The street's message stands under the street field; the number keeps to the top of the row.
  QWidget* numero = labelled(QStringLiteral("N°"), textField(Field::Numero), body);
  QWidget* rue = labelled(QStringLiteral("Rue"), textField(Field::Rue), body);
  rueError_ = new QLabel(rue);
  rueError_->setObjectName("rueError");
  rueError_->setProperty("fieldError", true);
  // The message's line is kept: the fields under the street stay where the user aims.
  rueError_->setMinimumHeight(rueError_->fontMetrics().height());
  form_fields::keepSpaceWhenHidden(rueError_);
  rueError_->hide();
  rue->layout()->addWidget(rueError_);
  QWidget* street = row({{numero, 90}, {rue, 0}}, body);
  street->layout()->setAlignment(numero, Qt::AlignTop);
  col->addWidget(street);
  QLineEdit* cp = textField(Field::CodePostal);
  cp->setInputMethodHints(Qt::ImhDigitsOnly);
  col->addWidget(row({{labelled(QStringLiteral("Code postal"), cp, body), 130},
                      {labelled(QStringLiteral("Ville"), textField(Field::Ville), body), 0}}, body));
  col->addWidget(labelled(QStringLiteral("Résidence"), textField(Field::Residence), body));
  col->addWidget(row({{labelled(QStringLiteral("Niveau / étage"), textField(Field::Niveau), body), 0},
                      {labelled(QStringLiteral("Porte"), textField(Field::Porte), body), 0},
                      {labelled(QStringLiteral("Lot"), textField(Field::Lot), body), 0}}, body));
  QWidget* numbers = row({{labelled(QStringLiteral("Année construction"), numberField(Field::Annee, NumberField::Kind::Year), body), 0},
                          {labelled(QStringLiteral("Surface (m²)"), numberField(Field::Surface, NumberField::Kind::Surface), body), 0},
                          {labelled(QStringLiteral("Pièces"), numberField(Field::Pieces, NumberField::Kind::Count), body), 0}}, body);
  // Keeps the boxes level at the top when one of them is taller than its neighbours.
  for (QWidget* box : numbers->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) numbers->layout()->setAlignment(box, Qt::AlignTop);
  col->addWidget(numbers);
  auto* saveBottom = new QPushButton(QStringLiteral("Enregistrer"), body);
  saveBottom->setObjectName("saveBottom");
  saveBottom->setProperty("variant", "filled");
  col->addWidget(saveBottom);
  col->addStretch(1);
  setBody(body, true);
  auto style = [this, save, saveBottom] {
    const AppTheme& theme = appTheme();
    save->setIcon(MaterialIcons::icon("save", 18, theme.scheme.primary));
    saveBottom->setIcon(MaterialIcons::icon("save", 18, theme.scheme.onPrimary));
  };
  // Run once by hand, as the signal below reports only later theme changes.
  style();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, style);
  initial_ = initial;
  initial_.typeBien = kind_->currentText();
  // Stored by "Enregistrer"; every way out (back, the router, the window closing) asks
  // first while the form differs from what it opened with.
  session_ = new EditSession(this, [this] {
    // write() returns nothing on a refusal and has already told the user why; the exception keeps
    // the session from taking that for a successful save.
    if (!write()) throw StateError(QStringLiteral("une valeur du formulaire est à corriger"));
  });
  session_->askOnLeaving({QStringLiteral("Quitter sans enregistrer ?"),
                          QStringLiteral("Les modifications de ce bien seront perdues."), QStringLiteral("Annuler"),
                          QStringLiteral("Quitter sans enregistrer"), QStringLiteral("Enregistrer et quitter"), true});
  session_->begin(!bienId_);
  // The form holds edits while it differs from what it opened with.
  const auto noteEdit = [this] {
    if (edited()) session_->changed();
    else session_->revert();
  };
  for (QLineEdit* field : std::as_const(fields_)) connect(field, &QLineEdit::textChanged, session_, noteEdit);
  // Must come after the connection that sets ownerId_: Qt calls slots in the order they were
  // connected, and noteEdit reads the owner through values().
  connect(owner_, &QComboBox::activated, session_, noteEdit);
  connect(kind_, &QComboBox::activated, session_, noteEdit);

  // A new Field needs an entry here, a line in values() and a widget made by textField() or
  // numberField(); a key without a widget would give the loop below a null pointer.
  const QHash<Field, QString> texts = {
      {Field::Numero, initial.numero}, {Field::Rue, initial.rue},         {Field::CodePostal, initial.codePostal},
      {Field::Ville, initial.ville},   {Field::Residence, initial.residence}, {Field::Niveau, initial.niveau},
      {Field::Porte, initial.porte},   {Field::Lot, initial.lot},         {Field::Annee, initial.annee},
      {Field::Surface, initial.surface}, {Field::Pieces, initial.pieces}};
  // The fields are already connected, so each text that changes one runs noteEdit, and the form
  // differs from initial_ until the remaining fields are filled. The order of the hash does not
  // matter.
  for (auto it = texts.cbegin(); it != texts.cend(); ++it) fields_.value(it.key())->setText(it.value());

  connect(save, &QPushButton::clicked, this, &BienEditScreen::save);
  connect(saveBottom, &QPushButton::clicked, this, &BienEditScreen::save);
  // Queued so that save() returns to its caller before the route changes.
  connect(this, &BienEditScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
}

// Brings the combo box in line with ownerId_, never the reverse. Its signals are blocked
// meanwhile, so listeners do not take this for a change of owner.
void BienEditScreen::showOwner() {
  const QSignalBlocker blocker(owner_);
  const int at = owners_->indexOf(ownerId_);
  owner_->setCurrentIndex(at);
  // An owner outside the live clients (deleted since) stays the owner until another is chosen.
  owner_->setPlaceholderText(at < 0 && !ownerId_.isEmpty() ? QStringLiteral("(client introuvable)") : QString());
}

// Registers the field in fields_, through which it is filled, watched for edits and read by
// values(). It has no parent until the caller places it in the form.
QLineEdit* BienEditScreen::textField(Field f) {
  auto* field = new QLineEdit;
  fields_.insert(f, field);
  return field;
}

// Registers the inner line edit, so number fields are filled and read as text like the others,
// while write() looks for the NumberField itself to learn whether its value is refused.
NumberField* BienEditScreen::numberField(Field f, NumberField::Kind kind) {
  auto* field = new NumberField(kind);
  fields_.insert(f, field->lineEdit());
  return field;
}

BienFormValues BienEditScreen::values() const {
  BienFormValues v;
  // Taken from ownerId_, not from the combo box, which has no selection when the owner is missing
  // from the list; saving then keeps that owner.
  v.clientId = ownerId_;
  v.typeBien = kind_->currentText().isEmpty() ? QStringLiteral("Appartement") : kind_->currentText();
  v.numero = field(Field::Numero)->text();
  v.rue = field(Field::Rue)->text();
  v.codePostal = field(Field::CodePostal)->text();
  v.ville = field(Field::Ville)->text();
  v.residence = field(Field::Residence)->text();
  v.niveau = field(Field::Niveau)->text();
  v.porte = field(Field::Porte)->text();
  v.lot = field(Field::Lot)->text();
  v.annee = field(Field::Annee)->text();
  v.surface = field(Field::Surface)->text();
  v.pieces = field(Field::Pieces)->text();
  return v;
}

// Checks the number fields, then the street, then the owner, and stops at the first refusal,
// before anything is written. Called by save() and by the session, so it must not navigate.
std::optional<QString> BienEditScreen::write() {
  if (NumberField* refused = NumberField::firstRefused(this)) {
    refused->setFocus();
    SnackBar::showMessage(this, QStringLiteral("Corrigez la valeur signalée : ") + refused->message());
    return std::nullopt;
  }
  const BienFormValues v = values();
  const QString error = v.rueError();
  // Set even when there is no error, so that a message from an earlier attempt disappears once the
  // street is corrected.
  rueError_->setText(error);
  rueError_->setVisible(!error.isEmpty());
  if (!error.isEmpty()) return std::nullopt;
  if (v.clientId.isEmpty()) {
    SnackBar::showMessage(this, QStringLiteral("Sélectionnez un client propriétaire"));
    return std::nullopt;
  }
  QString id;
  try {
    auto repo = scope_.read(biensRepositoryProvider);
    if (bienId_) {
      repo->update(*bienId_, v.toCompanion());
      id = *bienId_;
    } else {
      // The id of a new property is known only from the row that create() returns.
      id = repo->create(v.toCompanion()).id;
    }
  } catch (const std::exception& e) {
    SnackBar::showMessage(this, QStringLiteral("Enregistrement impossible : ") + userErrorText(e));
    return std::nullopt;
  }
  initial_ = v;  // written: nothing left to lose
  return id;
}

bool BienEditScreen::save() {
  const std::optional<QString> written = write();
  if (!written) return false;
  const QString id = *written;
  // The session must know the edits are stored before the page is left, or leaving would ask about
  // changes already written.
  session_->stored();
  // Only a property made here is handed back as the choice; an existing one opens its sheet even
  // if returnChoice() was called.
  if (returnsChoice_ && !bienId_) {
    if (Router* router = Router::of(this)) router->pop(this, id);
    return true;
  }
  Q_EMIT navigate("/biens/" + id);
  return true;
}
