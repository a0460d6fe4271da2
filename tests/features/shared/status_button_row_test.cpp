#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "features/shared/status_button_row.h"
#include "features/shared/survey_widgets.h"
#include "shared/pictured_button.h"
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

int facesDrawn(const StatusButtonRow& row) {
  int drawn = 0;
  for (const QString& status : StatusButtonRow::statuses())
    drawn += qobject_cast<PicturedButton*>(row.button(status))->facesDrawn();
  return drawn;
}

// What a card paints under its answers: one colour, changed without telling them.
class Backdrop : public QWidget {
 public:
  QColor colour{"#FFFFFF"};

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

QImage rendered(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image;
}

// A row of plain buttons laid out as the answers are, each drawn by the sheet on the spot.
QWidget* drawnOnTheSpot(const Statut& statut) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  for (const QString& status : StatusButtonRow::statuses()) {
    auto* b = new QPushButton(status);
    b->setFixedSize(36, 34);
    b->setCheckable(true);
    b->setChecked(statut == status);
    const char* tone = status == "N" ? "danger" : status == "SO" ? "amber" : status == "NV" ? "info" : "success";
    b->setProperty("statusTone", tone);
    row->addWidget(b);
  }
  row->addStretch(1);
  return holder;
}

}  // namespace

// Each answer's face is drawn through the sheet once for its state and what is under it,
// then painted from that picture: another paint draws none, another answer draws the two
// buttons it changes, another background or theme draws them all, and every paint shows
// the pixels the sheet draws on the spot.
TEST(StatusButtonRow, EachFaceIsDrawnOncePerLookAndBackground) {
  LightThemeScope light;
  QWidget window;
  auto* col = new QVBoxLayout(&window);
  auto* backdrop = new Backdrop;
  auto* inside = new QVBoxLayout(backdrop);
  inside->setContentsMargins(8, 8, 8, 8);
  auto* row = new StatusButtonRow(QStringLiteral("O"), QStringLiteral("N"), nullptr);
  inside->addWidget(row);
  col->addWidget(backdrop);
  window.resize(300, 120);
  window.show();
  QApplication::processEvents();
  const auto drawnBy = [row](const std::function<void()>& paint) {
    const int before = facesDrawn(*row);
    paint();
    return facesDrawn(*row) - before;
  };
  // The same backdrop under plain buttons, painted as the row is.
  const auto sameAsOnTheSpot = [&](const Statut& statut) {
    Backdrop reference;
    reference.colour = backdrop->colour;
    auto* layout = new QVBoxLayout(&reference);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(drawnOnTheSpot(statut));
    reference.resize(backdrop->size());
    reference.ensurePolished();
    layout->activate();
    return rendered(*backdrop) == rendered(reference);
  };

  EXPECT_EQ(drawnBy([&] { row->repaint(); }), 0) << "drawn once when shown";
  EXPECT_EQ(drawnBy([&] { row->repaint(); }), 0) << "painted again from the pictures";
  EXPECT_TRUE(sameAsOnTheSpot(Statut("O")));
  // Painted on an image of another format: what is under them differs there.
  row->repaint();

  row->setStatut(QStringLiteral("N"));
  EXPECT_EQ(drawnBy([&] { row->repaint(); }), 2) << "O and N changed";
  EXPECT_EQ(drawnBy([&] { row->repaint(); }), 0);
  EXPECT_TRUE(sameAsOnTheSpot(Statut("N")));
  row->repaint();

  backdrop->colour = QColor("#FEF2F2");
  EXPECT_EQ(drawnBy([&] { backdrop->repaint(); }), 4) << "another background under them";
  EXPECT_EQ(drawnBy([&] { backdrop->repaint(); }), 0);
  EXPECT_TRUE(sameAsOnTheSpot(Statut("N")));

  AppThemeController::instance().apply(Brightness::Dark);
  QApplication::processEvents();
  backdrop->colour = QColor("#1E1E2E");
  EXPECT_GE(drawnBy([&] { backdrop->repaint(); }), 4) << "the dark theme's sheet";
  EXPECT_EQ(drawnBy([&] { backdrop->repaint(); }), 0);
  EXPECT_TRUE(sameAsOnTheSpot(Statut("N")));
  row->setStatut(std::nullopt);
  EXPECT_TRUE(sameAsOnTheSpot(Statut()));
}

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
