/*
 * Builds a framed card with a thin bar down its left side and a value stacked over its label. The
 * widget sets no colour itself: the constructor tags the bar with an accent property, and the
 * style rules registered here match that tag to a colour.
 */
#include "features/revenue/revenue_kpi_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme.h"

namespace {

// In each rule %1 is the accent and %2 the colour as text. An accent outside these four matches no
// rule, so the bar gets no background from here.
const AppStyleRules accentRules([](const AppTheme& theme) {
  const QString bar = QStringLiteral(
      "QFrame[kpiAccent=\"%1\"] { background: %2; border: none; border-top-left-radius: 12px;"
      " border-bottom-left-radius: 12px; }\n");
  return bar.arg(QStringLiteral("success"), theme.semantic.success.name()) +
         bar.arg(QStringLiteral("primary"), theme.scheme.primary.name()) +
         bar.arg(QStringLiteral("info"), theme.semantic.info.name()) +
         bar.arg(QStringLiteral("amber"), QColor(245, 158, 11).name());
});

}  // namespace

RevenueKpiCard::RevenueKpiCard(const QString& label, const char* accent, QWidget* parent) : QFrame(parent) {
  setProperty("card", true);
  auto* row = new QHBoxLayout(this);
  // No margin on the left, above or below, so the bar touches the card's edge; the texts bring
  // their own vertical margins.
  row->setContentsMargins(0, 0, 12, 0);
  row->setSpacing(12);
  bar_ = new QFrame(this);
  bar_->setFixedWidth(4);
  row->addWidget(bar_);
  auto* texts = new QVBoxLayout();
  texts->setContentsMargins(0, 12, 0, 12);
  texts->setSpacing(2);
  value_ = new QLabel(this);
  QFont f = value_->font();
  f.setPixelSize(18);
  f.setWeight(QFont::ExtraBold);
  value_->setFont(f);
  label_ = new QLabel(label, this);
  label_->setProperty("textStyle", "bodySmall");
  texts->addWidget(value_);
  texts->addWidget(label_);
  row->addLayout(texts, 1);
  bar_->setProperty("kpiAccent", accent);
}

void RevenueKpiCard::setValue(const QString& value) { value_->setText(value); }

QString RevenueKpiCard::value() const { return value_->text(); }
QString RevenueKpiCard::label() const { return label_->text(); }
