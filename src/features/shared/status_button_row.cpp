#include "features/shared/status_button_row.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "features/shared/survey_widgets.h"
#include "shared/pictured_button.h"
#include "shared/theme.h"
#include "shared/theme_color.h"

namespace {

// Which colour an answer takes, by the name its button carries in the "statusTone" property.
const char* toneOf(const QString& status, const std::optional<QString>& sensAnomalie) {
  if (sensAnomalie && status == *sensAnomalie) return "danger";
  if (status == QLatin1String("O") || status == QLatin1String("N")) return "success";
  if (status == QLatin1String("SO")) return "amber";
  return "info";
}

QColor toneColour(const QString& tone, const AppSemanticColors& c) {
  if (tone == QLatin1String("danger")) return c.danger;
  if (tone == QLatin1String("success")) return c.success;
  if (tone == QLatin1String("amber")) return QColor("#F59E0B");
  return c.info;
}

// Both looks of each colour, the current answer as the checked state: a new answer only
// checks other buttons, with no button polished again.
const AppStyleRules statusRules([](const AppTheme& theme) {
  QString css;
  for (const char* tone : {"danger", "success", "amber", "info"}) {
    const QColor color = toneColour(QLatin1String(tone), theme.semantic);
    css += QString("QPushButton[statusTone=\"%1\"] { background: %2; color: %3; border: none; border-radius: 8px;"
                   " font-size: 11px; font-weight: 700; padding: 0; min-width: 36px; max-width: 36px;"
                   " min-height: 34px; max-height: 34px; }\n"
                   "QPushButton[statusTone=\"%1\"]:checked { background: %4; color: %5; }\n")
               .arg(QLatin1String(tone), cssColor(withOpacity(color, 0.12)), color.name(),
                    cssColor(color), QColor(Qt::white).name());
  }
  return css;
});

}  // namespace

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
    // A page of controls paints some forty of them at each change that moves its cards.
    auto* b = new PicturedButton(s, nullptr, WidgetPicture::Under::Painted);
    b->setObjectName("statut_" + s);
    b->setFixedSize(36, 34);
    b->setCursor(Qt::PointingHandCursor);
    b->setCheckable(true);
    b->setChecked(statut == s);
    b->setProperty("statusTone", QLatin1String(toneOf(s, sensAnomalie)));
    connect(b, &QPushButton::clicked, this, [this, b, s, onTap] {
      b->setChecked(statut_ == s);  // the caller's save decides what shows next
      // A tap on the current answer clears it.
      if (onTap) onTap(statut_ == s ? std::nullopt : std::optional<QString>(s));
    });
    buttons_ << b;
    row->addWidget(b);
  }
  row->addStretch(1);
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
  return toneColour(QLatin1String(toneOf(status, sensAnomalie)), semanticColors());
}
