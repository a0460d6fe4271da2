#include "features/revenue/revenue_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "shared/theme.h"
#include "features/clients/client_display_name.h"
#include "features/revenue/revenue_kpi_card.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"

namespace {

const QColor kAmber(245, 158, 11);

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

// The scroll area a content was put in (the page's earlier ones may still be around).
QScrollArea* scrollAreaOf(QWidget* content) {
  for (QWidget* w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  return nullptr;
}

}  // namespace

RevenueScreen::RevenueScreen(std::shared_ptr<Missions> missions, std::shared_ptr<Clients> clients,
                             QWidget* parent)
    : PageScaffold(QStringLiteral("Chiffre d'affaires"), parent),
      missions_(std::move(missions)),
      clients_(std::move(clients)),
      month_(Clock::nowDateTime().date()) {
  month_ = QDate(month_.year(), month_.month(), 1);
  refresh_ = new RefreshWhenShown(this, [this] { rebuild(); });
  connect(missions_.get(), &LiveQueryBase::updated, this, [this] { refresh_->request(); });
  if (clients_) connect(clients_.get(), &LiveQueryBase::updated, this, [this] { refresh_->request(); });
  connect(this, &RevenueScreen::missionOpened, this, [this](const QString& id) {
    if (Router* router = Router::of(this)) router->go("/missions/" + id);
  });
  rebuild();
}

void RevenueScreen::setMonth(const QDate& anyDay) {
  month_ = QDate(anyDay.year(), anyDay.month(), 1);
  rebuild();
}

QString RevenueScreen::clientName(const QString& clientId, bool* known) const {
  const Client* client = nullptr;
  if (clients_) {
    auto it = clients_->value().constFind(clientId);
    if (it != clients_->value().constEnd()) client = &it.value();
  }
  if (known) *known = client != nullptr;
  return client ? clientDisplayName(*client) : QStringLiteral("Client");
}

void RevenueScreen::showEvent(QShowEvent* event) {
  PageScaffold::showEvent(event);
  QTimer::singleShot(0, this, &RevenueScreen::fillVisible);
}

void RevenueScreen::rebuild() {
  refresh_->clear();
  ++builds_;
  clientRows_ = {};
  missionRows_ = {};
  if (missions_->hasError()) {
    auto* error = label(QStringLiteral("Erreur : ") + missions_->error());
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    content_ = error;
    setBody(error);
    return;
  }
  QList<RevenueMission> list;
  for (const Mission& m : missions_->value()) list << RevenueMission::fromMission(m);
  summary_ = RevenueSummary::compute(list, month_);
  content_ = buildContent();
  setBody(content_, true);
  if (QScrollArea* scroll = scrollAreaOf(content_)) {
    // Tied to this content: the next build's connections replace these.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, content_, [this] { fillVisible(); });
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, content_, [this] { fillVisible(); });
  }
}

void RevenueScreen::fillVisible() {
  QScrollArea* scroll = scrollAreaOf(content_);
  if (!scroll) return;
  QScrollBar* bar = scroll->verticalScrollBar();
  // Within a view's height of the end: the next rows, the ranking's first.
  if (bar->maximum() - bar->value() > scroll->viewport()->height()) return;
  for (Lazy* lazy : {&clientRows_, &missionRows_}) {
    if (!lazy->layout || lazy->made >= lazy->total) continue;
    const int until = qMin(lazy->total, lazy->made + kRowsAtOnce);
    for (; lazy->made < until; ++lazy->made) {
      if (lazy == &clientRows_) clientRow(lazy->layout, lazy->card, lazy->made);
      else missionLine(lazy->layout, lazy->card, lazy->made);
    }
    return;
  }
}

QWidget* RevenueScreen::buildContent() {
  const AppTheme& theme = appTheme();
  auto* page = new QWidget;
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
  auto* title = label(RevenueSummary::monthTitle(summary_.month), "titleMedium", monthCard);
  title->setObjectName("monthTitle");
  title->setAlignment(Qt::AlignCenter);
  monthRow->addWidget(prev);
  monthRow->addWidget(title, 1);
  monthRow->addWidget(next);
  connect(prev, &QToolButton::clicked, this, &RevenueScreen::previousMonth, Qt::QueuedConnection);
  connect(next, &QToolButton::clicked, this, &RevenueScreen::nextMonth, Qt::QueuedConnection);
  col->addWidget(monthCard);

  const auto kpiRow = [&](RevenueKpiCard* a, RevenueKpiCard* b) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(a, 1);
    row->addWidget(b, 1);
    col->addLayout(row);
  };
  auto* ht = new RevenueKpiCard(QStringLiteral("Total HT"), theme.semantic.success, page);
  ht->setValue(RevenueSummary::amount(summary_.totalHt));
  ht->setObjectName("kpiTotalHt");
  auto* ttc = new RevenueKpiCard(QStringLiteral("Total TTC"), theme.scheme.primary, page);
  ttc->setValue(RevenueSummary::amount(summary_.totalTtc));
  ttc->setObjectName("kpiTotalTtc");
  kpiRow(ht, ttc);
  auto* count = new RevenueKpiCard(QStringLiteral("Missions"), theme.semantic.info, page);
  count->setValue(QString::number(summary_.monthMissions.size()));
  count->setObjectName("kpiMissions");
  auto* split = new RevenueKpiCard(QStringLiteral("Terminées / En cours"), kAmber, page);
  split->setValue(QStringLiteral("%1 / %2").arg(summary_.finished).arg(summary_.inProgress));
  split->setObjectName("kpiSplit");
  kpiRow(count, split);

  // Cumulated revenue of the year.
  auto* yearCard = card(page);
  yearCard->setObjectName("yearCard");
  auto* yearRow = new QHBoxLayout(yearCard);
  yearRow->setContentsMargins(16, 14, 16, 14);
  auto* trend = new QLabel(yearCard);
  trend->setPixmap(MaterialIcons::pixmap("trending_up", 24, theme.semantic.success));
  yearRow->addWidget(trend);
  yearRow->addWidget(label(QStringLiteral("CA cumulé %1").arg(summary_.month.year()), "titleSmall", yearCard), 1);
  auto* yearAmount = label(RevenueSummary::amount(summary_.yearTotal) + " HT", "titleSmall", yearCard);
  yearAmount->setObjectName("yearAmount");
  yearRow->addWidget(yearAmount);
  col->addWidget(yearCard);

  // Ranking by client.
  if (!summary_.byClient.isEmpty()) {
    auto* byClient = card(page);
    byClient->setObjectName("byClientCard");
    auto* list = new QVBoxLayout(byClient);
    list->setContentsMargins(16, 14, 16, 14);
    list->setSpacing(10);
    list->addWidget(label(QStringLiteral("Par client"), "titleSmall", byClient));
    clientRows_ = {list, byClient, 0, int(summary_.byClient.size())};
    for (; clientRows_.made < qMin(kRowsAtOnce, clientRows_.total); ++clientRows_.made)
      clientRow(list, byClient, clientRows_.made);
    col->addWidget(byClient);
  }

  // The month's missions.
  auto* detail = card(page);
  detail->setObjectName("detailCard");
  auto* lines = new QVBoxLayout(detail);
  lines->setContentsMargins(16, 14, 16, 14);
  lines->setSpacing(4);
  lines->addWidget(label(QStringLiteral("Détail des missions"), "titleSmall", detail));
  if (summary_.monthMissions.isEmpty()) {
    lines->addWidget(label(QStringLiteral("Aucune mission ce mois-ci."), "bodySmall", detail));
  }
  missionRows_ = {lines, detail, 0, int(summary_.monthMissions.size())};
  for (; missionRows_.made < qMin(kRowsAtOnce, missionRows_.total); ++missionRows_.made)
    missionLine(lines, detail, missionRows_.made);
  col->addWidget(detail);
  col->addStretch(1);
  return page;
}

void RevenueScreen::clientRow(QVBoxLayout* list, QWidget* card, int index) {
  const auto& entry = summary_.byClient[index];
  auto* row = new QHBoxLayout();
  auto* names = new QVBoxLayout();
  names->setSpacing(0);
  names->addWidget(label(clientName(entry.clientId), nullptr, card));
  names->addWidget(label(QStringLiteral("%1 mission(s)").arg(entry.missions), "bodySmall", card));
  row->addLayout(names, 1);
  row->addWidget(label(RevenueSummary::amount(entry.total), "titleSmall", card));
  list->addLayout(row);
}

void RevenueScreen::missionLine(QVBoxLayout* lines, QWidget* detail, int index) {
  const AppTheme& theme = appTheme();
  const RevenueMission& m = summary_.monthMissions[index];
  auto* line = new ClickableCard(detail);
  line->setProperty("card", false);
  line->setObjectName("missionLine");
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(4, 6, 4, 6);
  auto* left = new QVBoxLayout();
  left->setSpacing(0);
  left->addWidget(label(m.reference.isEmpty() ? QStringLiteral("Brouillon") : m.reference, "titleSmall", line));
  QStringList sub;
  bool known = false;
  const QString name = clientName(m.clientId, &known);
  if (known) sub << name;
  if (m.dateRdv && !m.dateRdv->isEmpty()) sub << *m.dateRdv;
  left->addWidget(label(sub.join(" · "), "bodySmall", line));
  row->addLayout(left, 1);
  auto* right = new QVBoxLayout();
  right->setSpacing(0);
  auto* amount = label(RevenueSummary::amount(m.amount()), "titleSmall", line);
  amount->setAlignment(Qt::AlignRight);
  auto* status = new QLabel(m.statut, line);
  status->setAlignment(Qt::AlignRight);
  const QColor statusColor = m.statut == "Terminée"  ? theme.semantic.success
                             : m.statut == "Annulée" ? theme.semantic.danger
                                                     : theme.scheme.onSurfaceVariant;
  status->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(statusColor.name()));
  right->addWidget(amount);
  right->addWidget(status);
  row->addLayout(right);
  const QString id = m.id;
  connect(line, &ClickableCard::clicked, this, [this, id] { Q_EMIT missionOpened(id); });
  lines->addWidget(line);
}
