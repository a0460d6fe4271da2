/*
 * Shows one month's revenue and keeps it in step with a live query. The constructor starts the
 * query, builds the widgets once and then fills them; later passes only rewrite texts and list
 * rows. Changes of the data go through the refresh helper, while a change of month refreshes
 * directly, and both end in the same function. That function has three outcomes: an error in place
 * of the content, a frame with ellipses while the month is being read, or the full figures. The
 * query is paused whenever the page is hidden.
 */
#include "features/revenue/revenue_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "shared/theme.h"
#include "features/revenue/revenue_kpi_card.h"
#include "features/revenue/revenue_lines.h"
#include "shared/clock.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"

namespace {

// The style is a dynamic property; without one the label keeps the default look.
QLabel* label(const QString& text, const char* style = nullptr, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  if (style) l->setProperty("textStyle", style);
  return l;
}

QFrame* card(QWidget* parent) {
  auto* c = new QFrame(parent);
  c->setProperty("card", true);
  return c;
}

// The button has no text, so the tooltip also serves as the name that screen readers speak. The
// icon is drawn in the theme's colour of the moment, and the caller must set it again when the
// theme changes.
QToolButton* iconButton(const QString& icon, const QString& tooltip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setProperty("variant", "icon");
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setIcon(MaterialIcons::icon(icon, 24, appTheme().scheme.onSurface));
  b->setIconSize(QSize(24, 24));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

RevenueScreen::RevenueScreen(std::shared_ptr<RevenueRepository> repository, QWidget* parent)
    : PageScaffold(QStringLiteral("Chiffre d'affaires"), parent),
      repository_(std::move(repository)),
      month_(Clock::nowDateTime().date()) {
  // The first of the month makes stepping by months exact: addMonths() shortens a 31 January to 28
  // February, and would then go on from the 28th.
  month_ = QDate(month_.year(), month_.month(), 1);
  refresh_ = new RefreshWhenShown(this, [this] { refresh(); });
  live_ = repository_->watchMonth(month_);  // read beside at once
  live_->setPaused(true);  // then until shown
  // Goes through the helper rather than straight to refresh(), so that a hidden page doesn't
  // rebuild its lines at each write.
  connect(live_.get(), &LiveQueryBase::updated, this, [this] { refresh_->request(); });
  // The screen listens to its own signal, so navigation works without the owner connecting
  // anything. With no router around it the signal is still emitted, and nothing else happens.
  connect(this, &RevenueScreen::missionOpened, this, [this](const QString& id) {
    if (Router* router = Router::of(this)) router->go("/missions/" + id);
  });

  auto* body = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  // Must come before refresh(), which writes to the labels, cards and models created there.
  content_ = buildContent(body);
  col->addWidget(content_);
  // Shares the column with the content; refresh() shows one and hides the other.
  error_ = label({}, nullptr, body);
  error_->setObjectName("revenueError");
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  col->addWidget(error_);
  setBody(body, true);
  // Fills the frame before the first read arrives, normally with ellipses.
  refresh();
}

void RevenueScreen::showEvent(QShowEvent* event) {
  PageScaffold::showEvent(event);
  live_->setPaused(false);
}

void RevenueScreen::hideEvent(QHideEvent* event) {
  PageScaffold::hideEvent(event);
  live_->setPaused(true);
}

void RevenueScreen::setMonth(const QDate& anyDay) {
  month_ = QDate(anyDay.year(), anyDay.month(), 1);
  // The query is told first, so that hasMonth() in the refresh below compares with the new month
  // and not the old one.
  live_->setMonth(month_);
  refresh();  // the new month's frame, its figures once read
}

QString RevenueScreen::clientName(const QString& clientId, bool* known) const {
  auto it = live_->value().clientNames.constFind(clientId);
  const bool found = it != live_->value().clientNames.constEnd();
  if (known) *known = found;
  return found ? *it : QStringLiteral("Client");
}

void RevenueScreen::refresh() {
  refresh_->clear();
  // Counted before the early returns, so passes that end in an error or in ellipses count too.
  ++refreshes_;
  const bool failed = live_->hasError();
  error_->setVisible(failed);
  content_->setVisible(!failed);
  // The content is hidden with its last figures still in it; the next pass without an error writes
  // them all again.
  if (failed) {
    error_->setText(QStringLiteral("Erreur : ") + live_->error());
    return;
  }
  // Both titles depend on the chosen month alone, so they change at once, ahead of the figures.
  monthTitle_->setText(RevenueSummary::monthTitle(month_));
  yearTitle_->setText(QStringLiteral("CA cumulé %1").arg(month_.year()));
  // After a change from March to April the query still holds March until the new read comes.
  // Without this test March's figures would stand under April's title.
  if (!live_->hasMonth()) {
    // Being read: an ellipsis in place of each figure rather than figures of nothing.
    summary_ = RevenueSummary{};
    for (RevenueKpiCard* card : {totalHt_, totalTtc_, count_, split_}) card->setValue(QStringLiteral("…"));
    yearAmount_->setText(QStringLiteral("…"));
    // Both lists are emptied, and the ranking card and the "no mission" text hidden, since nothing
    // is known yet about the new month.
    clientLines_->setRows({});
    byClientCard_->setVisible(false);
    missionLines_->setRows({});
    noMission_->setVisible(false);
    return;
  }
  summary_ = live_->value().summary;
  totalHt_->setValue(RevenueSummary::amount(summary_.totalHt));
  totalTtc_->setValue(RevenueSummary::amount(summary_.totalTtc));
  count_->setValue(QString::number(summary_.monthMissions.size()));
  // Three finished missions out of five show as "3 / 2"; the two numbers add up to the mission
  // count.
  split_->setValue(QStringLiteral("%1 / %2").arg(summary_.finished).arg(summary_.inProgress));
  yearAmount_->setText(RevenueSummary::amount(summary_.yearTotal) + " HT");

  QList<RevenueLine> clients;
  clients.reserve(summary_.byClient.size());
  // The entries come sorted by decreasing total and the rows keep that order. The empty last field
  // is the status, which the delegate then doesn't draw.
  for (const auto& entry : summary_.byClient)
    clients << RevenueLine{entry.clientId, clientName(entry.clientId),
                           QStringLiteral("%1 mission(s)").arg(entry.missions), RevenueSummary::amount(entry.total), {}};
  clientLines_->setRows(clients);
  byClientCard_->setVisible(!clients.isEmpty());

  QList<RevenueLine> lines;
  lines.reserve(summary_.monthMissions.size());
  for (const RevenueMission& m : summary_.monthMissions) {
    QStringList sub;
    bool known = false;
    const QString name = clientName(m.clientId, &known);
    // Unlike the ranking, a mission's line leaves out an unknown client rather than showing the
    // general word. With no date either, the subtitle is empty.
    if (known) sub << name;
    if (m.dateRdv && !m.dateRdv->isEmpty()) sub << *m.dateRdv;
    // A mission without a reference is titled as a draft, and one without a price shows an amount
    // of 0.
    lines << RevenueLine{m.id, m.reference.isEmpty() ? QStringLiteral("Brouillon") : m.reference, sub.join(" · "),
                         RevenueSummary::amount(m.amount()), m.statut};
  }
  missionLines_->setRows(lines);
  noMission_->setVisible(lines.isEmpty());
}

// Creates the whole page once, from top to bottom, and keeps pointers to the parts that refresh()
// changes. The texts that depend on the month start empty.
QWidget* RevenueScreen::buildContent(QWidget* parent) {
  const AppTheme& theme = appTheme();
  auto* page = new QWidget(parent);
  page->setObjectName("revenueContent");
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(12);

  // Month selector.
  auto* monthCard = card(page);
  auto* monthRow = new QHBoxLayout(monthCard);
  monthRow->setContentsMargins(8, 6, 8, 6);
  auto* prev = iconButton("chevron_left", QStringLiteral("Mois précédent"), monthCard);
  auto* next = iconButton("chevron_right", QStringLiteral("Mois suivant"), monthCard);
  prev->setObjectName("previousMonth");
  next->setObjectName("nextMonth");
  monthTitle_ = label({}, "titleMedium", monthCard);
  monthTitle_->setObjectName("monthTitle");
  monthTitle_->setAlignment(Qt::AlignCenter);
  monthRow->addWidget(prev);
  // The title takes all the spare width, which keeps the arrows at the two ends whatever the
  // month's name.
  monthRow->addWidget(monthTitle_, 1);
  monthRow->addWidget(next);
  connect(prev, &QToolButton::clicked, this, &RevenueScreen::previousMonth);
  connect(next, &QToolButton::clicked, this, &RevenueScreen::nextMonth);
  col->addWidget(monthCard);

  // The equal stretch gives both cards of a row the same share of the width.
  const auto kpiRow = [&](RevenueKpiCard* a, RevenueKpiCard* b) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(a, 1);
    row->addWidget(b, 1);
    col->addLayout(row);
  };
  totalHt_ = new RevenueKpiCard(QStringLiteral("Total HT"), "success", page);
  totalHt_->setObjectName("kpiTotalHt");
  totalTtc_ = new RevenueKpiCard(QStringLiteral("Total TTC"), "primary", page);
  totalTtc_->setObjectName("kpiTotalTtc");
  kpiRow(totalHt_, totalTtc_);
  count_ = new RevenueKpiCard(QStringLiteral("Missions"), "info", page);
  count_->setObjectName("kpiMissions");
  split_ = new RevenueKpiCard(QStringLiteral("Terminées / En cours"), "amber", page);
  split_->setObjectName("kpiSplit");
  kpiRow(count_, split_);

  // Cumulated revenue of the year.
  auto* yearCard = card(page);
  yearCard->setObjectName("yearCard");
  auto* yearRow = new QHBoxLayout(yearCard);
  yearRow->setContentsMargins(16, 14, 16, 14);
  auto* trend = new QLabel(yearCard);
  trend->setPixmap(MaterialIcons::pixmap("trending_up", 24, theme.semantic.success));
  yearRow->addWidget(trend);
  yearTitle_ = label({}, "titleSmall", yearCard);
  yearRow->addWidget(yearTitle_, 1);
  yearAmount_ = label({}, "titleSmall", yearCard);
  yearAmount_->setObjectName("yearAmount");
  yearRow->addWidget(yearAmount_);
  col->addWidget(yearCard);

  // Ranking by client.
  byClientCard_ = card(page);
  byClientCard_->setObjectName("byClientCard");
  auto* ranking = new QVBoxLayout(byClientCard_);
  ranking->setContentsMargins(16, 14, 16, 14);
  ranking->setSpacing(10);
  ranking->addWidget(label(QStringLiteral("Par client"), "titleSmall", byClientCard_));
  clientLines_ = new RevenueLinesModel(this);
  clientList_ = makeRevenueList(clientLines_, byClientCard_);
  clientList_->setObjectName("byClientList");
  // Replaces the single selection set by makeRevenueList(): a ranking line opens nothing, so it
  // isn't selectable.
  clientList_->setSelectionMode(QAbstractItemView::NoSelection);
  ranking->addWidget(clientList_);
  col->addWidget(byClientCard_);

  // The month's missions.
  auto* detail = card(page);
  detail->setObjectName("detailCard");
  auto* lines = new QVBoxLayout(detail);
  lines->setContentsMargins(16, 14, 16, 14);
  lines->setSpacing(4);
  lines->addWidget(label(QStringLiteral("Détail des missions"), "titleSmall", detail));
  noMission_ = label(QStringLiteral("Aucune mission ce mois-ci."), "bodySmall", detail);
  lines->addWidget(noMission_);
  // Each list has a model of its own, owned by the screen and not by the view.
  missionLines_ = new RevenueLinesModel(this);
  missionList_ = makeRevenueList(missionLines_, detail);
  missionList_->setObjectName("missionLines");
  missionList_->setCursor(Qt::PointingHandCursor);
  // The line's id travels in the model's IdRole, so opening doesn't depend on the row's position
  // in summary_.
  const auto open = [this](const QModelIndex& index) {
    if (index.isValid()) Q_EMIT missionOpened(index.data(RevenueLinesModel::IdRole).toString());
  };
  connect(missionList_, &QAbstractItemView::clicked, this, open);
  // The keyboard's Enter; styles that open on a single click already did on the click.
  if (!missionList_->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, missionList_))
    connect(missionList_, &QAbstractItemView::activated, this, open);
  lines->addWidget(missionList_);
  col->addWidget(detail);
  // Takes up any height left over, so the cards stay together at the top.
  col->addStretch(1);

  // The page stays: its colours follow the theme.
  connect(&AppThemeController::instance(), &AppThemeController::changed, page, [=, this] {
    const AppTheme& t = appTheme();
    prev->setIcon(MaterialIcons::icon("chevron_left", 24, t.scheme.onSurface));
    next->setIcon(MaterialIcons::icon("chevron_right", 24, t.scheme.onSurface));
    trend->setPixmap(MaterialIcons::pixmap("trending_up", 24, t.semantic.success));
  });
  return page;
}
