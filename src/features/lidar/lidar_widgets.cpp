/*
 * Builds the value cards and the plan border for the scan pages, with the style rules they depend
 * on. The widgets are returned without a parent, so the caller must put them in a layout that
 * takes them over.
 */
#include "features/lidar/lidar_widgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shared/form_fields.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

const AppStyleRules frameRules([](const AppTheme& theme) {
  // arg() fills only %1; the @ names remain in the text as written.
  return QStringLiteral("QFrame#cadrePlan { border: 1px solid %1; border-radius: 12px; }\n"
                        "QLabel[lidarValue=\"success\"] { font-weight: 700; color: @success; }\n"
                        "QLabel[lidarValue=\"danger\"] { color: @danger; }\n")
      .arg(theme.cardLine.name());
});

}  // namespace

namespace lidar_widgets {

QFrame* valuesCard(const QString& title, const QList<Row>& rows) {
  auto* card = new QFrame;
  card->setProperty("card", true);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 12, 16, 12);
  col->setSpacing(6);
  col->addWidget(form_fields::text(title, "titleSmall"));
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(4);
  for (int i = 0; i < rows.size(); ++i) {
    grid->addWidget(new QLabel(rows[i].label), i, 0);
    auto* value = new QLabel(rows[i].value);
    // Two rows with the same label would share one object name, so a lookup by name could not tell
    // them apart.
    value->setObjectName(rows[i].label);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Without a tone the property stays unset and neither lidarValue rule applies.
    if (rows[i].tone) value->setProperty("lidarValue", QLatin1String(rows[i].tone));
    grid->addWidget(value, i, 1);
  }
  grid->setColumnStretch(0, 1);
  col->addLayout(grid);
  return card;
}

QFrame* planFrame(QWidget* plan) {
  auto* frame = new QFrame;
  // This name is what the border rule above selects.
  frame->setObjectName("cadrePlan");
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(plan);
  return frame;
}

// The caller chooses the precision: the result page asks for 2 decimals on areas and 1 on the
// volume.
QString withUnit(double value, int decimals, const QString& unit) { return text_format::french(value, decimals) + unit; }

}  // namespace lidar_widgets
