/*
 * Loads a level's rooms and its saved assembly into the editor model, then shows that model
 * through a legend, a canvas, a hint and a row of tools. A tool's click changes the model and then
 * calls refresh(), which reads the model back into the buttons, the hint and the canvas; the
 * canvas signals its own changes to the same function. refresh() also passes a dirty model on to
 * the edit session, whose write callback stores the placements and the view. The session must
 * therefore exist before the editor is built.
 */
#include "features/metre_laser/metre_laser_assembly_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "data/db/drift_db.h"
#include "features/metre_laser/metre_laser_assembly_canvas.h"
#include "features/metre_laser/metre_repository.h"
#include "shared/edit_session.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

// The coloured disc of a room in the legend.
class AssemblyLegendDot : public QWidget {
 public:
  explicit AssemblyLegendDot(QColor colour) : colour_(colour) { setFixedSize(10, 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(rect());
  }

 private:
  QColor colour_;
};

// The tools centred in one row where they fit, else in two (a narrow window). They move
// between the rows only when the width changes, never under a hover or a press.
class ToolRows : public QWidget {
 public:
  ToolRows() {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 4, 12, 10);
    rows->setSpacing(kSpacing);
    for (QHBoxLayout*& row : rows_) {
      row = new QHBoxLayout;
      row->setSpacing(kSpacing);
      // Two stretches per row: tools are inserted between them, which centres the row. The rest of
      // the class relies on this, as a row's count() is its tools plus 2.
      row->addStretch(1);
      row->addStretch(1);
      rows->addLayout(row);
    }
  }
  // New tools go to the end of the first row, before its closing stretch. The split into two rows
  // is left to resizeEvent(), which deals them out again in the order of tools_.
  void add(QWidget* tool) {
    tool->setParent(this);
    tools_ << tool;
    rows_[0]->insertWidget(rows_[0]->count() - 1, tool);
  }
  // As narrow as two rows.
  QSize minimumSizeHint() const override {
    // Half the tools, rounded up: 8 tools ask for the width of 4, 7 also for that of 4. The
    // default hint would be the layout's own minimum, that of one full row, and the page could not
    // shrink far enough for the second row to be used.
    return {rowWidth((int(tools_.size()) + 1) / 2), layout()->totalMinimumSize().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // How many tools the first row takes: all of them if they fit, else the larger half, so that 7
    // tools split into 4 and 3.
    const int first = width() < rowWidth(int(tools_.size())) ? (int(tools_.size()) + 1) / 2 : int(tools_.size());
    // Less the two stretches, count() is the number of tools now in the first row. When it is
    // already right nothing is touched, so most steps of a window drag leave the buttons alone.
    if (rows_[0]->count() - 2 == first) return;
    // Every tool is taken out before one is put back, so the old order cannot mix with the new.
    // Removing a widget from a row that does not hold it does nothing, hence no record of which
    // row it was in.
    for (int i = 0; i < tools_.size(); ++i) {
      rows_[0]->removeWidget(tools_[i]);
      rows_[1]->removeWidget(tools_[i]);
    }
    for (int i = 0; i < tools_.size(); ++i) {
      QHBoxLayout* row = rows_[i < first ? 0 : 1];
      row->insertWidget(row->count() - 1, tools_[i]);
    }
  }

 private:
  static constexpr int kSpacing = 8;
  // The width of a row of the first n tools, margins included.
  int rowWidth(int n) const {
    // n tools have n − 1 gaps; the max() keeps an empty row from counting a negative one.
    const QMargins m = layout()->contentsMargins();
    int width = m.left() + m.right() + std::max(0, n - 1) * kSpacing;
    for (int i = 0; i < n && i < tools_.size(); ++i) width += tools_[i]->sizeHint().width();
    return width;
  }
  QHBoxLayout* rows_[2];
  QList<QWidget*> tools_;
};

}  // namespace

MetreLaserAssemblyScreen::MetreLaserAssemblyScreen(ProviderScope& scope, const QString& missionId,
                                                   const QString& bienId, const QString& niveauId, QWidget* parent)
    : PageScaffold(QStringLiteral("Assembler les pièces"), parent),
      scope_(scope),
      missionId_(missionId),
      bienId_(bienId),
      niveauId_(niveauId) {
  setObjectName("metreLaserAssemblyScreen");
  // Saved on demand only: while something is not saved, every way out asks what to do.
  edits_ = new EditSession(this, [this] {
    // The flag is cleared after the write: if saveAssembly() throws, markSaved() is not reached
    // and the model stays dirty.
    repo().saveAssembly(missionId_, bienId_, model_.placementsJson(), model_.viewportJson());
    model_.markSaved();
  });
  edits_->begin(false);
  edits_->askOnLeaving({QStringLiteral("Quitter"), QStringLiteral("Voulez-vous sauvegarder avant de quitter ?"),
                        QStringLiteral("Annuler"), QStringLiteral("Quitter sans sauvegarder"),
                        QStringLiteral("Sauvegarder et quitter")});
  load();
}

// Defined here because the header only declares MetreRepository, and the unique_ptr needs the full
// type to delete it.
MetreLaserAssemblyScreen::~MetreLaserAssemblyScreen() = default;

MetreRepository& MetreLaserAssemblyScreen::repo() {
  // Made on first use and kept for the life of the page.
  if (!repo_) repo_ = std::make_unique<MetreRepository>(*scope_.read(driftDbProvider));
  return *repo_;
}

// The order matters: the rooms first, then the saved placements, then a default place for the
// rooms still without one, which line up beside the placed ones. A failed read replaces the body
// by its message, and canvas_ stays null.
void MetreLaserAssemblyScreen::load() {
  try {
    const QList<QVariantMap> rows = repo().pieces(niveauId_);
    model_.setRooms(rows);
    unreadable_ = unreadableRoomLines(rows);
    if (const auto assembly = repo().loadAssembly(missionId_, bienId_)) model_.readAssembly(*assembly);
  } catch (const std::exception& e) {
    setBodyMessage(errorLine(e));
    return;
  }
  model_.layoutUnplaced();
  // Counts the rooms the model kept, not the rows read: three rows of which one is closed with 3
  // corners or more still end here. The lines on unreadable outlines are added so the user sees
  // why a captured room is not counted.
  if (model_.rooms().size() < 2) {
    QStringList text{QStringLiteral("Pas assez de pièces\nIl faut au moins 2 pièces relevées pour les assembler.")};
    setBodyMessage((text + unreadable_).join('\n'))->setObjectName("pasAssez");
    return;
  }
  buildEditor();
}

void MetreLaserAssemblyScreen::buildEditor() {
  setSubtitle(QStringLiteral("%1 pièces · tape sur un mur de 2 pièces pour les coller").arg(model_.rooms().size()));
  QToolButton* saveButton = addAction("save", QStringLiteral("Sauver"));
  saveButton->setObjectName("sauver");
  connect(saveButton, &QToolButton::clicked, this, [this] { save(); });

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* legendScroll = new QScrollArea;
  legendScroll->setObjectName("legende");
  legendScroll->setFixedHeight(34);
  legendScroll->setFrameShape(QFrame::NoFrame);
  legendScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  legendScroll->setWidgetResizable(true);
  auto* legendRow = new QWidget;
  legend_ = new QHBoxLayout(legendRow);
  legend_->setContentsMargins(12, 0, 12, 0);
  legend_->setSpacing(6);
  for (const AssemblyRoom& room : model_.rooms()) {
    legend_->addWidget(new AssemblyLegendDot(room.colour));
    auto* name = new QLabel(room.nom + QStringLiteral(" ") + text_format::french(room.surface, 1) + QStringLiteral(" m²"));
    name->setObjectName("legendePiece");
    legend_->addWidget(name);
    legend_->addSpacing(10);
  }
  legend_->addStretch(1);
  legendScroll->setWidget(legendRow);
  col->addWidget(legendScroll);

  if (!unreadable_.isEmpty()) {
    auto* unreadable = new QLabel(unreadable_.join('\n'));
    unreadable->setObjectName("piecesIllisibles");
    unreadable->setWordWrap(true);
    unreadable->setContentsMargins(12, 0, 12, 4);
    col->addWidget(unreadable);
  }
  canvas_ = new AssemblyCanvas(model_);
  col->addWidget(canvas_, 1);
  connect(canvas_, &AssemblyCanvas::changed, this, &MetreLaserAssemblyScreen::refresh);

  hint_ = new QLabel;
  hint_->setObjectName("astuce");
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setContentsMargins(12, 6, 12, 6);
  hint_->setProperty("muted", true);
  col->addWidget(hint_);

  auto* toolRow = new ToolRows;
  using Mode = AssemblyEditorModel::Mode;
  // Each tool goes through this wrapper, so no action can change the model without the buttons,
  // the hint and the unsaved state following.
  const auto act = [this](QToolButton* button, std::function<void()> action) {
    connect(button, &QToolButton::clicked, this, [this, action] {
      action();
      refresh();
    });
  };
  // The first argument becomes the button's object name, and refresh() picks its rules by that
  // name: change one here and the matching branch there must change too.
  act(tool("deplacer", "open_with", QStringLiteral("Déplacer"), true), [this] { model_.setMode(Mode::Drag); });
  act(tool("tourner", "rotate_right", QStringLiteral("Tourner"), true), [this] { model_.setMode(Mode::Rotate); });
  act(tool("quartDeTour", "rotate_90_degrees_cw", QStringLiteral("Quart de tour"), false),
      [this] { model_.quarterTurn(); });
  act(tool("aimant", "attractions", QStringLiteral("Aimant : coller deux murs"), true),
      [this] { model_.setMode(Mode::Magnet); });
  act(tool("miroir", "flip", QStringLiteral("Miroir"), false), [this] { model_.mirror(); });
  act(tool("verrou", "lock", QStringLiteral("Verrouiller"), true), [this] { model_.toggleLock(); });
  act(tool("defaire", "undo", QStringLiteral("Annuler la dernière action"), false), [this] { model_.undo(); });
  act(tool("recentrer", "center_focus_strong", QStringLiteral("Recentrer"), false), [this] { model_.recentre(); });
  for (const ToolButton& t : tools_) toolRow->add(t.button);
  col->addWidget(toolRow);
  setBody(page);
  // The icons are painted in theme colours, so a change of theme has to paint them again.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &MetreLaserAssemblyScreen::refresh);
  // The first call also gives the buttons their icons, since tool() sets only the icon size.
  refresh();
}

// Keeps the icon's name beside the button instead of setting the icon, whose colour depends on the
// state. The button has no parent until ToolRows::add() takes it.
QToolButton* MetreLaserAssemblyScreen::tool(const QString& name, const QString& icon, const QString& tooltip,
                                            bool checkable) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setCheckable(checkable);
  button->setFixedSize(44, 44);
  button->setIconSize(QSize(24, 24));
  tools_ << ToolButton{button, icon};
  return button;
}

void MetreLaserAssemblyScreen::refresh() {
  // No canvas means the body is a message and there are no tools, hint or canvas to update.
  if (!canvas_) return;
  using Mode = AssemblyEditorModel::Mode;
  const AppTheme& theme = appTheme();
  // A selected id alone is not enough, the room must also have a placement. This is tested first,
  // so the next line never reads an empty optional.
  const bool hasSelection = !model_.selected().isEmpty() && model_.placement(model_.selected());
  const bool locked = hasSelection && model_.placement(model_.selected())->locked;
  for (const ToolButton& t : tools_) {
    QToolButton* b = t.button;
    const QString name = b->objectName();
    // A tool that no branch names, such as "recentrer", keeps these values: enabled and not lit.
    bool enabled = true;
    bool on = false;
    QString icon = t.icon;
    if (name == "deplacer") on = model_.mode() == Mode::Drag;
    else if (name == "tourner") {
      enabled = model_.canTransformSelected();
      on = model_.mode() == Mode::Rotate;
    } else if (name == "quartDeTour" || name == "miroir") enabled = model_.canTransformSelected();
    else if (name == "aimant") on = model_.mode() == Mode::Magnet;
    else if (name == "verrou") {
      enabled = hasSelection;
      on = locked;
      // The icon shows the present state and the tooltip the action: a locked room has the closed
      // lock with "Déverrouiller".
      icon = locked ? QStringLiteral("lock") : QStringLiteral("lock_open");
      b->setToolTip(locked ? QStringLiteral("Déverrouiller") : QStringLiteral("Verrouiller"));
    } else if (name == "defaire") enabled = model_.undoDepth() > 0;
    b->setEnabled(enabled);
    // A click has already toggled a checkable button by itself; this puts it back to what the
    // model says. setChecked() does not emit clicked, so the action does not run again.
    b->setChecked(on);
    // Disabled comes first: in Rotate mode with a locked room selected, "tourner" is both on and
    // disabled, and takes the outline colour.
    const QColor colour = !enabled ? theme.scheme.outline : on ? theme.scheme.primary : theme.scheme.onSurfaceVariant;
    b->setIcon(MaterialIcons::icon(icon, 24, colour));
  }
  hint_->setText(model_.hint());
  canvas_->update();
  // Only the passage from clean to dirty is reported; later changes find the session dirty
  // already.
  if (model_.dirty() && !edits_->isDirty()) edits_->changed();
}

bool MetreLaserAssemblyScreen::save() {
  // A store that fails says why and keeps what was placed.
  if (!edits_->submit()) return false;
  // A page no longer visible gets no message, but the save still counts as done.
  if (isVisible()) SnackBar::showMessage(this, QStringLiteral("Sauvegardé — le plan assemblé a été enregistré."));
  return true;
}
