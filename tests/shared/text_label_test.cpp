#include <QApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include "shared/text_label.h"

namespace {

// The same label twice, side by side under the same looks: ours and Qt's.
struct Pair {
  QWidget window;
  TextLabel* ours = new TextLabel(&window);
  QLabel* qt = new QLabel(&window);
  Pair() {
    auto* row = new QHBoxLayout(&window);
    row->addWidget(ours);
    row->addWidget(qt);
  }
  template <class F>
  void both(F f) {
    f(static_cast<QLabel*>(ours));
    f(qt);
  }
  void expectSame(const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ours->sizeHint(), qt->sizeHint());
    EXPECT_EQ(ours->minimumSizeHint(), qt->minimumSizeHint());
    for (int width : {40, 120, 300, 2000}) EXPECT_EQ(ours->heightForWidth(width), qt->heightForWidth(width)) << width;
  }
};

}  // namespace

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
      {"rich text", "<b>gras</b> et normal", "", Qt::AlignLeft | Qt::AlignVCenter, false},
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
    p.window.show();
    p.expectSame(c.name);
  }
}

TEST(TextLabelTest, AMinimumSizeBoundsItsMeasures) {
  for (const QSize minimum : {QSize(300, 40), QSize(10, 60)}) {
    Pair p;
    p.both([&](QLabel* l) {
      l->setText("Trousse à outils");
      l->setMinimumSize(minimum);
    });
    p.window.show();
    p.expectSame(std::to_string(minimum.width()));
  }
}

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

  p.both([](QLabel* l) {
    QPixmap pixmap(20, 16);
    pixmap.fill(Qt::red);
    l->setPixmap(pixmap);
  });
  p.expectSame("pixmap");
}
