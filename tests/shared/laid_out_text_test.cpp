/*
 * Checks that a text laid out once by LaidOutText gives the same pixels and measures as Qt's own
 * drawText and font metrics. The drawing tests paint the same text on two equal canvases, one
 * through LaidOutText and one through QPainter, with painters prepared alike, then compare the
 * images whole. Where LaidOutText may decline a request, by matches, draw or drawUnelided
 * returning false, the tests also check that it declines only where it is allowed to. The expected
 * values come from Qt at run time, so they follow the fonts installed on the machine.
 */
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <gtest/gtest.h>

#include "shared/laid_out_text.h"

namespace {

QFont sizedFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
  QFont f;
  f.setPixelSize(pixelSize);
  f.setWeight(weight);
  return f;
}

// The fill is needed because a new QImage holds uninitialised memory: without it two canvases
// could differ where nothing was drawn. The size covers the largest rectangle of the first test,
// which ends at 304 by 126.
QImage canvas() {
  QImage image(320, 140, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

// Both painters of a comparison go through here, since any difference in font or pen would show as
// a difference in pixels. The pen is not the default black, so a drawing that ignored the
// painter's pen would be caught.
void preparePainter(QPainter& p, const QFont& font) {
  p.setFont(font);
  p.setPen(QColor(0x1a, 0x3c, 0x8e));
}

}  // namespace

// Every mix is tried: 11 texts, 5 fonts, 5 alignments, 4 sets of extra flags and 3 rectangles, or
// 3300 drawings on each side. A text, font or flag added to a list multiplies the work.
TEST(LaidOutTextTest, MeasuresAndDrawsAsQPainterDoes) {
  const QString longText = "Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre, même hors ligne.";
  // Emoji among letters, side by side, with a variation selector, and a sign no font
  // named below has.
  const QStringList texts{"Tableau de bord", "Bienvenue sur Tarvelinko 👋", "CA mois",
                          "Générer des ERP gratuitement", " espaces autour ", "&Fichier & co", "x", longText,
                          "Deux 👋👍 et 🏠 ici", "Merci ❤️ à vous", "Intégrale ∰ et 👋"};
  const QList<QFont> fonts{sizedFont(13), sizedFont(15, QFont::Bold), sizedFont(24, QFont::ExtraBold),
                           [] {
                             QFont f;
                             // At 96 dots per inch this is 7.875 points, or 10.5 pixels: a size
                             // that is not a whole number of pixels. The trace below prints -1 for
                             // this font, as pixelSize() does for a font sized in points.
                             f.setPointSizeF(10.5 * 72.0 / 96.0);
                             return f;
                           }(),
                           // Each character from the first of its families that has it.
                           [] {
                             QFont f = sizedFont(15, QFont::Bold);
                             f.setFamilies({"Roboto", "Noto Color Emoji"});
                             return f;
                           }()};
  const int alignments[] = {Qt::AlignLeft | Qt::AlignVCenter, int(Qt::AlignCenter), Qt::AlignRight | Qt::AlignTop,
                            Qt::AlignLeft | Qt::AlignBottom, Qt::AlignHCenter | Qt::AlignTop};
  // Wide enough, too narrow (clipped, or wrapped), too low for every line.
  const QRect rects[] = {QRect(4, 6, 300, 120), QRect(10, 3, 60, 40), QRect(0, 0, 150, 12)};
  int drawn = 0;
  for (const QString& text : texts)
    for (const QFont& font : fonts)
      for (const int alignment : alignments)
        for (const int extra : {0, int(Qt::TextWordWrap), int(Qt::TextWordWrap | Qt::TextDontClip),
                                int(Qt::TextForceLeftToRight | Qt::TextExpandTabs)})
          for (const QRect& rect : rects) {
            // No set of flags has TextShowMnemonic, so the ampersands of "&Fichier & co" are to be
            // drawn as they stand.
            const int flags = alignment | extra;
            SCOPED_TRACE(text.toStdString() + " " + std::to_string(font.pixelSize()) + " flags " +
                         std::to_string(flags) + " width " + std::to_string(rect.width()));
            // A failed ASSERT ends the test at the first bad mix, whose trace names it, instead of
            // reporting thousands of them.
            ASSERT_TRUE(LaidOutText::supports(text, font, flags));
            // Laid out for the width of the rectangle it is drawn in below: with TextWordWrap,
            // draw refuses a rectangle of another width.
            const LaidOutText laid(text, font, flags, rect.width());
            EXPECT_EQ(laid.boundingRect(rect, flags), QFontMetrics(font).boundingRect(rect, flags, text));

            QImage ours = canvas(), qt = canvas();
            {
              QPainter p(&ours);
              preparePainter(p, font);
              ASSERT_TRUE(laid.draw(&p, rect, flags));
              p.drawRect(0, 0, 5, 5);  // the painter's state is left as it was
            }
            {
              QPainter p(&qt);
              preparePainter(p, font);
              p.drawText(rect, flags, text);
              p.drawRect(0, 0, 5, 5);
            }
            ASSERT_EQ(ours, qt);
            ++drawn;
          }
  // Keeps the test from passing with nothing compared, should one of the lists become empty.
  EXPECT_GT(drawn, 0);
}

TEST(LaidOutTextTest, AWrappedTextIsLaidOutForOneWidth) {
  const QString text = "Un texte assez long pour passer à la ligne quand la place manque.";
  const QFont font = sizedFont(13);
  const int flags = Qt::AlignLeft | Qt::TextWordWrap;
  const LaidOutText laid(text, font, flags, 120);
  // Each check after this one changes a single thing, so a failure tells which of width, flags,
  // text or font was overlooked. One pixel is enough: 121 is refused for lines broken at 120.
  EXPECT_TRUE(laid.matches(text, font, flags, 120));
  EXPECT_FALSE(laid.matches(text, font, flags, 121));
  EXPECT_FALSE(laid.matches(text, font, Qt::AlignLeft, 120));
  EXPECT_FALSE(laid.matches(text + ".", font, flags, 120));
  EXPECT_FALSE(laid.matches(text, sizedFont(14), flags, 120));
  QImage image = canvas();
  QPainter p(&image);
  preparePainter(p, font);
  EXPECT_FALSE(laid.draw(&p, QRect(0, 0, 200, 100), flags)) << "another width breaks other lines";
  p.setFont(sizedFont(14));
  EXPECT_FALSE(laid.draw(&p, QRect(0, 0, 120, 100), flags)) << "another font";
  // The font is put back so that the next refusal can come only from the direction, and so that
  // the last draw can succeed.
  p.setFont(font);
  p.setLayoutDirection(Qt::RightToLeft);
  EXPECT_FALSE(laid.draw(&p, QRect(0, 0, 120, 100), flags)) << "right to left";
  // The flag overrides the painter's right-to-left direction, so the same call is accepted.
  EXPECT_TRUE(laid.draw(&p, QRect(0, 0, 120, 100), flags | Qt::TextForceLeftToRight));

  // One line of any width.
  const LaidOutText line("Clients", font, Qt::AlignLeft, 10);
  // Without wrapping, neither the width nor the alignment given at layout binds the line: made for
  // 10 and left, it serves 500 and centred.
  EXPECT_TRUE(line.matches("Clients", font, Qt::AlignCenter, 500));
}

TEST(LaidOutTextTest, AWholeLineIsWhatWrappingMakesOfItWhereItFits) {
  const QFont font = sizedFont(15, QFont::Bold);
  const QString text = "Bienvenue sur Tarvelinko 👋";
  const LaidOutText line(text, font, Qt::AlignLeft, 0);
  // Rounded up because rectangles have whole widths: rounding down could give one slightly
  // narrower than the line.
  const int natural = qCeil(line.naturalWidth());
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
  for (const int width : {natural + 40, natural + 1, natural, natural - 12, 60}) {
    SCOPED_TRACE(width);
    const QRect rect(3, 2, width, 50);
    // A refusal is accepted up to the natural width, but from one pixel more the line has to
    // match. Where it does match, even at the natural width or below, it must draw what wrapping
    // draws.
    if (!line.matches(text, font, flags, width)) {
      EXPECT_LE(width, natural) << "a line that fits is used whole";
      continue;
    }
    EXPECT_EQ(line.boundingRect(rect, flags), QFontMetrics(font).boundingRect(rect, flags, text));
    QImage ours = canvas(), qt = canvas();
    QPainter p(&ours), q(&qt);
    preparePainter(p, font);
    preparePainter(q, font);
    ASSERT_TRUE(line.draw(&p, rect, flags));
    q.drawText(rect, flags, text);
    EXPECT_EQ(ours, qt);
  }
  EXPECT_FALSE(line.matches(text, font, flags, 60)) << "too narrow: wrapping breaks it";
}

TEST(LaidOutTextTest, ALinesAdvanceIsQFontMetricsAdvance) {
  for (const QString& text : {QString("Tableau de bord"), QString("Réglages"), QString("Drive connecté"),
                              QString("Bienvenue sur Tarvelinko 👋"), QString("CA")})
    for (const QFont& font : {sizedFont(11, QFont::DemiBold), sizedFont(12), sizedFont(12, QFont::DemiBold),
                              sizedFont(24, QFont::Black)}) {
      const LaidOutText laid(text, font, Qt::AlignLeft, 0);
      // The whole-number metrics round the advance, while the fractional ones on the next line
      // must be equal exactly, with no tolerance.
      EXPECT_EQ(qRound(laid.advance()), QFontMetrics(font).horizontalAdvance(text)) << text.toStdString();
      EXPECT_EQ(laid.advance(), QFontMetricsF(font).horizontalAdvance(text)) << text.toStdString();
    }
}

TEST(LaidOutTextTest, TheWidestPieceWrappingCannotBreak) {
  // A line may break after a hyphen, so "REF-m1" counts as two pieces, but not at a no-break
  // space, so the amount and its euro sign count as one. Spaces at the end add nothing to the
  // width.
  const struct {
    QString text;
    QStringList pieces;  // where a line may break; the widest is the narrowest the text can be
  } cases[] = {
      {"Tableau de bord Tarvelinko · v1.0.0", {"Tableau", "de", "bord", "Tarvelinko", "·", "v1.0.0"}},
      {QString::fromUtf8("12\u202F345\u00A0€ CA mois"), {QString::fromUtf8("12\u202F345\u00A0€"), "CA", "mois"}},
      {"REF-m1 · Delacroix-Montmorency", {"REF-", "m1", "·", "Delacroix-", "Montmorency"}},
      {"Clients  ", {"Clients"}},
      {"Bienvenue sur Tarvelinko 👋", {"Bienvenue", "sur", "Tarvelinko", "👋"}},
  };
  for (const auto& c : cases)
    for (const QFont& font : {sizedFont(11), sizedFont(15, QFont::Bold)}) {
      SCOPED_TRACE(c.text.toStdString());
      const LaidOutText laid(c.text, font, Qt::AlignLeft, 0);
      qreal widest = 0;
      for (const QString& piece : c.pieces) widest = qMax(widest, QFontMetricsF(font).horizontalAdvance(piece));
      // The pieces are measured one by one but the text as a whole, so a difference of up to a
      // pixel is allowed.
      EXPECT_NEAR(laid.widestUnbreakable(), widest, 1.0);
    }
}

TEST(LaidOutTextTest, DrawsWholeOnlyWhatElidingLeavesWhole) {
  const QFont font = sizedFont(13);
  const QString text = "Réseaux énergétiques";
  const int advance = QFontMetrics(font).horizontalAdvance(text);
  const LaidOutText laid(text, font, Qt::AlignCenter, 0);
  for (const int width : {advance + 10, advance + 2, advance, advance - 5, 20}) {
    QImage ours = canvas(), qt = canvas();
    const QRect rect(0, 0, width, 30);
    // Declared after the images so that the painters are destroyed first: a QPainter must not
    // outlive the device it paints on.
    QPainter p(&ours), q(&qt);
    preparePainter(p, font);
    preparePainter(q, font);
    q.drawText(rect, Qt::AlignCenter, QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    // Drawing whole must equal what eliding gives. Refusing is accepted up to advance + 1, so of
    // these widths advance + 2 and advance + 10 have to be drawn.
    if (laid.drawUnelided(&p, rect, Qt::AlignCenter))
      EXPECT_EQ(ours, qt) << width;
    else
      EXPECT_LE(width, advance + 1) << "a text that fits is drawn whole";
  }
}

TEST(LaidOutTextTest, LeavesToQPainterWhatItDoesNotLayOut) {
  const QFont font = sizedFont(13);
  EXPECT_FALSE(LaidOutText::supports("", font, Qt::AlignLeft));
  for (const QString& text : {QString("a\tb"), QString("deux\nlignes"), QString("retour\r"), QString("שלום"),
                              QString("prix ١٢٣"), QString("a\u2028b")})
    EXPECT_FALSE(LaidOutText::supports(text, font, Qt::AlignLeft)) << text.toStdString();
  // The casts give the list one type: the alignment and text flags belong to different enums,
  // which a braced list in a loop cannot mix.
  for (const int flags : {int(Qt::TextShowMnemonic), int(Qt::TextWrapAnywhere), int(Qt::AlignJustify),
                          int(Qt::TextForceRightToLeft), int(Qt::TextSingleLine)})
    EXPECT_FALSE(LaidOutText::supports("Fichier", font, flags)) << flags;
  QFont underlined = font;
  underlined.setUnderline(true);
  EXPECT_FALSE(LaidOutText::supports("Fichier", underlined, Qt::AlignLeft));
  // The plain font with wrapping and TextExpandTabs is accepted, which shows that the refusals
  // above come from the underline and the flags tried, not from the word.
  EXPECT_TRUE(LaidOutText::supports("Fichier", font, Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs));
}

TEST(LaidOutTextTest, AnotherWidthBreaksTheSameGlyphsAsDrawTextDoes) {
  const QString longText = "Sauvegardez vos données (clients, dossiers) pour ne jamais les perdre, même hors ligne.";
  QFont families = sizedFont(15, QFont::Bold);
  families.setFamilies({"Roboto", "Noto Color Emoji"});
  const int wrapped = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
  // Keeps the width to draw at beside the text, as it can differ from the one given to forWidth:
  // the unwrapped copy is made with 0 and drawn at 2000.
  struct Laid {
    LaidOutText text;
    int flags;
    int width;
  };
  for (const QString& text : {longText, QString("Deux 👋👍 et 🏠 ici, puis un texte qui passe à la ligne")})
    for (const QFont& font : {sizedFont(13), families}) {
      // The count runs on across tests, so only the difference is checked, and it is read before
      // any drawing.
      const int before = LaidOutText::shapings();
      const LaidOutText first(text, font, wrapped, 300);
      QList<Laid> laid{{first, wrapped, 300}};
      for (const int width : {60, 150, 0, 2000}) laid.append({first.forWidth(wrapped, width), wrapped, width});
      // Made from the copy wrapped at 60, not from the first layout: a copy can itself be laid out
      // again, here back to a single line.
      laid.append({laid[1].text.forWidth(Qt::AlignCenter, 0), int(Qt::AlignCenter), 2000});
      // Once, whatever the widths; with several families, once more where a line is
      // laid out by the font itself (emoji alone on it).
      EXPECT_GE(LaidOutText::shapings() - before, 1);
      EXPECT_LE(LaidOutText::shapings() - before, font.families().size() > 1 ? 2 : 1);
      // Drawn in turn twice: each copy shows its own lines, the widths broken last or not.
      for (int round = 0; round < 2; ++round)
        for (const Laid& l : laid) {
          SCOPED_TRACE(text.toStdString() + " width " + std::to_string(l.width) + " flags " + std::to_string(l.flags));
          ASSERT_TRUE(l.text.matches(text, font, l.flags, l.width));
          const QRect rect(2, 1, l.width, 130);
          EXPECT_EQ(l.text.boundingRect(rect, l.flags), QFontMetrics(font).boundingRect(rect, l.flags, text));
          // Wider than canvas() because the widest rectangle ends at 2002: on 320 pixels most of a
          // long line would go uncompared.
          QImage ours(2100, 140, QImage::Format_ARGB32_Premultiplied), qt(ours.size(), ours.format());
          ours.fill(Qt::white);
          qt.fill(Qt::white);
          QPainter p(&ours), q(&qt);
          preparePainter(p, font);
          preparePainter(q, font);
          ASSERT_TRUE(l.text.draw(&p, rect, l.flags));
          q.drawText(rect, l.flags, text);
          EXPECT_EQ(ours, qt);
        }
    }
}
