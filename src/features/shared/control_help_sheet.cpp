#include "features/shared/control_help_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/bottom_sheet.h"
#include "shared/theme.h"

namespace {

QLabel* label(const QString& text, const QString& style = {}) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

}  // namespace

BottomSheet* openControlHelpSheet(QWidget* context, const QString& code, const ControlHelp& help) {
  auto* content = new QWidget;
  content->setObjectName("controlHelp");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 8, 24, 16);
  column->setSpacing(8);
  column->addWidget(label("Aide — " + code, "font-size: 18px; font-weight: 700;"));
  if (!help.fiche.isEmpty())
    column->addWidget(label(help.fiche, "color: " + appTheme().scheme.primary.name() + "; font-weight: 600;"));
  const QList<QPair<QString, QString>> parts{{"Nature du contrôle", help.nature},
                                             {"Risque couvert", help.risque},
                                             {"Comment contrôler", help.methode},
                                             {"Critère de décision", help.critere}};
  for (const auto& [title, text] : parts) {
    if (text.isEmpty()) continue;
    column->addSpacing(4);
    column->addWidget(label(title, "font-weight: 700;"));
    column->addWidget(label(text));
  }
  if (!help.defaut.isEmpty()) {
    const QString danger = semanticColors().danger.name();
    column->addSpacing(4);
    column->addWidget(label("Libellé du défaut", "font-weight: 700; color: " + danger + ";"));
    column->addWidget(label(help.defaut, "color: " + danger + ";"));
  }
  column->addStretch(1);
  BottomSheet* sheet = BottomSheet::open(context, content);
  sheet->setDraggableHeight(0.7, 0.25, 1.0);
  return sheet;
}
