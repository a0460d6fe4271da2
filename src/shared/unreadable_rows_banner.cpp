#include "shared/unreadable_rows_banner.h"

#include <QHBoxLayout>

UnreadableRowsBanner::UnreadableRowsBanner(QWidget* parent) : InfoBanner(QString(), BannerKind::warning, parent) {
  setObjectName("unreadableRows");
  hide();
}

void UnreadableRowsBanner::showCauses(const QStringList& causes) {
  setText(textFor(causes));
  setVisible(!causes.isEmpty());
}

QString UnreadableRowsBanner::textFor(const QStringList& causes) {
  if (causes.isEmpty()) return {};
  if (causes.size() == 1) return QStringLiteral("Une ligne illisible n'est pas affichée : ") + causes.first();
  return QStringLiteral("%1 lignes illisibles ne sont pas affichées : ").arg(causes.size()) + causes.first();
}

UnreadableRowsBanner* UnreadableRowsBanner::addTo(QBoxLayout* column, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 0, 16, 8);
  auto* banner = new UnreadableRowsBanner(box);
  row->addWidget(banner);
  column->addWidget(box);
  return banner;
}
