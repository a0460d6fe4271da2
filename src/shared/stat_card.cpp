#include "shared/stat_card.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "shared/theme.h"

StatCard::StatCard(const QString& value, const QString& label, ThemeColor color, QWidget* parent)
    : QFrame(parent), color_(std::move(color)), value_(new QLabel(value)), label_(new QLabel(label)) {
  setProperty("card", true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 12, 8, 12);
  column->setSpacing(2);
  // Sizes from the application's style sheet, the colour of each card from its palette.
  value_->setProperty("statValue", true);
  label_->setProperty("statLabelPx", labelPx_);
  value_->setAlignment(Qt::AlignCenter);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  column->addWidget(value_);
  column->addWidget(label_);
  applyTheme();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &StatCard::applyTheme);
}

void StatCard::setValue(const QString& value) { value_->setText(value); }

void StatCard::setLabelPixelSize(int px) {
  labelPx_ = px;
  label_->setProperty("statLabelPx", px);
  if (label_->testAttribute(Qt::WA_WState_Polished)) {
    label_->style()->unpolish(label_);
    label_->style()->polish(label_);
  }
}
QString StatCard::value() const { return value_->text(); }
QString StatCard::label() const { return label_->text(); }

void StatCard::applyTheme() {
  QPalette palette = value_->palette();
  palette.setColor(QPalette::WindowText, color());
  value_->setPalette(palette);
}
