#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

#include "features/shared/status_button_row.h"
#include "features/shared/survey_widgets.h"
#include "shared/theme.h"
#include "shared/theme_color.h"
#include "support/light_theme_scope.h"
#include "support/work_counts.h"

namespace {

using Statut = std::optional<QString>;

QString name(const Statut& s) { return s ? *s : QStringLiteral("none"); }

// A button given one look by a sheet of its own, as each answer was styled alone: the
// colour filled with white text when current, the colour on a light tint of it else.
QPushButton* lookAlike(const QString& status, bool current, QWidget* parent) {
  const QColor color = StatusButtonRow::colorFor(status, QStringLiteral("N"));
  auto* b = new QPushButton(status, parent);
  b->setFixedSize(36, 34);
  b->setCheckable(true);
  b->setChecked(current);
  b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                           " font-size: 11px; font-weight: 700; padding: 0; min-width: 36px; max-width: 36px;"
                           " min-height: 34px; max-height: 34px; }")
                       .arg(survey_widgets::rgba(current ? color : withOpacity(color, 0.12)),
                            (current ? QColor(Qt::white) : color).name()));
  return b;
}

}  // namespace

// In both themes, under the application's style sheet, every answer looks as if styled
// alone for its state, at first and after another answer is shown in place.
TEST(StatusButtonRow, EachAnswerShowsItsColoursInBothThemes) {
  LightThemeScope light;
  for (Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(brightness);
    QWidget window;
    auto* col = new QHBoxLayout(&window);
    auto* row = new StatusButtonRow(QStringLiteral("O"), QStringLiteral("N"), nullptr);
    col->addWidget(row);
    auto* references = new QWidget;
    references->setFixedSize(40, 40);
    col->addWidget(references);
    window.show();
    for (const Statut& shown : {Statut("O"), Statut("N"), Statut(), Statut("SO"), Statut("NV")}) {
      row->setStatut(shown);
      for (const QString& status : StatusButtonRow::statuses()) {
        SCOPED_TRACE((QString(brightness == Brightness::Dark ? "dark " : "light ") + name(shown) + ' ' + status)
                         .toStdString());
        QPushButton* reference = lookAlike(status, shown == status, references);
        reference->show();
        EXPECT_EQ(row->button(status)->isChecked(), shown == status);
        // Each drawn over its parent, as on the screen.
        const QImage seen = row->grab(row->button(status)->geometry()).toImage();
        EXPECT_EQ(seen, references->grab(reference->geometry()).toImage());
        delete reference;
      }
    }
  }
}

// Another answer shown checks other buttons and styles none again.
TEST(StatusButtonRow, AnotherAnswerStylesNoButtonAgain) {
  LightThemeScope light;
  QWidget window;
  auto* col = new QHBoxLayout(&window);
  auto* row = new StatusButtonRow(QStringLiteral("O"), QStringLiteral("N"), nullptr);
  col->addWidget(row);
  window.show();
  QStringList sheets;
  for (const QString& status : StatusButtonRow::statuses()) sheets << row->button(status)->styleSheet();
  RestyleCount restyled(row);
  for (const Statut& shown : {Statut("N"), Statut(), Statut("SO"), Statut("O")}) {
    row->setStatut(shown);
    for (const QString& status : StatusButtonRow::statuses())
      EXPECT_EQ(row->button(status)->isChecked(), shown == status) << name(shown).toStdString();
  }
  EXPECT_EQ(restyled.count(), 0) << restyled.which().toStdString();
  QStringList after;
  for (const QString& status : StatusButtonRow::statuses()) after << row->button(status)->styleSheet();
  EXPECT_EQ(after, sheets);
}
