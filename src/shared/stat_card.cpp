#include "shared/stat_card.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme.h"

StatCard::StatCard(const QString& value, const QString& label, ThemeColor color, QWidget* parent)
    : QFrame(parent), color_(std::move(color)), value_(new QLabel(value)), label_(new QLabel(label)) {
  setProperty("card", true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 12, 8, 12);
  column->setSpacing(2);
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
  applyTheme();
}
QString StatCard::value() const { return value_->text(); }
QString StatCard::label() const { return label_->text(); }

void StatCard::applyTheme() {
  value_->setStyleSheet(QString("font-size: 20px; font-weight: 700; color: %1;").arg(color().name(QColor::HexArgb)));
  label_->setStyleSheet(QString("font-size: %1px;").arg(labelPx_));
}
