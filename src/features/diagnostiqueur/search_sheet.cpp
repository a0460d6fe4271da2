/*
 * Lays out a search field, a busy row and a list of result cards, and leaves the search itself to
 * the subclass. Each text change restarts the timer; when it runs out, onTimer() either empties
 * the list or shows the busy row and calls search(). The subclass builds cards with makeCard() and
 * must end each search with showResults(), which swaps the cards and hides the busy row. present()
 * puts the widget in a bottom sheet and finish() closes it.
 */
#include "features/diagnostiqueur/search_sheet.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/material_icons.h"
#include "shared/window_overlay.h"

namespace {

const AppStyleRules titleRules([](const AppTheme&) {
  return QStringLiteral("QLabel#searchSheetTitle { font-size: 16px; font-weight: 800; }");
});

}  // namespace

SearchSheet::SearchSheet(const QString& title, const QString& subtitle, const QString& fieldLabel,
                         const QString& hint, const QString& loadingText, QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 4, 20, 12);
  col->setSpacing(8);
  auto* heading = new QLabel(title, this);
  heading->setObjectName("searchSheetTitle");
  col->addWidget(heading);
  auto* sub = new QLabel(subtitle, this);
  sub->setProperty("fontPx", 12);
  sub->setProperty("muted", true);
  sub->setWordWrap(true);
  col->addWidget(sub);

  field_ = new QLineEdit(this);
  field_->setObjectName("searchField");
  // The label and the hint stand in for each other, so giving one of them is enough for both the
  // placeholder and the accessible name.
  field_->setPlaceholderText(hint.isEmpty() ? fieldLabel : hint);
  field_->setAccessibleName(fieldLabel.isEmpty() ? hint : fieldLabel);
  field_->addAction(MaterialIcons::icon("search", 20, appTheme().scheme.onSurfaceVariant), QLineEdit::LeadingPosition);
  if (!fieldLabel.isEmpty()) {
    auto* label = new QLabel(fieldLabel, this);
    label->setProperty("textStyle", "bodySmall");
    col->addWidget(label);
  }
  col->addWidget(field_);

  loadingRow_ = new QWidget(this);
  auto* loadingLayout = new QHBoxLayout(loadingRow_);
  loadingLayout->setContentsMargins(0, 6, 0, 6);
  auto* bar = new QProgressBar(loadingRow_);
  // An equal minimum and maximum of 0 makes Qt show a moving busy bar without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(loadingText.isEmpty() ? 120 : 60);
  bar->setFixedHeight(6);
  if (loadingText.isEmpty()) loadingLayout->addStretch(1);
  loadingLayout->addWidget(bar);
  if (!loadingText.isEmpty()) loadingLayout->addWidget(new QLabel(loadingText, loadingRow_));
  loadingLayout->addStretch(1);
  loadingRow_->hide();
  col->addWidget(loadingRow_);

  auto* results = new QWidget(this);
  list_ = new QVBoxLayout(results);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  col->addWidget(results);
  col->addStretch(1);

  timer_.setSingleShot(true);
  timer_.setInterval(kDebounceMs);
  connect(&timer_, &QTimer::timeout, this, &SearchSheet::onTimer);
  // Text set by code starts a search as well as typing, and start() on a running timer begins the
  // wait anew.
  connect(field_, &QLineEdit::textChanged, this, [this] { timer_.start(); });
}

void SearchSheet::onTimer() {
  const QString query = field_->text().trimmed();
  if (query.size() < kMinChars) {
    // Too short a query clears earlier cards and, through showResults(), the busy state too.
    showResults({});
    return;
  }
  loading_ = true;
  loadingRow_->show();
  search(query);
}

void SearchSheet::showResults(const QList<QWidget*>& cards) {
  // Old cards are deleted later, from the event loop, so one that is still handling an event is
  // not destroyed under it. Pass new cards on each call: one from the previous list would be
  // deleted after being shown again.
  for (QWidget* card : cards_) card->deleteLater();
  cards_ = cards;
  for (QWidget* card : cards_) list_->addWidget(card);
  loading_ = false;
  loadingRow_->hide();
}

QWidget* SearchSheet::makeCard(const QString& title, const QString& subtitle, std::function<void()> onPick) {
  // Made without a parent: it gets one when showResults() adds it to the list, and until then the
  // caller must hold on to it.
  auto* card = new ClickableCard;
  card->setObjectName("resultCard");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 10, 10);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* t = new QLabel(title, card);
  t->setProperty("textStyle", "titleSmall");
  auto* s = new QLabel(subtitle, card);
  s->setProperty("textStyle", "bodySmall");
  s->setWordWrap(true);
  texts->addWidget(t);
  texts->addWidget(s);
  row->addLayout(texts, 1);
  auto* arrow = new QLabel(card);
  arrow->setPixmap(MaterialIcons::pixmap("chevron_right", 22, appTheme().scheme.onSurfaceVariant));
  row->addWidget(arrow);
  // Queued, so onPick runs after the card has finished with the click and may close the sheet or
  // replace the cards.
  connect(card, &ClickableCard::clicked, this, [onPick = std::move(onPick)] { onPick(); }, Qt::QueuedConnection);
  return card;
}

BottomSheet* SearchSheet::present(QWidget* context) {
  // A window 1000 high gives 850 - 24 = 826. The minimum is set before opening, as sizeHint() and
  // heightForWidth() both rely on it.
  if (QWidget* window = WindowOverlay::windowOf(context)) setMinimumHeight(int(window->height() * 0.85) - 24);
  sheet_ = BottomSheet::open(context, this);
  // Focus is requested from the event loop, once the current call to open the sheet has returned.
  QTimer::singleShot(0, field_, [f = QPointer<QLineEdit>(field_)] {
    if (f) f->setFocus();
  });
  return sheet_;
}

void SearchSheet::finish() {
  // Stops a pending wait so that no search starts after the sheet closes.
  timer_.stop();
  if (sheet_) sheet_->done(0);
}

QSize SearchSheet::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  return {hint.width(), qMax(hint.height(), minimumHeight())};
}

// Without a height-for-width layout the base returns -1, and the minimum height wins.
int SearchSheet::heightForWidth(int width) const { return qMax(QWidget::heightForWidth(width), minimumHeight()); }
