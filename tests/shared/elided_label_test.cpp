#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "shared/elided_label.h"
#include "support/pixels.h"

namespace {

const QString kLong = QStringLiteral("Dispositif de protection différentielle à l'origine de l'installation électrique");

QImage shot(QWidget& w) {
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  w.render(&image);
  return image;
}

// Heights asked again at widths already laid out, and the paint at the label's own width,
// reuse the lines: what a page shown again asks of its cards' titles. What they give is what
// a label laying its text out at each question gives.
TEST(ElidedLabel, KeepsTheLinesOfTheLastWidthsAsked) {
  ElidedLabel kept(kLong, 2);
  const QList<int> widths{90, 160, 240, 2000};
  QList<QStringList> first;
  QList<int> heights;
  for (int width : widths) {
    first << kept.linesAt(width);
    heights << kept.heightForWidth(width);
  }
  EXPECT_EQ(kept.layoutCount(), widths.size());
  for (int pass = 0; pass < 3; ++pass)
    for (int i = 0; i < widths.size(); ++i) {
      EXPECT_EQ(kept.heightForWidth(widths[i]), heights[i]) << widths[i];
      EXPECT_EQ(kept.linesAt(widths[i]), first[i]) << widths[i];
    }
  EXPECT_EQ(kept.layoutCount(), widths.size()) << "the same widths asked again are laid out again";

  // Against labels that never asked before: the same lines at every width.
  for (int i = 0; i < widths.size(); ++i) {
    ElidedLabel fresh(kLong, 2);
    EXPECT_EQ(fresh.linesAt(widths[i]), first[i]) << widths[i];
  }
  EXPECT_EQ(first[0].size(), 2);
  EXPECT_TRUE(first[0].last().endsWith(QChar(0x2026))) << first[0].join('|').toStdString();
  EXPECT_EQ(first[3].size(), 1);

  // A fifth width pushes the oldest out.
  kept.linesAt(500);
  EXPECT_EQ(kept.layoutCount(), widths.size() + 1);
  kept.linesAt(90);
  EXPECT_EQ(kept.layoutCount(), widths.size() + 2);
}

TEST(ElidedLabel, ANewTextOrFontIsLaidOutAgain) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* label = new ElidedLabel(kLong, 2);
  column->addWidget(label);
  window.resize(140, 80);
  const QImage before = shot(window);
  const int layouts = label->layoutCount();
  EXPECT_GT(layouts, 0);
  // Painted again as it stands: nothing laid out.
  EXPECT_EQ(shot(window), before);
  EXPECT_EQ(label->layoutCount(), layouts);

  label->setText(QStringLiteral("Prise de terre"));
  EXPECT_EQ(label->linesAt(label->width()), QStringList{QStringLiteral("Prise de terre")});
  label->setText(kLong);
  EXPECT_EQ(shot(window), before);

  QFont bigger = label->font();
  bigger.setPointSizeF(bigger.pointSizeF() * 2);
  const QStringList small = label->linesAt(120);
  label->setFont(bigger);
  ElidedLabel fresh(kLong, 2);
  fresh.setFont(bigger);
  EXPECT_EQ(label->linesAt(120), fresh.linesAt(120));
  EXPECT_NE(label->linesAt(120), small);
}

// Lines drawn by QPainter::drawText, one per line height: what the label painted before it
// kept its lines' glyphs.
class DrawnLines : public QWidget {
 public:
  QStringList lines;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QFontMetrics fm(font());
    for (int i = 0; i < lines.size(); ++i) p.drawText(0, fm.ascent() + i * fm.lineSpacing(), lines[i]);
  }
};

// The label keeps its shaped lines between paints; a new text, font or width is painted
// anew, and every paint is the one drawText gives.
TEST(ElidedLabel, PaintsWhatDrawTextPaintsAndShapesOnlyForAChange) {
  ElidedLabel label(kLong, 2);
  label.resize(140, 60);
  QFont bold = label.font();
  bold.setBold(true);
  QFont big = label.font();
  big.setPixelSize(22);
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps{
      {"as made", [] {}},
      {"wider", [&] { label.resize(320, 60); }},
      {"narrower", [&] { label.resize(90, 60); }},
      {"another text", [&] { label.setText(QStringLiteral("Prise de terre et liaisons équipotentielles")); }},
      {"bold", [&] { label.setFont(bold); }},
      {"bigger", [&] { label.setFont(big); }},
      {"a text that fits", [&] { label.setText(QStringLiteral("Mur")); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const QImage painted = shot(label);
    DrawnLines drawn;
    drawn.setFont(label.font());
    drawn.resize(label.size());
    drawn.lines = label.linesAt(label.width());
    EXPECT_EQ(pixelsDiffering(painted, shot(drawn), 0), 0);
    const int layouts = label.layoutCount();
    EXPECT_EQ(shot(label), painted);
    EXPECT_EQ(label.layoutCount(), layouts) << "painted again as it stands: nothing shaped";
  }
}

}  // namespace
