/*
 * Lays out the help of one control code as a column of labels and opens it in a bottom sheet. An
 * empty part drops its heading and spacing too, so a code without texts shows the title alone.
 */
#include "features/shared/control_help_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

#include "features/shared/survey_widgets.h"
#include "shared/bottom_sheet.h"

namespace {

// A selectable wrapping text, its size (px), weight and tone from the application's style sheet.
QLabel* label(const QString& text, int px = 0, int weight = 0, const char* tone = nullptr) {
  // Made without a parent: the column it is added to hands it to content, which then owns it.
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A body text passes no size, weight or tone, so it skips this and keeps the default look.
  if (px || weight || tone) survey_widgets::textLook(l, px, weight, tone);
  return l;
}

}  // namespace

BottomSheet* openControlHelpSheet(QWidget* context, const QString& code, const ControlHelp& help) {
  auto* content = new QWidget;
  content->setObjectName("controlHelp");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 8, 24, 16);
  column->setSpacing(8);
  column->addWidget(label("Aide — " + code, 18, 700));
  if (!help.fiche.isEmpty())
    column->addWidget(label(help.fiche, 0, 600, "primary"));
  const QList<QPair<QString, QString>> parts{{"Nature du contrôle", help.nature},
                                             {"Risque couvert", help.risque},
                                             {"Comment contrôler", help.methode},
                                             {"Critère de décision", help.critere}};
  for (const auto& [title, text] : parts) {
    if (text.isEmpty()) continue;
    column->addSpacing(4);
    column->addWidget(label(title, 0, 700));
    column->addWidget(label(text));
  }
  if (!help.defaut.isEmpty()) {
    column->addSpacing(4);
    column->addWidget(label("Libellé du défaut", 0, 700, "danger"));
    column->addWidget(label(help.defaut, 0, 0, "danger"));
  }
  // Takes up the spare height, so the texts stay packed at the top of a taller sheet.
  column->addStretch(1);
  BottomSheet* sheet = BottomSheet::open(context, content);
  sheet->setDraggableHeight(0.7, 0.25, 1.0);
  return sheet;
}
