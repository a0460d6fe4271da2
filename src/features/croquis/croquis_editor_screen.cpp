#include "features/croquis/croquis_editor_screen.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "services/providers.h"
#include "features/croquis/croquis_canvas.h"
#include "platform/platform.h"
#include "platform/room_plan_service.h"
#include "shared/bottom_sheet.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/elided_label.h"
#include "shared/flow_layout.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "platform/error_text.h"

namespace {

struct ToolEntry {
  EditorMode mode;
  const char* icon;
  const char* label;
};

const ToolEntry kEditorTools[] = {
    {EditorMode::view, "pan_tool", "Voir"},          {EditorMode::wall, "horizontal_rule", "Mur"},
    {EditorMode::wallCont, "timeline", "Mur cont."}, {EditorMode::rectangle, "crop_square", "Pièce"},
    {EditorMode::door, "door_front", "Porte"},       {EditorMode::doubleDoor, "meeting_room", "Porte 2x"},
    {EditorMode::window, "window", "Fenêtre"},       {EditorMode::symbol, "category", "Symbole"},
    {EditorMode::text, "text_fields", "Texte"},      {EditorMode::marker, "place", "Point"},
    {EditorMode::hatch, "texture", "Hachurer"},      {EditorMode::erase, "auto_fix_normal", "Gomme"},
};

// Labels of the narrow tool column need the whole width of their button; the tool in use
// is lit.
const AppStyleRules columnRules([](const AppTheme& theme) {
  return QStringLiteral(
             "#croquisEditorScreen QToolButton[toolColumn=\"true\"] { padding: 2px 0px; border-radius: 8px; }\n"
             "#croquisEditorScreen QToolButton[toolColumn=\"true\"]:checked { background: %1; color: %2; }")
      .arg(theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name());
});

const char* const kPenPatterns[] = {"SOLID", "DASHED", "DOTTED", "DOUBLE", "HATCH", "BRICK"};
const int kPenWidths[] = {1, 2, 3, 5, 8, 12};
const char* const kPenColours[] = {"#000000", "#1E4D8C", "#2563EB", "#0EA5E9", "#16A34A", "#84CC16",
                                   "#EAB308", "#F59E0B", "#F97316", "#EF4444", "#DC2626", "#EC4899",
                                   "#8B5CF6", "#6366F1", "#78716C", "#64748B", "#334155", "#7C2D12"};
const char* const kHatchColours[] = {"#000000", "#1E4D8C", "#DC2626", "#F59E0B", "#15803D", "#0EA5E9"};
const char* const kSymbols[] = {"Amiante",    "Prise Elec", "Interrupteur", "Tableau Elec", "Arrivée Gaz",
                                "Chaudière",  "Radiateur",  "Baignoire",    "WC",           "Douche",
                                "VMC",        "Escalier",   "Escalier Colimaçon"};

struct ResizeStep {
  const char* label;
  double factor;
};
const ResizeStep kResizeSteps[] = {{"÷ 2", 0.5},  {"−20 %", 0.8},  {"−10 %", 0.9},
                                   {"+10 %", 1.1}, {"+25 %", 1.25}, {"× 2", 2.0}};

QIcon colourDot(const QColor& c, int size) {
  QPixmap pm(size * 2, size * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(appTheme().scheme.outline, 1));
  p.setBrush(c);
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  return QIcon(pm);
}

// A bar 60 pixels long as thick as the pen.
QIcon widthBar(double width, const QColor& c) {
  const int h = 14;
  QPixmap pm(60 * 2, h * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.fillRect(QRectF(0, (h - width) / 2, 60, width), c);
  return QIcon(pm);
}

// A disc of a colour, ringed in the primary colour when it is the current one.
QIcon colourDiscIcon(const QString& hex, int size, bool current) {
  QPixmap pm(size * 2, size * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appTheme();
  p.setPen(current ? QPen(t.scheme.primary, 3) : QPen(t.scheme.outlineVariant, 1));
  p.setBrush(QColor(hex));
  const double inset = current ? 1.5 : 0.5;
  p.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
  return QIcon(pm);
}

QToolButton* colourDisc(const QString& hex, int size, bool current) {
  auto* b = new QToolButton;
  b->setObjectName("colour_" + hex);
  b->setToolTip(hex);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setIconSize(QSize(size, size));
  b->setIcon(colourDiscIcon(hex, size, current));
  return b;
}

QLabel* sheetTitle(const QString& text) {
  auto* l = new QLabel(text);
  l->setProperty("textStyle", "titleMedium");
  return l;
}

QWidget* sheetColumn(QVBoxLayout** layout) {
  auto* w = new QWidget;
  *layout = new QVBoxLayout(w);
  (*layout)->setContentsMargins(16, 8, 16, 20);
  (*layout)->setSpacing(8);
  return w;
}

}  // namespace

CroquisEditorScreen::CroquisEditorScreen(ProviderScope& scope, const QString& croquisId, const QString& diag,
                                         QWidget* parent)
    : PageScaffold(QStringLiteral("Croquis"), parent),
      model_(new CroquisEditorModel(*scope.read(driftDbProvider), croquisId, diag, this)) {
  setObjectName("croquisEditorScreen");

  undo_ = addAction("undo", QStringLiteral("Annuler"));
  undo_->setObjectName("undo");
  connect(undo_, &QToolButton::clicked, model_, &CroquisEditorModel::undo);
  redo_ = addAction("redo", QStringLiteral("Refaire (0)"));
  redo_->setObjectName("redo");
  connect(redo_, &QToolButton::clicked, model_, &CroquisEditorModel::redo);
  QToolButton* menu = addAction("tune", QStringLiteral("Affichage et stylo"));
  menu->setObjectName("displayMenu");
  connect(menu, &QToolButton::clicked, this, [this, menu] {
    QMenu* m = buildMenu();
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(menu->mapToGlobal(QPoint(0, menu->height())));
  });

  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);
  unreadableBar_ = new QWidget;
  unreadableBar_->setObjectName("unreadableElements");
  auto* unreadableRow = new QHBoxLayout(unreadableBar_);
  unreadableRow->setContentsMargins(12, 6, 12, 6);
  unreadableBanner_ = new InfoBanner(QString(), BannerKind::warning);
  unreadableRow->addWidget(unreadableBanner_, 1);
  auto* removeUnreadable = new QPushButton(QStringLiteral("Supprimer"));
  removeUnreadable->setObjectName("removeUnreadable");
  removeUnreadable->setProperty("variant", "text");
  connect(removeUnreadable, &QPushButton::clicked, this, [this] {
    confirmAction(
        this, QStringLiteral("Supprimer les éléments illisibles ?"), QStringLiteral("Supprimer"),
        [model = QPointer<CroquisEditorModel>(model_)] {
          if (model) model->removeUnreadable();
        },
        QStringLiteral("Ils ne peuvent être ni affichés ni imprimés ; le reste du croquis est conservé."), true);
  });
  unreadableRow->addWidget(removeUnreadable);
  unreadableBar_->hide();
  bodyColumn->addWidget(unreadableBar_);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  canvas_ = new CroquisCanvas(*model_);
  row->addWidget(buildToolColumn());
  row->addWidget(canvas_, 1);
  bodyColumn->addLayout(row, 1);
  setBody(body);

  bottomHost_ = new QWidget;
  bottomHost_->setObjectName("croquisBottomBar");
  bottomHost_->setProperty("surface", "bar");
  bottomHost_->setAttribute(Qt::WA_StyledBackground);
  bottomLayout_ = new QHBoxLayout(bottomHost_);
  bottomLayout_->setContentsMargins(12, 6, 12, 6);
  bottomHost_->hide();
  setBottomBar(bottomHost_);

  connect(model_, &CroquisEditorModel::changed, this, &CroquisEditorScreen::refresh);
  // A wall drawn point by point is a new element until its closing point or "Terminer"
  // stores it: every way out asks before it is dropped.
  auto* chain = new EditSession(this);
  chain->begin(true);
  connect(model_, &CroquisEditorModel::changed, chain, [this, chain] {
    if (model_->chain().size() >= 2) chain->changed();
    else chain->revert();
  });
  connect(model_, &CroquisEditorModel::message, this, [this](const QString& text) { SnackBar::showMessage(this, text); });
  connect(model_, &CroquisEditorModel::textRequested, this, &CroquisEditorScreen::promptText);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    bar_ = Bar::None;  // its icons are drawn anew in the new colours
    barText_.clear();
    refresh();
  });
  model_->load();
}

QToolButton* CroquisEditorScreen::columnButton(const QString& icon, const QString& label) {
  auto* b = new QToolButton;
  b->setText(label);
  b->setProperty("iconName", icon);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setIconSize(QSize(22, 22));
  b->setFixedWidth(62);
  b->setAutoRaise(true);
  b->setProperty("toolColumn", true);
  b->setCursor(Qt::PointingHandCursor);
  QFont f = b->font();
  f.setPixelSize(10);
  b->setFont(f);
  return b;
}

QWidget* CroquisEditorScreen::buildToolColumn() {
  auto* column = new QWidget;
  column->setObjectName("toolColumn");
  // As narrow as the buttons and their left margin: a scroll bar shown beside a short
  // window takes the right margin instead of pushing the buttons past the edge.
  column->setMinimumWidth(64);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(2, 4, 2, 4);
  col->setSpacing(2);
  auto divider = [&] {
    auto* line = new QFrame;
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    col->addWidget(line);
  };
  for (const ToolEntry& t : kEditorTools) {
    QToolButton* b = columnButton(t.icon, QString::fromUtf8(t.label));
    b->setObjectName(QStringLiteral("tool_%1").arg(int(t.mode)));
    b->setCheckable(true);
    const EditorMode mode = t.mode;
    connect(b, &QToolButton::clicked, this, [this, mode] { chooseTool(mode); });
    tools_.insert(int(t.mode), b);
    col->addWidget(b);
  }
  divider();
  colorButton_ = columnButton({}, QStringLiteral("Couleur"));
  colorButton_->setObjectName("penColour");
  connect(colorButton_, &QToolButton::clicked, this, &CroquisEditorScreen::pickColor);
  col->addWidget(colorButton_);
  widthButton_ = columnButton("line_weight", {});
  widthButton_->setObjectName("penWidth");
  connect(widthButton_, &QToolButton::clicked, this, &CroquisEditorScreen::pickWidth);
  col->addWidget(widthButton_);
  QToolButton* pattern = columnButton("line_style", QStringLiteral("Motif"));
  pattern->setObjectName("penPattern");
  connect(pattern, &QToolButton::clicked, this, &CroquisEditorScreen::pickPattern);
  col->addWidget(pattern);
  divider();
  QToolButton* zoomIn = columnButton("zoom_in", QStringLiteral("Zoom +"));
  connect(zoomIn, &QToolButton::clicked, this, [this] { canvas_->zoomCentre(1.4); });
  QToolButton* zoomOut = columnButton("zoom_out", QStringLiteral("Zoom −"));
  connect(zoomOut, &QToolButton::clicked, this, [this] { canvas_->zoomCentre(0.7); });
  QToolButton* centre = columnButton("center_focus_strong", QStringLiteral("Centrer"));
  connect(centre, &QToolButton::clicked, canvas_, &CroquisCanvas::autoCenter);
  for (QToolButton* b : {zoomIn, zoomOut, centre}) col->addWidget(b);
  col->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setObjectName("toolScroll");
  scroll->setWidget(column);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedWidth(64 + scroll->verticalScrollBar()->sizeHint().width());
  return scroll;
}

void CroquisEditorScreen::chooseTool(EditorMode mode) {
  model_->setTool(mode);
  if (mode == EditorMode::symbol) pickSymbol();
  if (mode == EditorMode::hatch) pickHatch();
}

void CroquisEditorScreen::refresh() {
  setTitle(model_->title());
  setSubtitle(model_->subtitle());
  const AppTheme& t = appTheme();
  for (auto it = tools_.cbegin(); it != tools_.cend(); ++it) {
    QToolButton* b = it.value();
    const bool on = it.key() == int(model_->tool());
    b->setChecked(on);
    const QColor c = on ? t.scheme.primary : t.scheme.onSurfaceVariant;
    b->setIcon(MaterialIcons::icon(b->property("iconName").toString(), 22, c));
  }
  colorButton_->setIcon(colourDot(model_->penColor, 22));
  widthButton_->setText(QStringLiteral("Ép. %1").arg(std::lround(model_->penWidth)));
  for (QToolButton* b : findChildren<QToolButton*>())
    if (!b->property("iconName").toString().isEmpty() && !tools_.values().contains(b))
      b->setIcon(MaterialIcons::icon(b->property("iconName").toString(), 22, t.scheme.onSurfaceVariant));
  const QStringList& unreadable = model_->unreadable();
  if (!unreadable.isEmpty()) {
    const QString text = QStringLiteral("%1 élément(s) non affiché(s). %2")
                             .arg(unreadable.size())
                             .arg(unreadable.first());
    if (unreadableBanner_->text() != text) unreadableBanner_->setText(text);
  }
  unreadableBar_->setVisible(!unreadable.isEmpty());
  redo_->setToolTip(QStringLiteral("Refaire (%1)").arg(model_->redoCount()));
  redo_->setEnabled(model_->redoCount() > 0);
  refreshBottomBar();
}

void CroquisEditorScreen::refreshBottomBar() {
  Bar want = Bar::None;
  QString text;
  if (!model_->chain().isEmpty()) {
    want = Bar::Chain;
    text = QStringLiteral("Mur continu : %1 point(s) — tapez près du premier point pour fermer")
               .arg(model_->chain().size());
  } else if (const Annotation* s = model_->selectedSymbol()) {
    want = Bar::Symbol;
    text = QStringLiteral("Symbole : ") + s->s("label");
  }
  if (want == bar_ && text == barText_) return;
  bar_ = want;
  barText_ = text;
  while (QLayoutItem* item = bottomLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  bottomHost_->setVisible(want != Bar::None);
  if (want == Bar::None) return;
  auto* label = new ElidedLabel(text);
  label->setObjectName("bottomBarText");
  bottomLayout_->addWidget(label, 1);
  if (want == Bar::Chain) {
    auto* finish = new QPushButton(QStringLiteral("Terminer (ouvert)"));
    finish->setProperty("variant", "text");
    connect(finish, &QPushButton::clicked, model_, &CroquisEditorModel::finishChainOpen);
    auto* abandon = new QPushButton(QStringLiteral("Abandonner"));
    abandon->setProperty("variant", "text");
    connect(abandon, &QPushButton::clicked, model_, &CroquisEditorModel::abandonChain);
    bottomLayout_->addWidget(finish);
    bottomLayout_->addWidget(abandon);
    return;
  }
  const struct {
    const char* icon;
    const char* tip;
    double rotate;
    double scale;
  } actions[] = {{"rotate_left", "Pivoter à gauche", -45, 1},
                 {"rotate_right", "Pivoter à droite", 45, 1},
                 {"remove", "Réduire", 0, 0.8},
                 {"add", "Agrandir", 0, 1.25}};
  const QColor c = appTheme().scheme.onSurface;
  for (const auto& a : actions) {
    auto* b = new QToolButton;
    b->setProperty("variant", "icon");
    b->setToolTip(QString::fromUtf8(a.tip));
    b->setIcon(MaterialIcons::icon(a.icon, 22, c));
    const double rotate = a.rotate, scale = a.scale;
    connect(b, &QToolButton::clicked, model_, [this, rotate, scale] { model_->transformSymbol(rotate, scale); });
    bottomLayout_->addWidget(b);
  }
  auto* close = new QToolButton;
  close->setProperty("variant", "icon");
  close->setToolTip(QStringLiteral("Fermer"));
  close->setIcon(MaterialIcons::icon("close", 22, c));
  connect(close, &QToolButton::clicked, model_, &CroquisEditorModel::clearSelection);
  bottomLayout_->addWidget(close);
}

QMenu* CroquisEditorScreen::buildMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName("displayOptions");
  const struct {
    const char* key;
    const char* label;
    bool CroquisEditorModel::*flag;
  } checks[] = {{"grid", "Grille", &CroquisEditorModel::grid},
                {"snap", "Ancrage", &CroquisEditorModel::gridSnap},
                {"thick", "Épaissir murs ext.", &CroquisEditorModel::thick},
                {"dims", "Cotes", &CroquisEditorModel::dims}};
  for (const auto& c : checks) {
    QAction* a = menu->addAction(QString::fromUtf8(c.label));
    a->setObjectName(c.key);
    a->setCheckable(true);
    a->setChecked(model_->*c.flag);
    auto flag = c.flag;
    connect(a, &QAction::toggled, this, [this, flag](bool on) {
      model_->*flag = on;
      Q_EMIT model_->changed();
    });
  }
  menu->addSeparator();
  QAction* resize = menu->addAction(QStringLiteral("Redimensionner le dessin…"));
  resize->setObjectName("resize");
  connect(resize, &QAction::triggered, this, &CroquisEditorScreen::resizeDialog);
  if (!model_->modele3dUri().isEmpty()) {
    QAction* view3d = menu->addAction(QStringLiteral("Voir en 3D"));
    view3d->setObjectName("3d");
    connect(view3d, &QAction::triggered, this, &CroquisEditorScreen::showIn3d);
  }
  return menu;
}

void CroquisEditorScreen::showIn3d() {
  try {
    Platform::roomPlan().openUsdz(model_->modele3dUri());
  } catch (const std::exception& e) {
    SnackBar::showMessage(this, userErrorText(e));
  }
}

BottomSheet* CroquisEditorScreen::openSheet(QWidget* content) { return BottomSheet::open(this, content); }

void CroquisEditorScreen::pickPattern() {
  QVBoxLayout* col = nullptr;
  QWidget* content = sheetColumn(&col);
  content->setObjectName("patternPicker");
  BottomSheet* sheet = openSheet(content);
  for (const char* pattern : kPenPatterns) {
    const QString value = QString::fromUtf8(pattern);
    QPushButton* row = BottomSheet::listRow(
        value == model_->penPattern ? "radio_button_checked" : "radio_button_unchecked", value);
    row->setObjectName("pattern_" + value);
    connect(row, &QPushButton::clicked, sheet, [this, sheet, value] {
      model_->penPattern = value;
      sheet->done(0);
      Q_EMIT model_->changed();
    });
    col->addWidget(row);
  }
}

void CroquisEditorScreen::pickWidth() {
  QVBoxLayout* col = nullptr;
  QWidget* content = sheetColumn(&col);
  content->setObjectName("widthPicker");
  BottomSheet* sheet = openSheet(content);
  for (int width : kPenWidths) {
    QPushButton* row = BottomSheet::listRow({}, QStringLiteral("Épaisseur %1").arg(width));
    row->setObjectName(QStringLiteral("width_%1").arg(width));
    row->setIcon(widthBar(width, model_->penColor));
    row->setIconSize(QSize(60, 14));
    connect(row, &QPushButton::clicked, sheet, [this, sheet, width] {
      model_->penWidth = width;
      sheet->done(0);
      Q_EMIT model_->changed();
    });
    col->addWidget(row);
  }
}

void CroquisEditorScreen::pickColor() {
  QVBoxLayout* col = nullptr;
  QWidget* content = sheetColumn(&col);
  content->setObjectName("colourPicker");
  BottomSheet* sheet = openSheet(content);
  sheet->setDraggableHeight(0.4, 0.25, 1.0);
  auto* discs = new QWidget;
  auto* flow = new FlowLayout(discs, 0, 12, 12);
  const QString current = hexFromColor(model_->penColor);
  for (const char* hex : kPenColours) {
    const QString value = QString::fromUtf8(hex);
    QToolButton* b = colourDisc(value, 40, value == current);
    connect(b, &QToolButton::clicked, sheet, [this, sheet, value] {
      model_->penColor = colorFromHex(value);
      sheet->done(0);
      Q_EMIT model_->changed();
    });
    flow->addWidget(b);
  }
  col->addWidget(discs);
}

void CroquisEditorScreen::pickHatch() {
  QVBoxLayout* col = nullptr;
  QWidget* content = sheetColumn(&col);
  content->setObjectName("hatchPicker");
  col->addWidget(sheetTitle(QStringLiteral("Motif de hachure")));
  BottomSheet* sheet = openSheet(content);
  sheet->setDraggableHeight(0.4, 0.25, 1.0);  // wrapped rows give the sheet no height of their own

  auto* types = new QWidget;
  auto* typeRow = new QHBoxLayout(types);
  typeRow->setContentsMargins(0, 0, 0, 0);
  const struct {
    const char* text;
    const char* type;
  } choices[] = {{"///", "DIAGONAL_RIGHT"}, {"\\\\\\", "DIAGONAL_LEFT"}, {"XXX", "CROSS"}};
  QList<QPushButton*> typeButtons;
  for (const auto& c : choices) {
    auto* b = new QPushButton(QString::fromUtf8(c.text));
    b->setObjectName(QStringLiteral("hatch_%1").arg(c.type));
    b->setCheckable(true);
    b->setChecked(model_->hatchType == c.type);
    b->setProperty("chip", true);
    typeButtons << b;
    typeRow->addWidget(b);
  }
  for (int i = 0; i < typeButtons.size(); ++i) {
    const QString type = QString::fromUtf8(choices[i].type);
    connect(typeButtons[i], &QPushButton::clicked, sheet, [this, typeButtons, i, type] {
      model_->hatchType = type;
      for (int j = 0; j < typeButtons.size(); ++j) typeButtons[j]->setChecked(j == i);
    });
  }
  typeRow->addStretch(1);
  col->addWidget(types);

  auto* discs = new QWidget;
  auto* flow = new FlowLayout(discs, 0, 12, 12);
  QList<QToolButton*> discButtons;
  const QString current = hexFromColor(model_->hatchColor);
  for (const char* hex : kHatchColours) discButtons << colourDisc(QString::fromUtf8(hex), 36, current == hex);
  for (QToolButton* b : discButtons) {
    flow->addWidget(b);
    const QString value = b->toolTip();
    connect(b, &QToolButton::clicked, sheet, [this, discButtons, value] {
      model_->hatchColor = colorFromHex(value);
      // The ring follows the colour chosen; the sheet stays open.
      for (QToolButton* d : discButtons) d->setIcon(colourDiscIcon(d->toolTip(), 36, d->toolTip() == value));
    });
  }
  col->addWidget(discs);

  auto* go = new QPushButton(QStringLiteral("Tapez ensuite dans une pièce fermée"));
  go->setObjectName("hatchGo");
  go->setProperty("variant", "filled");
  connect(go, &QPushButton::clicked, sheet, [sheet] { sheet->done(0); });
  col->addWidget(go);
  connect(sheet, &BottomSheet::finished, this, [this](int) {
    if (model_->tool() != EditorMode::hatch) model_->setTool(EditorMode::hatch);
  });
}

void CroquisEditorScreen::pickSymbol() {
  QVBoxLayout* col = nullptr;
  QWidget* content = sheetColumn(&col);
  content->setObjectName("symbolPicker");
  BottomSheet* sheet = openSheet(content);
  sheet->setDraggableHeight(0.6, 0.25, 1.0);
  for (const char* symbol : kSymbols) {
    const QString label = QString::fromUtf8(symbol);
    QPushButton* row = BottomSheet::listRow(
        label == model_->symbol ? "radio_button_checked" : "radio_button_unchecked", label);
    row->setObjectName("symbol_" + label);
    connect(row, &QPushButton::clicked, sheet, [this, sheet, label] {
      sheet->done(0);
      model_->symbol = label;
      model_->setTool(EditorMode::symbol);
      SnackBar::showMessage(this, QStringLiteral("Tapez sur le plan pour placer « %1 ».").arg(label));
    });
    col->addWidget(row);
  }
}

void CroquisEditorScreen::promptText(QPointF p) {
  QDialog* dialog = dialogFrame(this, QStringLiteral("Texte"), "textDialog");
  auto* field = new QLineEdit;
  field->setObjectName("textField");
  field->setMaxLength(kCroquisMaxTextLength);
  field->setPlaceholderText(QStringLiteral("Ex: Cuisine"));
  dialog->layout()->addWidget(field);
  QPushButton* add = addDialogButtons(dialog, QStringLiteral("Ajouter"), "text");
  QPointer<CroquisEditorModel> model(model_);
  // A text typed is a new element: left other than by "Ajouter" or "Annuler" (Escape, the
  // page or the window going away), it is asked about before it is dropped. A write that
  // fails keeps the dialog open with the text, and says why over the page.
  auto* edits = new EditSession(this, [model, field, p] {
    if (model) model->addText(p, field->text());
  });
  connect(dialog, &QObject::destroyed, edits, &QObject::deleteLater);
  edits->begin(true);
  connect(field, &QLineEdit::textEdited, edits, &EditSession::changed);
  leaveDialogThrough(dialog, edits);
  add->disconnect(dialog);
  auto addTyped = [dialog, edits] {
    edits->changed();
    if (edits->submit()) dialog->accept();
  };
  connect(add, &QPushButton::clicked, dialog, addTyped);
  connect(field, &QLineEdit::returnPressed, dialog, addTyped);
  dialog->open();
  field->setFocus();
}

void CroquisEditorScreen::resizeDialog() {
  QDialog* dialog = dialogFrame(this, QStringLiteral("Redimensionner le dessin"), "resizeDialog");
  auto* text = new QLabel(QStringLiteral(
      "Agrandit ou rétrécit uniformément tout le dessin (murs, ouvertures, symboles…) sans changer la feuille A4."));
  text->setWordWrap(true);
  dialog->layout()->addWidget(text);
  auto* buttons = new QWidget;
  auto* flow = new FlowLayout(buttons, 0, 8, 8);
  for (const ResizeStep& step : kResizeSteps) {
    auto* b = new QPushButton(QString::fromUtf8(step.label));
    b->setProperty("variant", "tonal");
    const double factor = step.factor;
    if (!model_->canRescale(factor)) {
      // One more step would take an element past what a sketch can hold.
      b->setEnabled(false);
      b->setToolTip(QStringLiteral("Le dessin sortirait des limites d'un croquis."));
    }
    connect(b, &QPushButton::clicked, dialog, [this, dialog, factor] {
      dialog->accept();
      model_->rescaleAnnotations(factor);
    });
    flow->addWidget(b);
  }
  dialog->layout()->addWidget(buttons);
  addDialogButtons(dialog, QStringLiteral("Fermer"), "text", QString());
  dialog->open();
}
