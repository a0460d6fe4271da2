/*
 * Holds TextLabel to QLabel by giving both the same text, style sheet, font and geometry, then
 * comparing the sizes they ask for and the pixels they paint; QLabel is the reference, so the
 * comparisons need no sizes or images written down. A Pair owns the two labels and makes the
 * comparisons, while ApplicationStyle installs a style that counts the texts drawn from layouts,
 * which tells how a picture was made and not just that it matches. The last two tests read
 * LaidOutText::shapings() before and after some work, and the difference tells how often text was
 * shaped.
 */
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include "shared/text_label.h"

namespace {

// The same label twice under the same looks: ours and Qt's, side by side in a
// row, or placed by hand at one size to compare their pixels.
struct Pair {
  QWidget window;
  // Both labels are children of window, which deletes them. Window has to stay declared first:
  // members are initialised in order of declaration, and a child needs a parent that is already
  // constructed.
  TextLabel* ours = new TextLabel(&window);
  QLabel* qt = new QLabel(&window);
  // With a row, the layout sets the geometry of the labels. Without one they stay where place()
  // puts them, which the pixel comparison needs, as a layout could give them different sizes.
  explicit Pair(bool inRow = true) {
    if (!inRow) return;
    auto* row = new QHBoxLayout(&window);
    row->addWidget(ours);
    row->addWidget(qt);
  }
  // Hands over both labels as QLabel*, so a call compiles against QLabel's interface. Setters such
  // as setText() and setWordWrap() are not virtual there, so TextLabel has to notice the change by
  // other means than overriding them.
  template <class F>
  void both(F f) {
    f(static_cast<QLabel*>(ours));
    f(qt);
  }
  // Widths run from 40, where a long text breaks into many lines, to 2000, where a sentence has
  // room on one. The trace and the printed width tell which case and which width differ.
  void expectSame(const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ours->sizeHint(), qt->sizeHint());
    EXPECT_EQ(ours->minimumSizeHint(), qt->minimumSizeHint());
    for (int width : {40, 120, 300, 2000}) EXPECT_EQ(ours->heightForWidth(width), qt->heightForWidth(width)) << width;
  }
  // Stacks the labels with 10 px between them: for a size of 200 by 30, ours starts at y = 0 and
  // Qt's at y = 40. Meant for a Pair built without a row.
  void place(QSize size) {
    ours->setGeometry(QRect(QPoint(0, 0), size));
    qt->setGeometry(QRect(QPoint(0, size.height() + 10), size));
  }
  // Each grab() paints its label anew, so one call makes one painting of ours, which the counts of
  // drawn texts rely on. The ASSERT leaves this helper only; the calling test goes on.
  void expectSamePixels(const std::string& what) {
    SCOPED_TRACE(what);
    const QImage a = ours->grab().toImage(), b = qt->grab().toImage();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
  }
};

// The application's style for one test, Fusion again after it.
struct ApplicationStyle {
  // QApplication::setStyle() takes ownership, so the pointer is good until the destructor sets
  // Fusion. Declare this object before a Pair: locals go in reverse order, so the widgets are gone
  // before their style is replaced.
  TextLabel::Style* style = new TextLabel::Style;
  ApplicationStyle() { QApplication::setStyle(style); }
  ~ApplicationStyle() { QApplication::setStyle(QStringLiteral("Fusion")); }
};

}  // namespace

// Two things are checked per row: the pixels equal QLabel's, and the text took the expected way
// there. Plain text must come from the layout; the rows with a tab or rich text must match without
// any text drawn from one.
TEST(TextLabelTest, PaintsAsQLabelDoes) {
  ApplicationStyle app;
  struct Case {
    const char* name;
    QString text;
    QString css;
    Qt::Alignment alignment;
    bool wrap;
    QSize size;
    bool fromLayout;  // plain text, drawn from the label's layout
  };
  const QString longText = "Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre.";
  // The sizes are imposed, whatever the labels would ask for: 60 by 12 cuts a 15 px text in width
  // and in height, so the clipping is compared too, while 420 leaves a wrapped text room on one
  // line.
  const Case cases[] = {
      {"plain", "Tableau de bord", "", Qt::AlignLeft | Qt::AlignVCenter, false, {200, 30}, true},
      {"emoji, bold, coloured", "Bienvenue sur Tarvelinko 👋", "font-size: 15px; font-weight: 700; color: #b3261e;",
       Qt::AlignLeft | Qt::AlignVCenter, false, {260, 28}, true},
      {"centred, muted", "CA mois", "font-size: 11px; color: rgba(20, 30, 40, 150);", Qt::AlignCenter, false,
       {90, 40}, true},
      {"right, top", "91200 €", "font-size: 13px;", Qt::AlignRight | Qt::AlignTop, false, {120, 40}, true},
      {"padded box", "08:30",
       "QLabel { background: #dde; color: #124; border-radius: 8px; padding: 4px 8px; font-weight: 700; }",
       Qt::AlignLeft | Qt::AlignVCenter, false, {70, 32}, true},
      {"margin and indent", "Réglages", "", Qt::AlignLeft | Qt::AlignVCenter, false, {150, 30}, true},
      {"clipped", "Générer des ERP gratuitement", "font-size: 15px;", Qt::AlignLeft | Qt::AlignVCenter, false,
       {60, 12}, true},
      {"wrapped", longText, "font-size: 13px;", Qt::AlignLeft | Qt::AlignVCenter, true, {180, 90}, true},
      {"wrapped, centred", longText, "font-size: 12px;", Qt::AlignCenter, true, {140, 100}, true},
      {"wrapped, fits on its line", "Commencez par créer votre premier client.", "font-size: 13px;",
       Qt::AlignLeft | Qt::AlignVCenter, true, {420, 40}, true},
      {"tab", "a\tb", "", Qt::AlignLeft | Qt::AlignVCenter, false, {80, 30}, false},
      {"rich text", "<b>gras</b> et normal", "", Qt::AlignLeft | Qt::AlignVCenter, false, {160, 30}, false},
  };
  for (const Case& c : cases) {
    Pair p(false);
    p.both([&](QLabel* l) {
      l->setText(c.text);
      l->setStyleSheet(c.css);
      l->setAlignment(c.alignment);
      l->setWordWrap(c.wrap);
      // Margin and indent have no column in the table and are tied to the row by its name;
      // renaming the row without this string would drop them and leave a second plain case.
      if (QString(c.name) == "margin and indent") {
        l->setMargin(3);
        l->setIndent(7);
      }
    });
    p.place(c.size);
    p.window.show();
    // Measured as a layout would, then painted.
    (void)p.ours->sizeHint();
    (void)p.ours->heightForWidth(c.size.width());
    // The style lives through all rows and its count keeps growing, so each row looks at the
    // difference. It is read after show() and the measuring, which leaves just the two grabs in
    // between.
    const int before = app.style->textsDrawnFromLayouts();
    p.expectSamePixels(c.name);
    // Ours is painted once, hence 1 for a text drawn from its layout. The grab of the plain QLabel
    // passes through the same style and must add nothing.
    EXPECT_EQ(app.style->textsDrawnFromLayouts() - before, c.fromLayout ? 1 : 0) << c.name;
  }
}

// One Pair goes through all the changes, so anything TextLabel keeps from the previous text, font
// or state would show as a difference at the next comparison. The trace names the change that was
// missed.
TEST(TextLabelTest, PaintsItsNewTextFontAndStateAsQLabelDoes) {
  ApplicationStyle app;
  Pair p(false);
  p.both([](QLabel* l) {
    l->setText("Clients");
    l->setStyleSheet("font-size: 14px;");
  });
  p.place({220, 60});
  p.window.show();
  p.expectSamePixels("first");
  const QImage first = p.ours->grab().toImage();

  p.both([](QLabel* l) { l->setText("Réseaux énergétiques"); });
  p.expectSamePixels("text");
  // Makes sure the change of text reached the picture, so that the comparison above is not one of
  // two unchanged images.
  EXPECT_FALSE(p.ours->grab().toImage() == first);

  p.both([](QLabel* l) { l->setStyleSheet("font-size: 20px; font-weight: 800; color: #0a7;"); });
  p.expectSamePixels("style sheet");

  // Starts from the font the label has now, style sheet included, and changes the slant alone,
  // which the sheet does not mention.
  p.both([](QLabel* l) {
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
  });
  p.expectSamePixels("font");

  p.both([](QLabel* l) { l->setEnabled(false); });
  p.expectSamePixels("disabled");

  p.both([](QLabel* l) {
    l->setEnabled(true);
    l->setWordWrap(true);
    l->setText("Un texte assez long pour passer à la ligne quand la place manque, deux fois même.");
  });
  p.expectSamePixels("wrapped");
  // Nothing but the size changes here: at 150 px instead of 220 the same text has to be broken
  // into lines again.
  p.place({150, 80});
  p.expectSamePixels("wrapped, narrower");
  // The exact number does not matter here. Zero would mean that none of the pictures above came
  // from a layout, and the test would say nothing about that way of drawing.
  EXPECT_GT(app.style->textsDrawnFromLayouts(), 0);
}

// Here the labels sit in a row and their hints and heights are compared. Rows for a border, an
// empty text and wrapped rich text join the kinds that are painted above; the single long word has
// nowhere to break at 40 px, so it tests a width smaller than the narrowest line.
TEST(TextLabelTest, MeasuresAsQLabelDoes) {
  struct Case {
    const char* name;
    QString text;
    QString css;
    Qt::Alignment alignment;
    bool wrap;
  };
  const QString longText = "Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre.";
  const Case cases[] = {
      {"plain", "Tableau de bord", "", Qt::AlignLeft | Qt::AlignVCenter, false},
      {"accents and emoji", "Bienvenue sur Tarvelinko 👋 · été", "font-size: 15px; font-weight: 700;",
       Qt::AlignLeft | Qt::AlignVCenter, false},
      {"centred", "CA mois", "font-size: 11px;", Qt::AlignCenter, false},
      {"right", "91200 €", "", Qt::AlignRight | Qt::AlignTop, false},
      {"padded box", "08:30", "QLabel { background: #eee; border-radius: 8px; padding: 4px 8px; font-weight: 700; }",
       Qt::AlignLeft | Qt::AlignVCenter, false},
      {"border", "--:--", "border: 2px solid #123; padding: 3px;", Qt::AlignLeft | Qt::AlignVCenter, false},
      {"tab", "a\tb", "", Qt::AlignLeft | Qt::AlignVCenter, false},
      {"wrapped", longText, "font-size: 13px;", Qt::AlignLeft | Qt::AlignVCenter, true},
      {"wrapped, short", "Commencez par créer votre premier client.", "font-size: 13px;",
       Qt::AlignLeft | Qt::AlignVCenter, true},
      {"wrapped, centred, padded", longText + " " + longText, "font-size: 12px; padding: 3px 9px;", Qt::AlignCenter,
       true},
      {"wrapped, one word", "Anticonstitutionnellement", "", Qt::AlignRight | Qt::AlignTop, true},
      {"rich text", "<b>gras</b> et normal", "", Qt::AlignLeft | Qt::AlignVCenter, false},
      {"wrapped rich text", "<div style=\"line-height: 140%\">" + longText + "<br>" + longText + "</div>",
       "font-size: 13px;", Qt::AlignLeft | Qt::AlignTop, true},
      {"empty", "", "", Qt::AlignLeft | Qt::AlignVCenter, false},
  };
  for (const Case& c : cases) {
    Pair p;
    p.both([&](QLabel* l) {
      l->setText(c.text);
      l->setStyleSheet(c.css);
      l->setAlignment(c.alignment);
      l->setWordWrap(c.wrap);
    });
    // Showing the window polishes the labels, so the fonts and paddings of the style sheet are in
    // force before the first measure.
    p.window.show();
    p.expectSame(c.name);
  }
}

// Four combinations: wrapped or not, with a minimum that is wide (300 by 40) or one that is narrow
// but tall (10 by 60), so width and height are each bounded in turn.
TEST(TextLabelTest, AMinimumSizeBoundsItsMeasures) {
  for (const bool wrap : {false, true})
    for (const QSize minimum : {QSize(300, 40), QSize(10, 60)}) {
      Pair p;
      p.both([&](QLabel* l) {
        l->setText(wrap ? "Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre." : "Trousse à outils");
        l->setWordWrap(wrap);
        // Set before anything is measured, because QLabel holds on to size hints it has already
        // worked out.
        l->setMinimumSize(minimum);
      });
      p.window.show();
      p.expectSame(std::to_string(minimum.width()) + (wrap ? " wrapped" : ""));
    }
}

// A wrapped label has to pick a width for its size hint. 150 is far too narrow for this sentence
// on one line, while 5000 is wider than the sentence, so the maximum matters in one case and not
// in the other.
TEST(TextLabelTest, AWrappedTextTriesNoWiderThanItsMaximum) {
  for (const int maximum : {150, 400, 5000}) {
    Pair p;
    p.both([&](QLabel* l) {
      l->setText("Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre, même hors ligne.");
      l->setWordWrap(true);
      l->setMaximumWidth(maximum);
    });
    p.window.show();
    p.expectSame(std::to_string(maximum));
  }
}

// The same two labels are measured after every change, so a size kept from before the change shows
// up as a difference. Keep one kind of change per step where possible: the trace then names what
// was not noticed.
TEST(TextLabelTest, MeasuresAgainWhenItsTextFontOrLooksChange) {
  Pair p;
  p.both([](QLabel* l) { l->setText("Clients"); });
  p.window.show();
  p.expectSame("first");
  const QSize first = p.ours->sizeHint();

  p.both([](QLabel* l) { l->setText("Réseaux énergétiques"); });
  p.expectSame("text");
  EXPECT_GT(p.ours->sizeHint().width(), first.width());

  p.both([](QLabel* l) {
    QFont f = l->font();
    f.setPixelSize(24);
    l->setFont(f);
  });
  p.expectSame("font");

  p.both([](QLabel* l) { l->setStyleSheet("padding: 6px 10px;"); });
  p.expectSame("style sheet");

  p.both([](QLabel* l) {
    l->setMargin(3);
    l->setIndent(5);
  });
  p.expectSame("margin and indent");

  p.both([](QLabel* l) {
    l->setWordWrap(true);
    l->setText("Un texte assez long pour passer à la ligne quand la place manque, deux fois même.");
  });
  p.expectSame("wrapped");
  p.both([](QLabel* l) { l->setText("Un autre texte, plus court."); });
  p.expectSame("wrapped, text changed");
  // Heights only: QLabel keeps the size hints it measured before a minimum was set.
  p.both([](QLabel* l) { l->setMinimumWidth(260); });
  // 40 and 120 lie below the minimum of 260, 300 and 2000 above it, so both sides of the bound are
  // asked.
  for (int width : {40, 120, 300, 2000}) EXPECT_EQ(p.ours->heightForWidth(width), p.qt->heightForWidth(width)) << width;
  // The minimum is lifted before the new text is set; the new text makes QLabel measure its hints
  // afresh, so the full comparison works again from here on.
  p.both([](QLabel* l) {
    l->setMinimumWidth(0);
    l->setText("<p style=\"line-height: 160%\">Un texte <b>riche</b> assez long pour passer à la ligne, deux fois.</p>");
  });
  p.expectSame("wrapped rich text");
  // The string stays the same and only its reading changes: the tags now count as characters to be
  // measured. A cache that looked at the text alone would miss this.
  p.both([](QLabel* l) { l->setTextFormat(Qt::PlainText); });
  p.expectSame("the same text shown as typed");
  p.both([](QLabel* l) { l->setTextFormat(Qt::AutoText); });
  p.expectSame("rich again");
  p.both([](QLabel* l) { l->setStyleSheet("font-size: 19px;"); });
  p.expectSame("rich, larger");

  // A pixmap takes the place of the text, so the sizes must now follow the 20 by 16 picture and
  // nothing measured for the former text may remain.
  p.both([](QLabel* l) {
    QPixmap pixmap(20, 16);
    pixmap.fill(Qt::red);
    l->setPixmap(pixmap);
  });
  p.expectSame("pixmap");
}

TEST(TextLabelTest, ShapesItsTextOnceWhateverTheWidthsALayoutAsks) {
  ApplicationStyle app;
  QWidget window;
  window.resize(500, 400);
  // The panel is a plain child, outside any layout of the window, so its width can be changed
  // freely while the window keeps its size.
  auto* panel = new QWidget(&window);
  auto* column = new QVBoxLayout(panel);
  const QStringList texts{"Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre, même hors ligne.",
                          "Un texte assez long pour passer à la ligne quand la place manque, deux fois même.",
                          "Clients"};
  QList<TextLabel*> labels;
  for (const QString& text : texts) {
    // Created without a parent; addWidget() gives them to the panel, whose layout this is, and the
    // panel deletes them.
    labels << new TextLabel(text);
    labels.last()->setWordWrap(true);
    column->addWidget(labels.last());
  }
  column->addStretch(1);
  panel->setGeometry(0, 0, 300, 400);
  // Shown, laid out (sizes, narrowest sizes, heights for the widths tried) and painted.
  int before = LaidOutText::shapings();
  window.show();
  (void)window.grab();
  // Three labels, three shapings, although the layout asks for hints and several heights before
  // the painting.
  EXPECT_EQ(LaidOutText::shapings() - before, texts.size());
  const int drawn = app.style->textsDrawnFromLayouts();

  before = LaidOutText::shapings();
  // Goes narrower and wider in no order and ends at the starting width of 300. Each grab lays the
  // column out and paints it, so both measuring and drawing are covered.
  for (const int width : {180, 420, 60, 260, 300}) {
    panel->setGeometry(0, 0, width, 400);
    (void)window.grab();
  }
  EXPECT_EQ(LaidOutText::shapings() - before, 0) << "other widths only break the lines again";
  EXPECT_GT(app.style->textsDrawnFromLayouts(), drawn);

  // A new text, font or look is shaped again, once.
  const std::function<void()> changes[] = {
      [&] { labels[0]->setText("Un autre texte, lui aussi assez long pour tenir sur deux lignes ou plus."); },
      [&] {
        QFont f = labels[1]->font();
        f.setPixelSize(19);
        labels[1]->setFont(f);
      },
      [&] { labels[2]->setStyleSheet("font-size: 18px; font-weight: 700;"); }};
  for (const auto& change : changes) {
    change();
    // Read after the change, so the one shaping expected belongs to the grabs that follow and not
    // to the setter. The two labels left alone must add none, at the present width or at 200.
    before = LaidOutText::shapings();
    (void)window.grab();
    panel->setGeometry(0, 0, 200, 400);
    (void)window.grab();
    EXPECT_EQ(LaidOutText::shapings() - before, 1);
  }
}

TEST(TextLabelTest, ALabelTextIsShapedOnceToMeasureAndDraw) {
  QFont font;
  font.setPixelSize(13);
  const LabelText text("Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre, même hors ligne.", font);
  // Read after construction: the single shaping has to come from the calls below, whichever needs
  // it first.
  const int before = LaidOutText::shapings();
  (void)text.sizeHint();
  (void)text.minimumSizeHint();
  // 120 comes twice with other widths between, so going back to an earlier width must not shape
  // the text again either.
  for (const int width : {400, 120, 40, 260, 120}) (void)text.heightForWidth(width);
  QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  text.draw(&painter, QRect(0, 0, 260, 120));
  EXPECT_EQ(LaidOutText::shapings() - before, 1);
}
