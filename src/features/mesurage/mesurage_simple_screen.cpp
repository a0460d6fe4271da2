/*
 * A form that measures one rectangle or triangle and stores it as a new room, or as one more part
 * of an existing room when pieceId_ is set. Typed numbers go two ways: recompute() refreshes the
 * shown surface and the Carrez note, and followInput() tells the edit session whether there is
 * something to lose. The button calls save(), which checks the form and submits the session; the
 * session's write function is store(), which builds the columns. The page outlives its closing, so
 * hideEvent() marks it and showEvent() empties it through startAgain().
 */
#include "features/mesurage/mesurage_simple_screen.h"

#include <QFrame>
#include <QHideEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "features/mesurage/mesurage_repository.h"
#include "shared/navigation/router.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/piece_name_fields.h"
#include "features/termites/termites_providers.h"
#include "shared/clock.h"
#include "shared/edit_session.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/random.h"
#include "shared/section_header.h"
#include "shared/number_field.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"

namespace {

// Limited to this page by its object name, so the name set in the constructor and the one written
// here have to stay the same.
const AppStyleRules surfaceRules([](const AppTheme&) {
  return QStringLiteral("#mesurageSimpleScreen QLabel#surfaceCalculee { font-size: 22px; font-weight: 800; }");
});

// A typed number; what does not read counts 0.
double numberOf(const NumberField* field) { return field ? field->value().value_or(0.0) : 0.0; }

NumberField* lengthField(const QString& name) {
  auto* field = new NumberField(NumberField::Kind::Length, name);
  field->setPlaceholderText(QStringLiteral("0.00"));
  field->acceptLaserReadings();
  return field;
}

// The box has no parent yet; adding it to the page's layout gives it one. Equal stretches share
// the width between the two fields.
QWidget* pair(const QString& labelA, NumberField* a, const QString& labelB, NumberField* b) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(form_fields::labelled(labelA, a), 1);
  row->addWidget(form_fields::labelled(labelB, b), 1);
  return box;
}

}  // namespace

MesurageSimpleScreen::MesurageSimpleScreen(ProviderScope& scope, const QString& missionId,
                                           std::optional<QString> pieceId, QWidget* parent)
    : PageScaffold(pieceId ? QStringLiteral("Ajouter une partie") : QStringLiteral("Nouvelle pièce"), parent),
      scope_(scope),
      missionId_(missionId),
      pieceId_(std::move(pieceId)) {
  setObjectName("mesurageSimpleScreen");
  // Closed, it waits hidden for the next part or room, emptied when shown again: some 80
  // styled widgets are not destroyed at each store and made again at each open.
  Router::keepWhenClosed(this);
  auto* page = new QWidget(scrolledBodyParent());
  auto* col = column_ = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);

  // A part added to a known room asks for no name: nom_ and description_ then stay null, and the
  // other methods test them, or pieceId_, before use.
  if (!pieceId_) {
    const PieceNameFields fields = addPieceNameFields(col, QStringLiteral("Ex: Salon, Cuisine..."),
                                                      QStringLiteral("Ex: Peinture écaillée, sol abîmé..."));
    nom_ = fields.nom;
    description_ = fields.description;
  }

  col->addWidget(new SectionHeader(QStringLiteral("Forme *")));
  forme_ = new SegmentedSelector({{"rectangle", QStringLiteral("Rectangle / Carré")}, {"triangle", "Triangle"}});
  forme_->setObjectName("forme");
  col->addWidget(forme_);

  col->addWidget(new SectionHeader(QStringLiteral("Dimensions (m)")));
  longueur_ = lengthField("longueur");
  largeur_ = lengthField("largeur");
  rectangle_ = pair(QStringLiteral("Longueur *"), longueur_, QStringLiteral("Largeur *"), largeur_);
  col->addWidget(rectangle_);

  col->addWidget(new SectionHeader(QStringLiteral("Hauteur sous plafond (m)")));
  hsp_ = lengthField("hauteurSousPlafond");
  hsp_->setPlaceholderText(QStringLiteral("Ex: 2.50"));
  col->addWidget(hsp_);
  QLabel* hspHelp = form_fields::caption(QStringLiteral("Hauteur sous plafond de la pièce (nécessaire pour le calcul Carrez)"));
  hspHelp->setWordWrap(true);
  col->addWidget(hspHelp);

  col->addWidget(new SectionHeader(QStringLiteral("Ajustement (m²)")));
  mode_ = new SegmentedSelector({{"ajouter", "Ajouter"}, {"retrancher", "Retrancher"}});
  mode_->setObjectName("mode");
  col->addWidget(mode_);
  ajustement_ = new NumberField(NumberField::Kind::Surface, "ajustement");
  ajustement_->setPlaceholderText(QStringLiteral("Surface (ex: 1.5)"));
  QWidget* ajustementBox = form_fields::labelled(QStringLiteral("Surface à ajouter (extensions...)"), ajustement_);
  // The helper returns only the box, so its label is looked up here for showMode() to reword.
  ajustementLabel_ = ajustementBox->findChild<QLabel*>();
  col->addWidget(ajustementBox);

  auto* card = new QFrame;
  card->setProperty("card", true);
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(16, 12, 16, 12);
  cardCol->addWidget(form_fields::text(QStringLiteral("Surface calculée (cette partie)"), "bodySmall"));
  surface_ = new QLabel;
  surface_->setObjectName("surfaceCalculee");
  cardCol->addWidget(surface_);
  col->addWidget(card);

  col->addWidget(new SectionHeader(QStringLiteral("Affectation de cette surface")));
  const std::array<QString, 4> flagLabels{"Habitable", "Carrez", QStringLiteral("Référence"), "Sol"};
  // The labels, kFlags, flags_ and the flags of SimpleInput are matched by index alone, so a
  // change of order has to be made in all of them.
  for (size_t i = 0; i < flags_.size(); ++i) {
    flags_[i] = new SwitchTile(flagLabels[i]);
    flags_[i]->setObjectName(mesurage_parts::kFlags[i]);
    flags_[i]->setChecked(true);
    col->addWidget(flags_[i]);
  }
  // Said where the Carrez flag is set: the height, not the flag, keeps a low room out.
  carrezNote_ = form_fields::caption(QString::fromUtf8(kCarrezSousHauteur));
  carrezNote_->setObjectName("noteCarrez");
  carrezNote_->setWordWrap(true);
  carrezNote_->setVisible(false);
  col->addWidget(carrezNote_);

  col->addWidget(new SectionHeader(QStringLiteral("Notes (Optionnel)")));
  notes_ = new QPlainTextEdit;
  notes_->setObjectName("notes");
  notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 3 + 26);
  col->addWidget(notes_);

  save_ = new QPushButton(pieceId_ ? QStringLiteral("Ajouter cette partie") : QStringLiteral("Créer la pièce"));
  save_->setObjectName("enregistrer");
  save_->setProperty("variant", "filled");
  col->addSpacing(4);
  col->addWidget(save_);
  col->addStretch(1);
  setBody(page, true);

  // showShape() comes first: it may create the triangle's fields, which input() then reads.
  connect(forme_, &SegmentedSelector::chosen, this, [this](const QString& forme) {
    showShape(forme);
    recompute();
  });
  connect(mode_, &SegmentedSelector::chosen, this, [this](const QString& mode) {
    showMode(mode);
    recompute();
  });
  connect(save_, &QPushButton::clicked, this, &MesurageSimpleScreen::save);

  // Every way out (back, the router, the window) goes through the session.
  edits_ = new EditSession(this, [this] { store(); });
  edits_->begin(true);
  // Connected only now because followInput() uses edits_ without a check, so the session has to
  // exist first.
  for (QLineEdit* field : {nom_, description_})
    if (field) connect(field, &QLineEdit::textChanged, this, &MesurageSimpleScreen::followInput);
  // base_ and hauteur_ are missing here: addTriangleFields() connects them when it makes them.
  for (NumberField* field : {longueur_, largeur_, ajustement_}) followNumber(field, true);
  followNumber(hsp_, false);
  // The height is no part of the surface, yet recompute() also decides on the Carrez note, which
  // depends on it.
  connect(hsp_->lineEdit(), &QLineEdit::textChanged, this, &MesurageSimpleScreen::recompute);
  connect(notes_, &QPlainTextEdit::textChanged, this, &MesurageSimpleScreen::followInput);
  recompute();
}

// Any shape other than the rectangle shows the triangle. Its fields are made once and then only
// shown or hidden, so lengths typed for one shape are still there after switching to the other and
// back.
void MesurageSimpleScreen::showShape(const QString& forme) {
  const bool rectangle = forme == QLatin1String("rectangle");
  if (!rectangle && !triangle_) addTriangleFields(column_);
  rectangle_->setVisible(rectangle);
  if (triangle_) triangle_->setVisible(!rectangle);
}

void MesurageSimpleScreen::showMode(const QString& mode) {
  ajustementLabel_->setText(mode == QLatin1String("ajouter") ? QStringLiteral("Surface à ajouter (extensions...)")
                                                             : QStringLiteral("Surface à soustraire (poteaux, tuyaux...)"));
}

void MesurageSimpleScreen::hideEvent(QHideEvent* event) {
  PageScaffold::hideEvent(event);
  // Closed: its router no longer holds it (a page pushed over it hides it too, and is held).
  const Router* router = Router::of(this);
  // A spontaneous hide comes from the window system, as when the window is minimised, and must not
  // empty the form. Here the page is only marked; the emptying waits for showEvent().
  if (!event->spontaneous() && router && !router->canPop(this)) startAgain_ = true;
}

void MesurageSimpleScreen::showEvent(QShowEvent* event) {
  // exchange() reads and clears the mark in one step, so the form is emptied once per closing and
  // keeps its input when it is merely uncovered again.
  if (std::exchange(startAgain_, false)) startAgain();
  PageScaffold::showEvent(event);
}

void MesurageSimpleScreen::startAgain() {
  // setText, unlike clear(), also forgets what undo would bring back.
  for (QLineEdit* field : {nom_, description_})
    if (field) field->setText(QString());
  // base_ and hauteur_ are null as long as no triangle has been chosen.
  for (NumberField* field : {longueur_, largeur_, base_, hauteur_, hsp_, ajustement_})
    if (field) field->clear();
  forme_->setValue(QStringLiteral("rectangle"));
  // Called directly, as the handlers of the chosen signals do, so that the visible fields and the
  // label follow the values just set.
  showShape(forme_->value());
  mode_->setValue(QStringLiteral("ajouter"));
  showMode(mode_->value());
  for (SwitchTile* flag : flags_) flag->setChecked(true);
  notes_->clear();
  recompute();
  // A new element again, nothing typed: leaving asks nothing, only the button writes it.
  edits_->begin(true);
}

void MesurageSimpleScreen::addTriangleFields(QVBoxLayout* col) {
  // Made when the shape is first chosen: most parts are rectangles.
  base_ = lengthField("base");
  hauteur_ = lengthField("hauteur");
  triangle_ = pair(QStringLiteral("Base *"), base_, QStringLiteral("Hauteur *"), hauteur_);
  // Placed right after the rectangle's box, so either pair appears at the same spot; addWidget()
  // would put it at the end of the page.
  col->insertWidget(col->indexOf(rectangle_) + 1, triangle_);
  followNumber(base_, true);
  followNumber(hauteur_, true);
}

void MesurageSimpleScreen::followNumber(NumberField* field, bool countsInSurface) {
  if (countsInSurface) connect(field->lineEdit(), &QLineEdit::textChanged, this, &MesurageSimpleScreen::recompute);
  connect(field->lineEdit(), &QLineEdit::textChanged, this, &MesurageSimpleScreen::followInput);
}

void MesurageSimpleScreen::followInput() {
  // Something typed, then wiped out, leaves nothing to lose.
  if (holdsInput()) edits_->changed();
  else edits_->revert();
}

// Only typed text counts, not the shape, the mode or the switches. Blanks count as nothing, but a
// typed 0 does count, since the text is tested and not its value.
bool MesurageSimpleScreen::holdsInput() const {
  for (const QLineEdit* field : {nom_, description_})
    if (field && !field->text().trimmed().isEmpty()) return true;
  for (const NumberField* field : {longueur_, largeur_, base_, hauteur_, hsp_, ajustement_})
    if (field && !field->text().trimmed().isEmpty()) return true;
  return !notes_->toPlainText().trimmed().isEmpty();
}

// Reads the lengths of both shapes whatever is chosen; forme tells them apart. Before the first
// triangle, base and hauteur come out as 0 because numberOf() accepts a null field.
mesurage_parts::SimpleInput MesurageSimpleScreen::input() const {
  mesurage_parts::SimpleInput in;
  in.forme = forme_->value();
  in.longueur = numberOf(longueur_);
  in.largeur = numberOf(largeur_);
  in.base = numberOf(base_);
  in.hauteur = numberOf(hauteur_);
  in.ajustement = numberOf(ajustement_);
  in.mode = mode_->value();
  for (size_t i = 0; i < flags_.size(); ++i) in.flags[i] = flags_[i]->isChecked();
  return in;
}

void MesurageSimpleScreen::recompute() {
  surface_->setText(text_format::french(surface(), 2) + QStringLiteral(" m²"));
  const std::optional<double> hsp = hsp_->value();
  // Shown for a height strictly between 0 and 1.8: 1.79 shows it, while 1.80, 0 and an empty field
  // do not.
  carrezNote_->setVisible(hsp && *hsp > 0 && *hsp < 1.8);
}

void MesurageSimpleScreen::save() {
  if (!pieceId_ && nom_->text().trimmed().isEmpty()) {
    SnackBar::showMessage(this, QStringLiteral("Le nom de la pièce est requis."));
    return;
  }
  // Written as a negation so that a NaN, for which every comparison is false, is refused too.
  if (!(surface() > 0)) {
    SnackBar::showMessage(this, QStringLiteral("La surface calculée doit être supérieure à 0."));
    return;
  }
  std::optional<SqlRow> room;
  try {
    // The single = is meant: the room is read and tested in one go, so a missing room stops here
    // with the session untouched. For a new room nothing is read.
    if (pieceId_ && !(room = scope_.read(mesurageRepoProvider, missionId_)->byId(*pieceId_))) {
      SnackBar::showMessage(this, QStringLiteral("Pièce introuvable"));
      return;
    }
  } catch (const std::exception&) {
    SnackBar::showMessage(this, QStringLiteral("Enregistrement impossible : ") + errorText(std::current_exception()));
    return;
  }
  // Passed through the member because the session calls store() without arguments.
  roomRead_ = std::move(room);
  // A failed write says why and keeps the form as typed.
  const bool stored = edits_->submit();
  // Cleared in case store() did not take it, so that a later store() reads the room afresh instead
  // of using an old row.
  roomRead_.reset();
  if (stored)
    if (Router* router = Router::of(this)) router->pop(this);
}

void MesurageSimpleScreen::store() {
  auto repo = scope_.read(mesurageRepoProvider, missionId_);
  // save() has just read the room; the other ways out read it here.
  std::optional<SqlRow> read = std::exchange(roomRead_, std::nullopt);
  if (pieceId_ && !read) read = repo->byId(*pieceId_);
  // The room may have gone since the form was opened; throwing makes the write fail instead of
  // updating a row that no longer exists.
  if (pieceId_ && !read) throw failure(QStringLiteral("la pièce a été supprimée entre-temps."));
  // A new room is an empty row: no parts, nothing current.
  const mesurage_parts::RoomParts room(read ? std::move(*read) : SqlRow());
  const QString nom = nom_ ? nom_->text().trimmed() : QString();
  const mesurage_parts::SimpleInput in = input();
  // A copy in stored order; the new part is put at its end.
  QList<Json> parts = room.stored;
  // A simple room known only by its whole surface keeps it as its first part.
  if (parts.isEmpty() && room.row.value("methode").toString() == QLatin1String("simple"))
    for (const mesurage_parts::Displayed& row : mesurage_parts::displayed(room)) parts << row.part;
  parts << mesurage_parts::simplePart(in, newUuid(), timestamps::isoLocal(Clock::now()));
  // A room measured another way (a triangulation's last zone) keeps that surface and its
  // method: the part adds to it.
  const bool added = !mesurage_parts::unstoredRows(room).isEmpty();

  // For a field left empty, keeps what the room already has: stored notes are written back as they
  // are when the notes field is blank. A new room has an empty row, so it gets the fallback.
  auto current = [&](const char* column, const QVariant& fallback) {
    const QVariant v = room.row.value(column);
    return v.isNull() ? fallback : v;
  };
  const QString description = description_ ? description_->text().trimmed() : QString();
  const double hsp = numberOf(hsp_);
  const QString notes = notes_->toPlainText().trimmed();
  ColumnValues values{
      {"description", description.isEmpty() ? current("description", QString("")) : QVariant(description)}};
  // When `added` is true, the method, shape and mode columns stay out of the list, so the update
  // does not touch them. Otherwise the room's own lengths are set to null, since the typed ones go
  // into the part.
  if (!added)
    values << ColumnValues{{"methode", "simple"}, {"forme_simple", in.forme}, {"longueur", QVariant()},
                           {"largeur", QVariant()}, {"base", QVariant()}, {"hauteur", QVariant()}};
  // A height of 0, or one that does not read, counts as not given: the stored height survives it,
  // and a new room gets null.
  values << qMakePair(QStringLiteral("hauteur_sous_plafond"),
                      hsp > 0 ? QVariant(hsp) : current("hauteur_sous_plafond", QVariant()));
  const ColumnValues surfaces = mesurage_parts::partsColumns(room, parts);
  // partsColumns() is split only to put the two mode columns after its second entry; mid(0, 2) and
  // mid(2) together give all of it.
  values << surfaces.mid(0, 2);
  if (!added) values << ColumnValues{{"mode_calcul", "ajouter"}, {"retranchement", 0}};
  values << surfaces.mid(2);
  values << qMakePair(QStringLiteral("notes"), notes.isEmpty() ? current("notes", QString("")) : QVariant(notes));
  if (pieceId_) {
    repo->update(*pieceId_, values);
  } else {
    // The form asks for no level, so a new room starts at RDC.
    ColumnValues row{{"nom", nom}, {"niveau", "RDC"}};
    row << values;
    repo->insert(row);
  }
}
