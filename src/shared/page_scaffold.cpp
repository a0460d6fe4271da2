#include "shared/page_scaffold.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include "shared/scroll_area.h"
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "shared/navigation/router.h"
#include "shared/elided_label.h"
#include "shared/floating_actions.h"
#include "shared/theme.h"
#include "shared/material_icons.h"

namespace {

// One line cut with "…" where the bar ends: a long subtitle (an address) gives way to the
// actions instead of widening the page past a narrow window.
class ElidedLine : public QLabel {
 public:
  explicit ElidedLine(QWidget* parent) : QLabel(parent) { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); }
  void setFullText(const QString& text) {
    // A resize or a font change fits it again; the same text is already fitted.
    if (text == full_) return;
    full_ = text;
    fit();
  }
  const QString& fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fit();
  }

 private:
  void fit() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width());
    if (shown != text()) setText(shown);
  }
  QString full_;
};

}  // namespace

PageScaffold::PageScaffold(const QString& title, QWidget* parent) : QWidget(parent) {
  setProperty("surface", "page");
  // The page paints its whole area itself (paintEvent): the window is then not filled
  // first under it, at each page shown again and each repaint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  appBar_ = new QWidget(this);
  appBar_->setObjectName("appBar");
  appBar_->setAttribute(Qt::WA_StyledBackground);
  appBar_->setFixedHeight(64);
  auto* bar = new QHBoxLayout(appBar_);
  bar->setContentsMargins(8, 0, 12, 0);
  bar->setSpacing(4);

  back_ = new QToolButton(appBar_);
  back_->setObjectName("appBarBack");
  back_->setToolTip(QStringLiteral("Retour"));
  back_->setIconSize(QSize(24, 24));
  back_->setCursor(Qt::PointingHandCursor);
  back_->hide();
  connect(back_, &QToolButton::clicked, this, [this] { goBack(); });
  iconButtons_.append({back_, QStringLiteral("arrow_back"), {}});
  bar->addWidget(back_);

  // A long title gives way to the actions: it is cut with "…" rather than pushing them out.
  title_ = new ElidedLabel(title, 1, appBar_);
  title_->setObjectName("appBarTitle");
  QFont f = title_->font();
  f.setPixelSize(20);
  f.setWeight(QFont::Bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
  title_->setFont(f);
  subtitle_ = new ElidedLine(appBar_);
  subtitle_->setObjectName("appBarSubtitle");
  QFont sf = subtitle_->font();
  sf.setPixelSize(11);
  subtitle_->setFont(sf);
  subtitle_->hide();
  auto* titles = new QVBoxLayout;
  titles->setContentsMargins(0, 0, 0, 0);
  titles->setSpacing(0);
  titles->addStretch(1);
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  titles->addStretch(1);
  bar->addSpacing(8);
  bar->addLayout(titles, 1);

  actionsLayout_ = new QHBoxLayout();
  actionsLayout_->setSpacing(4);
  bar->addLayout(actionsLayout_);
  layout_->addWidget(appBar_);
  layout_->addStretch(1);
  restyleIcons();
}

void PageScaffold::setTitle(const QString& title) { title_->setText(title); }

QString PageScaffold::title() const { return title_->text(); }

QString PageScaffold::subtitle() const { return static_cast<const ElidedLine*>(subtitle_)->fullText(); }

void PageScaffold::setSubtitle(const QString& subtitle) {
  static_cast<ElidedLine*>(subtitle_)->setFullText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

QToolButton* PageScaffold::addAction(const QString& iconName, const QString& tooltip,
                                     std::function<QColor(const AppTheme&)> colour) {
  auto* b = new QToolButton(appBar_);
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setIconSize(QSize(24, 24));
  b->setCursor(Qt::PointingHandCursor);
  iconButtons_.append({b, iconName, std::move(colour)});
  actionsLayout_->addWidget(b);
  restyleIcons();
  return b;
}

void PageScaffold::addActionWidget(QWidget* widget) { actionsLayout_->addWidget(widget); }

void PageScaffold::setBody(QWidget* body, bool scrolled, const QList<QPushButton*>& floating) {
  // A page that rebuilds its scrolled body (new data, another theme) stays where it was read.
  int keptScroll = 0;
  if (scroll_) keptScroll = scroll_->verticalScrollBar()->value();
  scroll_ = nullptr;
  if (bodyHolder_) {
    layout_->removeWidget(bodyHolder_);
    bodyHolder_->deleteLater();
  } else {
    delete layout_->takeAt(1);  // the stretch that stands in for a body
  }
  body_ = body;
  QWidget* holder = body;
  ScrollArea* scroll = nullptr;
  QWidget* madeIn = nullptr;
  if (scrolled) {
    const bool madeThere = nextScroll_ && body->parentWidget() == nextScroll_->viewport();
    scroll = madeThere ? nextScroll_.data() : new ScrollArea(this);
    if (madeThere) {
      nextScroll_ = nullptr;
      // The holder it was made in takes the floating buttons: the body is not moved again.
      madeIn = scroll->parentWidget();
      madeIn->setHidden(false);
    }
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went as the content grows would change the page's width, and
    // wrapped texts would move under the pointer.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    holder = scroll;
    scroll_ = scroll;
  }
  if (madeIn) {
    holder = madeIn;
    if (!floating.isEmpty()) floating_actions::addOver(holder, floating);
  } else if (!floating.isEmpty()) {
    holder = floating_actions::over(holder, floating, this);
  }
  bodyHolder_ = holder;
  layout_->insertWidget(1, holder, 1);
  // One made for a body shown otherwise, or never made.
  if (nextScroll_) delete nextScroll_->parentWidget();
  if (!scroll) return;
  // The body goes last into a holder already in place: a body laid out (so styled)
  // before it is moved is styled again, widget by widget, at each move.
  scroll->setWidget(body);
  if (keptScroll > 0) keepScrollAt(scroll->verticalScrollBar(), keptScroll);
  if (QWidget* actions = floating.isEmpty() ? nullptr : floating_actions::buttonsOf(holder))
    for (QAbstractItemView* list : body->findChildren<QAbstractItemView*>()) floating_actions::keepLastRowClear(list, actions);
}

QWidget* PageScaffold::scrolledBodyParent() {
  if (!nextScroll_) {
    // In a holder of its own, hidden until setBody() shows it, that takes the floating buttons.
    nextScroll_ = new ScrollArea;
    floating_actions::holderFor(nextScroll_, this)->hide();
  }
  return nextScroll_->viewport();
}

QLabel* PageScaffold::setBodyMessage(const QString& text) {
  auto* label = new QLabel(text);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  setBody(label);
  return label;
}

QPushButton* PageScaffold::setBodyPrompt(const QString& text, const QString& buttonLabel) {
  auto* holder = new QWidget;
  auto* col = new QVBoxLayout(holder);
  col->addStretch(1);
  auto* line = new QLabel(text, holder);
  line->setAlignment(Qt::AlignCenter);
  line->setProperty("textStyle", "titleMedium");
  col->addWidget(line);
  auto* button = new QPushButton(buttonLabel, holder);
  button->setProperty("variant", "filled");
  col->addWidget(button, 0, Qt::AlignHCenter);
  col->addStretch(1);
  setBody(holder);
  return button;
}

// The new body gets its height over the next layout passes: the position is set
// again as the range grows, until it is reached, the user scrolls, or the passes are over.
void PageScaffold::keepScrollAt(QScrollBar* bar, int value) {
  auto connections = std::make_shared<QList<QMetaObject::Connection>>();
  auto stop = [connections] {
    for (const auto& c : *connections) QObject::disconnect(c);
    connections->clear();
  };
  *connections << connect(bar, &QScrollBar::rangeChanged, bar, [bar, value, stop](int, int max) {
    bar->setValue(std::min(value, max));
    if (max >= value) stop();
  });
  *connections << connect(bar, &QScrollBar::actionTriggered, bar, [stop](int) { stop(); });
  QTimer::singleShot(500, bar, stop);
}

void PageScaffold::scrollToTop() {
  if (scroll_) scroll_->verticalScrollBar()->setValue(0);
  if (scroll_) scroll_->horizontalScrollBar()->setValue(0);
}

void PageScaffold::setBottomBar(QWidget* bar) {
  if (bottomBar_) bottomBar_->deleteLater();
  bottomBar_ = bar;
  layout_->addWidget(bar);
}

void PageScaffold::paintEvent(QPaintEvent* event) {
  // The style sheet's page background is the palette's window brush (without a style
  // sheet, the window's own colour): one fill, as the styled background would draw it.
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().brush(QPalette::Window));
}

void PageScaffold::showEvent(QShowEvent* event) {
  refreshBack();
  QWidget::showEvent(event);
}

bool PageScaffold::event(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyleIcons();
  return QWidget::event(event);
}

void PageScaffold::setBackIcon(const QString& iconName, const QString& tooltip) {
  for (auto& entry : iconButtons_)
    if (entry.button == back_) entry.name = iconName;
  back_->setToolTip(tooltip);
  back_->setAccessibleName(tooltip);
  restyleIcons();
}

void PageScaffold::refreshBack() {
  Router* router = Router::of(this);
  back_->setVisible(backHandler_ || (router && router->canPop(this)));
}

void PageScaffold::goBack() {
  if (backHandler_) {
    backHandler_();
    return;
  }
  if (Router* router = Router::of(this)) router->pop(this);
}

void PageScaffold::restyleIcons() {
  const AppTheme& theme = appTheme();
  for (const IconButton& b : iconButtons_)
    b.button->setIcon(MaterialIcons::icon(b.name, 24, b.colour ? b.colour(theme) : theme.scheme.onSurface));
}
