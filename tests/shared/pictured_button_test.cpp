#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

#include "shared/material_icons.h"
#include "shared/pictured_button.h"
#include "shared/theme.h"
#include "support/light_theme_scope.h"

namespace {

// The face is drawn through the style once, painted again from its picture, and drawn anew
// when the text, the state or the theme changes, looking then as a button just made.
TEST(PicturedButtonTest, ItsFaceIsDrawnOncePerLook) {
  LightThemeScope light;
  QWidget holder;
  auto* col = new QVBoxLayout(&holder);
  auto* button = new PicturedButton("Ajouter une partie");
  button->setIcon(MaterialIcons::icon("add", 18, appTheme().scheme.primary));
  col->addWidget(button);
  col->addStretch(1);
  holder.resize(600, 200);
  holder.show();
  QTest::qWait(1);
  const auto repainted = [button] {
    const int before = button->facesDrawn();
    button->repaint();
    return button->facesDrawn() - before;
  };
  const QImage first = button->grab().toImage();
  EXPECT_EQ(repainted(), 0) << "painted again from its picture";
  EXPECT_EQ(button->grab().toImage(), first);

  const struct {
    const char* change;
    std::function<void()> make;
  } changes[] = {
      {"text", [button] { button->setText("Ajouter une autre partie"); }},
      {"pressed", [button] { button->setDown(true); }},
      {"released", [button] { button->setDown(false); }},
      {"disabled", [button] { button->setEnabled(false); }},
      {"icon", [button] { button->setIcon(MaterialIcons::icon("delete_outline", 18, appTheme().semantic.danger)); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    const QImage shown = button->grab().toImage();
    c.make();
    EXPECT_EQ(repainted(), 1);
    EXPECT_EQ(repainted(), 0);
    EXPECT_NE(button->grab().toImage(), shown);
  }

  const QImage lightFace = button->grab().toImage();
  const int drawn = button->facesDrawn();
  AppThemeController::instance().apply(Brightness::Dark);
  QTest::qWait(1);
  button->repaint();
  EXPECT_EQ(button->facesDrawn() - drawn, 1) << "the theme's sheet and palette";
  EXPECT_NE(button->grab().toImage(), lightFace);
  auto* made = new PicturedButton(button->text());
  made->setIcon(button->icon());
  made->setEnabled(false);
  col->insertWidget(0, made);
  made->resize(button->size());
  QTest::qWait(1);
  EXPECT_EQ(made->grab().toImage(), button->grab().toImage());
}

// An icon button painted from its picture over what is under it has the pixels of a tool
// button the sheet draws on the spot, at rest, hovered, pressed and disabled; it draws its
// face again only when its state changes.
TEST(PicturedButtonTest, AnIconButtonLooksAsTheSheetDrawsIt) {
  LightThemeScope light;
  QWidget holder;
  holder.setAutoFillBackground(true);
  auto* row = new QHBoxLayout(&holder);
  auto* pictured = new PicturedToolButton(WidgetPicture::Under::Painted);
  auto* plain = new QToolButton;
  for (QToolButton* button : {static_cast<QToolButton*>(pictured), plain}) {
    button->setIcon(MaterialIcons::icon("delete_outline", 20, appTheme().semantic.danger));
    button->setFixedWidth(32);
    row->addWidget(button);
  }
  holder.resize(200, 60);
  holder.show();
  QTest::qWait(1);
  // What the window shows of each button, painted with the holder under it.
  const auto shown = [&holder](QToolButton* button) {
    QImage image(holder.size(), QImage::Format_RGB32);
    holder.render(&image);
    return image.copy(button->geometry());
  };
  const struct {
    const char* state;
    std::function<void(QToolButton*)> make;
    int draws;  // the face at rest was drawn when the holder was first shown
  } states[] = {
      {"at rest", [](QToolButton*) {}, 0},
      {"hovered", [](QToolButton* b) { b->setAttribute(Qt::WA_UnderMouse, true); }, 1},
      {"pressed", [](QToolButton* b) { b->setDown(true); }, 1},
      {"disabled",
       [](QToolButton* b) {
         b->setDown(false);
         b->setAttribute(Qt::WA_UnderMouse, false);
         b->setEnabled(false);
       },
       1},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    for (QToolButton* button : {static_cast<QToolButton*>(pictured), plain}) s.make(button);
    const int drawn = pictured->facesDrawn();
    EXPECT_EQ(shown(pictured), shown(plain));
    EXPECT_EQ(pictured->facesDrawn() - drawn, s.draws);
    EXPECT_EQ(shown(pictured), shown(plain));
    EXPECT_EQ(pictured->facesDrawn() - drawn, s.draws) << "painted again from its picture";
  }
}

}  // namespace
