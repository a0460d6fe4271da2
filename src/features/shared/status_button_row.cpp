#include "features/shared/status_button_row.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "features/shared/survey_widgets.h"
#include "shared/theme.h"
#include "shared/theme_color.h"

const QStringList& StatusButtonRow::statuses() {
  static const QStringList s{"O", "N", "SO", "NV"};
  return s;
}

StatusButtonRow::StatusButtonRow(const std::optional<QString>& statut, const std::optional<QString>& sensAnomalie,
                                 std::function<void(const std::optional<QString>&)> onTap, QWidget* parent)
    : QWidget(parent), statut_(statut), sensAnomalie_(sensAnomalie) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  for (const QString& s : statuses()) {
    auto* b = new QPushButton(s);
    b->setObjectName("statut_" + s);
    b->setFixedSize(36, 34);
    b->setCursor(Qt::PointingHandCursor);
    b->setCheckable(true);
    b->setChecked(statut == s);
    connect(b, &QPushButton::clicked, this, [this, b, s, onTap] {
      b->setChecked(statut_ == s);  // the caller's save decides what shows next
      // A tap on the current answer clears it.
      if (onTap) onTap(statut_ == s ? std::nullopt : std::optional<QString>(s));
    });
    buttons_ << b;
    row->addWidget(b);
  }
  row->addStretch(1);
  restyle();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] { restyle(); });
}

QPushButton* StatusButtonRow::button(const QString& status) const {
  const int i = statuses().indexOf(status);
  return i < 0 ? nullptr : buttons_[i];
}

void StatusButtonRow::setStatut(const std::optional<QString>& statut) {
  if (statut == statut_) return;
  statut_ = statut;
  for (QPushButton* b : buttons_) b->setChecked(statut_ == b->text());
}

QColor StatusButtonRow::colorFor(const QString& status, const std::optional<QString>& sensAnomalie) {
  const AppSemanticColors& c = semanticColors();
  if (sensAnomalie && status == *sensAnomalie) return c.danger;
  if (status == QLatin1String("O") || status == QLatin1String("N")) return c.success;
  if (status == QLatin1String("SO")) return QColor("#F59E0B");
  return c.info;
}

void StatusButtonRow::restyle() {
  // Both looks are in the button's own sheet, the current one as its checked state: a
  // new answer only checks other buttons, with no sheet set and no button polished again.
  for (QPushButton* b : buttons_) {
    const QColor color = colorFor(b->text(), sensAnomalie_);
    b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                             " font-size: 11px; font-weight: 700; padding: 0; min-width: 36px; max-width: 36px;"
                             " min-height: 34px; max-height: 34px; }"
                             " QPushButton:checked { background: %3; color: %4; }")
                         .arg(survey_widgets::rgba(withOpacity(color, 0.12)), color.name(),
                              survey_widgets::rgba(color), QColor(Qt::white).name()));
  }
}
