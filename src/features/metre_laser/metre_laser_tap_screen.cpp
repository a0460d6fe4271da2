/*
 * Drives the capture from the user's side: taps, buttons, keyboard and laser metre end in calls on
 * model_, after which refresh() brings the page in line with its state. submitMeasure() is the
 * common path for a length; when the model answers Finalize, finalize() rebuilds the room,
 * askCeilingHeight() asks for the height, and store() saves the room and leaves the page. The
 * dialogs are opened without waiting, so the flow goes on in their finished handlers. laserField_
 * stays null outside laser-metre mode.
 */
#include "features/metre_laser/metre_laser_tap_screen.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "shared/number_field.h"
#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "data/db/drift_db.h"
#include "features/metre_laser/metre_laser_tap_canvas.h"
#include "features/metre_laser/metre_repository.h"
#include "shared/alert_dialog.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/leica_disto.h"
#include "shared/random.h"
#include "shared/snack_bar.h"
#include "shared/stacking_row.h"
#include "shared/theme.h"
#include "platform/error_text.h"

namespace {

using ScreenPhase = MetreLaserTapModel::Phase;

constexpr int kTapSideBySideWidth = 900;
constexpr int kTapSidePanelWidth = 400;

// The status line, and the length typed in its frame (pale until a digit is typed).
const AppStyleRules tapRules([](const AppTheme& theme) {
  // The selectors rely on the object names set in the constructor and buildMeasurePanel(), and on
  // the "empty" property kept by refresh(); a name changed in one place only loses its style.
  return QStringLiteral(
             "#metreLaserTapScreen QLabel#statut { background: %1; color: %2; }\n"
             "#metreLaserTapScreen QFrame#affichageMesure { border: 1px solid %3; border-radius: 8px; }\n"
             "#metreLaserTapScreen QLabel#saisie { font-size: 28px; font-weight: bold; color: %2; }\n"
             "#metreLaserTapScreen QLabel#saisie[empty=\"true\"] { color: %3; }")
      .arg(theme.scheme.surfaceContainerHigh.name(), theme.scheme.onSurface.name(), theme.scheme.outline.name());
});

// The order is the layout: key i goes to row i / 3, column i % 3, so the last one, 11, lands in
// row 3, column 2. pressKey() compares the dot and the erase sign with these exact strings and
// appends other keys as they are.
const QStringList kTapKeys{"1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "0", QStringLiteral("⌫")};

QPushButton* tapButton(const QString& text, const QString& name, const char* variant) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setProperty("variant", variant);
  return button;
}

// A uniform draw in [0, 1) from the application's random source.
double tapUniform() {
  // A power of two, so the division is exact in a double and a draw below kSteps cannot round up
  // to 1.
  constexpr int kSteps = 1 << 30;
  return double(Random::nextInt(kSteps)) / kSteps;
}

}  // namespace

MetreLaserTapScreen::MetreLaserTapScreen(ProviderScope& scope, const QString& niveauId, int count, QWidget* parent)
    : PageScaffold(QStringLiteral("Métré Laser — Tap"), parent), scope_(scope), niveauId_(niveauId), count_(count) {
  setObjectName("metreLaserTapScreen");
  // Lets the page itself hold the keyboard focus, which keyPressEvent() and the setFocus() in
  // refresh() depend on.
  setFocusPolicy(Qt::StrongFocus);
  QToolButton* reset = addAction("restart_alt", QStringLiteral("Réinitialiser"));
  reset->setObjectName("reinitialiser");
  connect(reset, &QToolButton::clicked, this, &MetreLaserTapScreen::confirmReset);

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  status_ = new QLabel;
  status_->setObjectName("statut");
  status_->setWordWrap(true);
  status_->setContentsMargins(16, 8, 16, 8);
  col->addWidget(status_);

  // The canvas keeps a reference to model_, so it sees each change without being told and only
  // needs the update() that refresh() requests.
  canvas_ = new MetreLaserTapCanvas(model_);
  connect(canvas_, &ZoomPanView::tapped, this, &MetreLaserTapScreen::tapAt);
  cornerBar_ = buildCornerBar();
  measurePanel_ = buildMeasurePanel();
  // The keypad goes beside the sketch on a wide window, under it on a narrow one.
  work_ = new QBoxLayout(QBoxLayout::TopToBottom);
  work_->setSpacing(0);
  auto* sketch = new QVBoxLayout;
  sketch->setSpacing(0);
  sketch->addWidget(canvas_, 1);
  sketch->addWidget(cornerBar_);
  work_->addLayout(sketch, 1);
  work_->addWidget(measurePanel_);
  col->addLayout(work_, 1);
  setBody(page);
  // The room is made only once measured: a capture begun is asked about on every way out.
  edits_ = new EditSession(this);
  edits_->begin(true);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &MetreLaserTapScreen::refresh);
  // Must come after the widgets are made: refresh() uses their pointers, most of which have no
  // initial value.
  refresh();
}

MetreLaserTapScreen::~MetreLaserTapScreen() = default;

void MetreLaserTapScreen::resizeEvent(QResizeEvent* event) {
  PageScaffold::resizeEvent(event);
  // Equal minimum and maximum widths pin the panel at 400 pixels beside the sketch. On a narrow
  // window both limits have to be lifted again, or the panel would keep that width under the
  // sketch.
  const bool wide = width() >= kTapSideBySideWidth;
  work_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  measurePanel_->setMinimumWidth(wide ? kTapSidePanelWidth : 0);
  measurePanel_->setMaximumWidth(wide ? kTapSidePanelWidth : QWIDGETSIZE_MAX);
}

QWidget* MetreLaserTapScreen::buildCornerBar() {
  auto* bar = new QWidget;
  auto* row = new StackingRow(bar);
  row->setContentsMargins(16, 8, 16, 12);
  undoCorner_ = tapButton(QStringLiteral("Annuler"), "annuler", "outlined");
  clearCorners_ = tapButton(QStringLiteral("Effacer"), "effacer", "outlined");
  close_ = tapButton({}, "fermer", "filled");
  row->addWidget(undoCorner_, 1);
  row->addWidget(clearCorners_, 1);
  row->addWidget(close_, 2);
  connect(undoCorner_, &QPushButton::clicked, this, [this] {
    model_.undoCorner();
    refresh();
  });
  connect(clearCorners_, &QPushButton::clicked, this, [this] {
    model_.clearCorners();
    refresh();
  });
  connect(close_, &QPushButton::clicked, this, [this] {
    if (const auto refused = model_.closeAndMeasure()) alert(*refused);
    refresh();
  });
  return bar;
}

QWidget* MetreLaserTapScreen::buildMeasurePanel() {
  auto* panel = new QWidget;
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(16, 8, 16, 12);
  col->setSpacing(8);
  col->addStretch(1);

  auto* head = new QHBoxLayout;
  measureTitle_ = form_fields::text({}, "titleMedium");
  measureTitle_->setObjectName("titreMesure");
  measureNote_ = form_fields::text({}, "bodySmall");
  measureNote_->setObjectName("noteMesure");
  measureNote_->setProperty("muted", true);
  head->addWidget(measureTitle_);
  head->addSpacing(8);
  head->addWidget(measureNote_, 1);
  col->addLayout(head);

  auto* frame = new QFrame;
  frame->setObjectName("affichageMesure");
  frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* displayRow = new QHBoxLayout(frame);
  displayRow->setContentsMargins(12, 6, 12, 6);
  display_ = new QLabel;
  display_->setObjectName("saisie");
  display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* unit = form_fields::text(QStringLiteral("m"), "titleMedium");
  QPushButton* laser = tapButton(QStringLiteral("Laser"), "laser", "tonal");
  displayRow->addWidget(display_, 1);
  displayRow->addWidget(unit);
  displayRow->addSpacing(8);
  displayRow->addWidget(laser);
  col->addWidget(frame);
  // Replaces the input with a simulated length but does not submit it, so it can still be edited
  // or overwritten.
  connect(laser, &QPushButton::clicked, this, [this] {
    model_.putLaserReading(tapUniform());
    refresh();
  });

  // The field takes lengths in two ways: laserTextChanged() submits as soon as a reading is
  // recognised, while Enter submits whatever text is there, trimmed, and leaves the model to
  // refuse it if unreadable.
  if (LeicaDisto::enabled()) {
    laserField_ = new QLineEdit;
    laserField_->setObjectName("champDisto");
    laserField_->setPlaceholderText(QStringLiteral("DISTO connecté · déclenche le laser, valeur auto-remplie"));
    col->addWidget(laserField_);
    connect(laserField_, &QLineEdit::textChanged, this, &MetreLaserTapScreen::laserTextChanged);
    connect(laserField_, &QLineEdit::returnPressed, this, [this] {
      const QString typed = laserField_->text().trimmed();
      if (typed.isEmpty()) return;
      model_.setInput(typed);
      laserField_->clear();
      submitMeasure();
    });
  }

  auto* keypad = new QGridLayout;
  keypad->setSpacing(6);
  for (int i = 0; i < kTapKeys.size(); ++i) {
    const QString key = kTapKeys[i];
    QPushButton* button = tapButton(key, QStringLiteral("touche_%1").arg(i), "outlined");
    button->setMinimumHeight(36);
    // A click on a key must not take the keyboard focus, so typing goes on in the page or the
    // laser field, whichever had it.
    button->setFocusPolicy(Qt::NoFocus);
    keypad->addWidget(button, i / 3, i % 3);
    connect(button, &QPushButton::clicked, this, [this, key] {
      model_.pressKey(key);
      refresh();
    });
  }
  col->addLayout(keypad);

  auto* actions = new QHBoxLayout;
  QPushButton* back = tapButton(QStringLiteral("Retour"), "retour", "outlined");
  validate_ = tapButton(QStringLiteral("Valider"), "valider", "filled");
  actions->addWidget(back, 1);
  actions->addWidget(validate_, 2);
  col->addLayout(actions);
  connect(back, &QPushButton::clicked, this, [this] {
    model_.back();
    if (laserField_) laserField_->clear();
    refresh();
  });
  connect(validate_, &QPushButton::clicked, this, &MetreLaserTapScreen::submitMeasure);
  return panel;
}

// Built on first use, so the database is read from the scope only when something is stored or
// removed. Both callers call it inside their try block, so a std::exception thrown here is shown
// as a message too.
MetreRepository& MetreLaserTapScreen::repo() {
  if (!repo_) repo_ = std::make_unique<MetreRepository>(*scope_.read(driftDbProvider));
  return *repo_;
}

void MetreLaserTapScreen::tapAt(QPointF world) {
  // The current scale goes along so that closing depends on the distance seen on screen. While
  // measuring, the model ignores the tap.
  if (const auto refused = model_.tap(world, canvas_->scale())) alert(*refused);
  refresh();
}

void MetreLaserTapScreen::keyPressEvent(QKeyEvent* event) {
  if (model_.measuring()) {
    const QString text = event->text();
    QString key;
    // Backspace is recognised by its key code, the others by the text they produce, which covers
    // the main row and the number pad alike. A comma becomes the dot that pressKey() knows. What
    // matches nothing here falls through to the base class.
    if (event->key() == Qt::Key_Backspace)
      key = QStringLiteral("⌫");
    else if (text == QLatin1String(",") || text == QLatin1String("."))
      key = QStringLiteral(".");
    else if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9'))
      key = text;
    if (!key.isEmpty()) {
      model_.pressKey(key);
      refresh();
      return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      submitMeasure();
      return;
    }
  }
  PageScaffold::keyPressEvent(event);
}

void MetreLaserTapScreen::laserTextChanged(const QString& text) {
  const QString reading = parseLeicaDistoInput(text);
  // The metre ends each reading with its unit: only then is the text turned into a number.
  if (reading == text || reading.isEmpty()) return;
  model_.setInput(reading);
  // Clearing emits textChanged and so enters this slot again; an empty reading stops at the test
  // above. The reading is already in the model by then, and the field is ready for the next one.
  laserField_->clear();
  submitMeasure();
  // Puts the focus back in the field, so that the next reading is typed there and not on the page.
  if (laserField_) laserField_->setFocus();
}

void MetreLaserTapScreen::submitMeasure() {
  // Nothing typed is ignored without a message, whereas a length the model refuses raises an alert
  // and stays on display. The Finalize case returns early because finalize() takes over; the page
  // is refreshed first, so it shows the emptied input behind the dialog.
  if (!model_.measuring() || model_.input().isEmpty()) return;
  switch (model_.submit()) {
    case MetreLaserTapModel::Submit::Refused:
      alert(MetreLaserTapModel::invalidMeasure());
      break;
    case MetreLaserTapModel::Submit::Finalize:
      refresh();
      finalize();
      return;
    case MetreLaserTapModel::Submit::Next:
      break;
  }
  if (laserField_) laserField_->clear();
  refresh();
}

void MetreLaserTapScreen::alert(const MetreLaserTapModel::Alert& a) { showAlert(this, a.title, a.message); }

void MetreLaserTapScreen::finalize() {
  if (const auto room = model_.rebuild()) {
    askCeilingHeight(*room);
    return;
  }
  QDialog* dialog = dialogFrame(this, QStringLiteral("Reconstruction impossible"), "reconstructionDialog");
  auto* text = new QLabel(QStringLiteral("Les mesures ne forment pas un polygone valide. Veux-tu corriger ?"));
  text->setWordWrap(true);
  dialog->layout()->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* clear = tapButton(QStringLiteral("Effacer la pièce"), "effacerPiece", "text");
  auto* fix = tapButton(QStringLiteral("Corriger"), "corriger", "filled");
  fix->setDefault(true);
  buttons->addWidget(clear);
  buttons->addWidget(fix);
  // The cast is unchecked: it relies on dialogFrame() giving the dialog a QVBoxLayout.
  static_cast<QVBoxLayout*>(dialog->layout())->addLayout(buttons);
  connect(fix, &QPushButton::clicked, dialog, &QDialog::accept);
  // Shared by the two handlers below, which run after this function has returned, so a local
  // variable would be gone by then.
  auto clearChosen = std::make_shared<bool>(false);
  connect(clear, &QPushButton::clicked, dialog, [dialog, clearChosen] {
    *clearChosen = true;
    dialog->accept();
  });
  QPointer<MetreLaserTapScreen> self(this);
  // Runs however the dialog is closed. Only the clear button sets the flag, so dismissing the
  // dialog with Escape counts as correcting and loses no corners or lengths.
  connect(dialog, &QDialog::finished, this, [self, clearChosen] {
    if (!self) return;
    if (*clearChosen) self->model_.clearRoom();
    else self->model_.correct();
    self->refresh();
  });
  dialog->open();
}

void MetreLaserTapScreen::askCeilingHeight(const MetreLaserTapModel::Room& room) {
  QDialog* dialog = dialogFrame(this, QStringLiteral("Hauteur sous plafond"), "hauteurDialog");
  auto* field = new NumberField(NumberField::Kind::Length, "hauteur");
  field->setText(QStringLiteral("2.50"));
  field->setPlaceholderText(QStringLiteral("2.50"));
  field->setUnit(QStringLiteral("m"));
  dialog->layout()->addWidget(field);
  QLabel* help = form_fields::text(
      QStringLiteral("Permet le rendu 3D et le calcul du volume. Modifiable plus tard depuis la vue Plan."),
      "bodySmall");
  help->setWordWrap(true);
  help->setProperty("muted", true);
  dialog->layout()->addWidget(help);
  addDialogButtons(dialog, QStringLiteral("Valider"), "filled", QString());
  QPointer<MetreLaserTapScreen> self(this);
  // The room is captured by value: the reference points to a local of finalize(), which has ended
  // by the time the dialog is answered.
  connect(dialog, &QDialog::finished, this, [self, field, room](int result) {
    // Closed without an answer: the usual height, the room is not lost.
    const double height =
        result == QDialog::Accepted ? MetreLaserTapModel::ceilingHeight(field->text()) : 2.5;
    if (self) self->store(room, height);
  });
  dialog->open();
  field->setFocus();
  // With the proposed 2.50 selected, the first digit typed replaces it.
  field->lineEdit()->selectAll();
}

void MetreLaserTapScreen::store(const MetreLaserTapModel::Room& room, double height) {
  // On failure the page stays open with the model untouched, still on its last segment: entering
  // that length again leads back through finalize() to another attempt.
  try {
    repo().insertPiece(niveauId_, MetreLaserTapModel::roomName(count_), room.vertices, height, room.surface,
                       room.perimetre, count_);
  } catch (const std::exception& e) {
    SnackBar::showMessage(this, QStringLiteral("Enregistrement impossible : ") + userErrorText(e));
    return;
  }
  // The room is stored, so the edit session is settled before leaving; otherwise the way out would
  // ask about a capture still marked as changed.
  edits_->revert();
  if (Router* router = Router::of(this)) router->pop(this);
}

void MetreLaserTapScreen::confirmReset() {
  QPointer<MetreLaserTapScreen> self(this);
  confirmAction(
      this, QStringLiteral("Réinitialiser ?"), QStringLiteral("Réinitialiser"),
      [self] {
        if (!self) return;
        // The stored rooms go first and the sketch only after that succeeds, so an error leaves
        // the capture in progress as it was.
        try {
          self->repo().removeAllPieces(self->niveauId_);
        } catch (const std::exception& e) {
          SnackBar::showMessage(self, QStringLiteral("Erreur : ") + userErrorText(e));
          return;
        }
        self->model_.reset();
        self->refresh();
      },
      QStringLiteral("Toutes les pièces et portes de ce niveau seront supprimées."), true);
}

// Has to be called after each change to model_, since the model sends no signals. It swaps the
// corner bar for the measure panel by phase, and its limits on the buttons match the model's:
// closing needs 3 corners, undoing needs one.
void MetreLaserTapScreen::refresh() {
  status_->setText(model_.status(count_));
  const int n = model_.wallCount();
  const bool measuring = model_.measuring();
  cornerBar_->setVisible(!measuring);
  measurePanel_->setVisible(measuring);
  // The keyboard types on the keypad unless one of the page's own fields has it.
  if (measuring && QApplication::focusWidget() != this && !isAncestorOf(QApplication::focusWidget())) setFocus();
  undoCorner_->setEnabled(n > 0);
  clearCorners_->setEnabled(n > 0);
  close_->setText(QStringLiteral("Fermer + Mesurer (%1)").arg(n));
  close_->setEnabled(n >= 3);
  if (measuring) {
    const bool walls = model_.phase() == ScreenPhase::MeasuringWalls;
    const int total = walls ? n : int(model_.diagonals().size());
    measureTitle_->setText(QStringLiteral("%1 %2 / %3")
                               .arg(walls ? QStringLiteral("Mur") : QStringLiteral("Diagonale"))
                               .arg(model_.index() + 1)
                               .arg(total));
    measureNote_->setText(walls ? QStringLiteral("Surligné en vert sur le croquis")
                                : QStringLiteral("Surlignée en orange sur le croquis"));
  }
  const bool empty = model_.input().isEmpty();
  display_->setText(empty ? QStringLiteral("0.00") : model_.input());
  // A style sheet does not re-evaluate a property selector by itself when the property changes,
  // hence the unpolish and polish. Before the label is first polished this is unnecessary, as that
  // first pass will read the value set here.
  if (display_->property("empty").toBool() != empty) {
    display_->setProperty("empty", empty);
    if (display_->testAttribute(Qt::WA_WState_Polished)) {
      display_->style()->unpolish(display_);
      display_->style()->polish(display_);
    }
  }
  validate_->setEnabled(!empty);
  canvas_->update();
  if (!edits_) return;
  // A single corner is enough to mark the capture as changed. Removing the last one while placing
  // corners reverts the session, so an empty sketch has nothing to ask about on leaving.
  if (n > 0 || measuring) edits_->changed();
  else edits_->revert();
}
