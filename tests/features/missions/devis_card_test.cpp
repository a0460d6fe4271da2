/*
 * Covers the card that shows a mission's quote and the dialog that edits its discount. Card tests
 * build a quote with buildDevis, hand it to setDevis and read the labels back, including when rows
 * are kept or replaced and when a label becomes selectable. Dialog tests type a value, pick
 * percent or amount and leave by one of the exits, then compare the resulting discount. An absent
 * result means that no change was made, which differs from a discount of zero.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "shared/theme.h"
#include "features/missions/devis_card.h"
#include "features/missions/remise_dialog.h"
#include "support/light_theme_scope.h"
#include "support/type_text.h"

namespace {

// Empty labels are skipped, so the list holds only what can be read on the card or on a single row
// of it.
QStringList texts(const QWidget& w) {
  QStringList out;
  for (const QLabel* l : w.findChildren<QLabel*>())
    if (!l->text().isEmpty()) out << l->text();
  return out;
}

// One property priced at prix, with DPE at 130 as the sole tariff. The gap between prix and the
// sum of the tariffs becomes the adjustment line, which lets a test choose its size and sign.
Devis devisOf(double prix, QStringList diags, const QString& type, double valeur, double tva) {
  return buildDevis({MissionBien("b", diags, prix)}, {}, type, valeur,
                    {TarifMap{{"type_diagnostic", "DPE"}, {"prix_ht", 130.0}}}, tva);
}

TEST(DevisCardTest, EmptyQuote) {
  DevisCard card;
  card.setDevis(buildDevis({}, {}, "percent", 0, {}, 20));
  const QStringList t = texts(card);
  for (const char* s : {"Diagnostic", "HT", "TTC", "Ajoutez des diagnostics pour construire le devis.", "Total HT",
                        "TVA (20 %)", "Total TTC"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s;
  // The three totals, before tax, tax and after tax, are each written as zero rather than left
  // out.
  EXPECT_EQ(t.count(QString::fromUtf8("0,00\u00A0€")), 3);
  EXPECT_EQ(card.remiseButton()->text(), "Remise");
}

TEST(DevisCardTest, AdjustmentAndDiscountRows) {
  LightThemeScope theme;
  DevisCard card;
  card.setDevis(devisOf(300, {"DPE", "DPE"}, "percent", 10, 20));  // lines 130 + 130, adjustment +40
  QStringList t = texts(card);
  EXPECT_FALSE(t.contains("Ajoutez des diagnostics pour construire le devis."));
  EXPECT_TRUE(t.contains("Ajustement manuel"));
  EXPECT_TRUE(t.contains(QString::fromUtf8("40,00\u00A0€")));
  // The adjustment of 40 with 20 % tax added.
  EXPECT_TRUE(t.contains(QString::fromUtf8("48,00\u00A0€")));
  auto* remise = card.findChild<QWidget*>("remiseRow");
  ASSERT_NE(remise, nullptr);
  // 10 % of the 300 subtotal, adjustment included, is 30, and 36 with tax. Both are shown as
  // negative amounts.
  EXPECT_EQ(texts(*remise), (QStringList{"Remise 10 %", QString::fromUtf8("-30,00\u00A0€"), QString::fromUtf8("-36,00\u00A0€")}));
  QLabel* remiseName = remise->findChildren<QLabel*>().first();
  // The style is applied to a widget only when it is polished, so the palette read next would
  // otherwise not yet carry the colour.
  remiseName->ensurePolished();
  EXPECT_EQ(remiseName->palette().color(QPalette::WindowText), appTheme().semantic.success);
  // 300 less 30 leaves 270; the tax is 54 and the total 324.
  EXPECT_TRUE(t.contains(QString::fromUtf8("270,00\u00A0€")));
  EXPECT_TRUE(t.contains(QString::fromUtf8("54,00\u00A0€")));
  EXPECT_TRUE(t.contains(QString::fromUtf8("324,00\u00A0€")));
  EXPECT_EQ(card.remiseButton()->text(), "Modifier la remise");

  // The same card takes a second quote, so the discount row of the first one has to disappear: 200
  // against 260 of tariffs, and no discount.
  card.setDevis(devisOf(200, {"DPE", "DPE"}, "percent", 0, 5.5));  // adjustment -60
  t = texts(card);
  EXPECT_TRUE(t.contains(QString::fromUtf8("-60,00\u00A0€")));
  EXPECT_TRUE(t.contains("TVA (5,5 %)"));
  EXPECT_EQ(card.findChild<QWidget*>("remiseRow"), nullptr);
}

// The form hands its quote after every save: the same quote keeps its rows, another
// one replaces them.
TEST(DevisCardTest, SameQuoteKeepsItsRows) {
  DevisCard card;
  card.setDevis(devisOf(300, {"DPE", "DPE"}, "percent", 10, 20));
  // A QPointer turns null when its widget is destroyed, which tells a kept row from a rebuilt one
  // with the same text.
  QPointer<QWidget> remise = card.findChild<QWidget*>("remiseRow");
  ASSERT_FALSE(remise.isNull());
  card.setDevis(devisOf(300, {"DPE", "DPE"}, "percent", 10, 20));
  EXPECT_FALSE(remise.isNull());
  // Only the discount differs, and that is enough to rebuild the row. The old one must be gone
  // when setDevis returns, since no events are processed before the check.
  card.setDevis(devisOf(300, {"DPE", "DPE"}, "percent", 15, 20));
  EXPECT_TRUE(remise.isNull());
  ASSERT_NE(card.findChild<QWidget*>("remiseRow"), nullptr);
  EXPECT_EQ(texts(*card.findChild<QWidget*>("remiseRow")).first(), "Remise 15 %");
}

TEST(DevisCardTest, ButtonAsksForDiscount) {
  DevisCard card;
  QSignalSpy spy(&card, &DevisCard::remiseRequested);
  QTest::mouseClick(card.remiseButton(), Qt::LeftButton);
  EXPECT_EQ(spy.count(), 1);
}

// Finds a dialog button by its exact text, and returns null if there is none.
QPushButton* button(const QDialog& d, const QString& text) {
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// The quote's texts can be selected with the mouse, but no label carries the text
// document that selection needs until the pointer comes over it: a quote of sixteen
// lines is laid out, painted and let go as plain texts. Pointing at a label changes
// neither its size nor anyone's place.
TEST(DevisCardTest, ALabelGetsItsTextControlWhenThePointerComesOverIt) {
  // Counts the text controls at any depth under a widget. The class is private to Qt, so it is
  // recognised by its name.
  auto textControls = [](const QWidget& w) {
    int n = 0;
    for (const QObject* o : w.findChildren<QObject*>())
      n += QLatin1String(o->metaObject()->className()) == QLatin1String("QWidgetTextControl");
    return n;
  };
  QStringList diags;
  for (int i = 0; i < 16; ++i) diags << "DPE";
  QWidget window;
  auto* card = new DevisCard(&window);
  card->setDevis(devisOf(2000, diags, "percent", 10, 20));
  window.resize(500, 900);
  // Shown under the pointer, a label would be entered at once.
  window.move(QCursor::pos() + QPoint(50, 50));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Grabbing renders the whole window, so a control created during painting would be counted by
  // the next check.
  window.grab();
  EXPECT_EQ(textControls(window), 0);

  QList<QRect> places;
  const QList<QLabel*> labels = card->findChildren<QLabel*>();
  ASSERT_GT(labels.size(), 50);
  // Positions are taken relative to the window, so a shift in any layout between the label and the
  // window shows up too.
  for (QLabel* l : labels) places << QRect(l->mapTo(&window, QPoint()), l->size());
  QLabel* total = nullptr;
  for (QLabel* l : labels)
    if (l->text() == "Total TTC") total = l;
  ASSERT_NE(total, nullptr);
  QTest::mouseMove(total, QPoint(4, total->height() / 2));
  // The enter event is also sent directly, so the label receives one whatever the platform makes
  // of the simulated move.
  QEnterEvent enter(QPointF(4, total->height() / 2), total->mapTo(&window, QPointF(4, total->height() / 2)),
                    total->mapToGlobal(QPointF(4, total->height() / 2)));
  QCoreApplication::sendEvent(total, &enter);
  QCoreApplication::processEvents();
  // Exactly one: the label under the pointer got its control and the others stayed plain.
  EXPECT_EQ(textControls(window), 1);
  EXPECT_TRUE(total->textInteractionFlags() & Qt::TextSelectableByMouse);

  // Dragged over, its text is selected.
  QTest::mousePress(total, Qt::LeftButton, {}, QPoint(1, total->height() / 2));
  QTest::mouseMove(total, QPoint(total->width() - 1, total->height() / 2));
  QTest::mouseRelease(total, Qt::LeftButton, {}, QPoint(total->width() - 1, total->height() / 2));
  EXPECT_TRUE(total->hasSelectedText());

  // Pending layout work is carried out before the places are compared; a size change would
  // otherwise go unnoticed.
  QCoreApplication::processEvents();
  window.grab();
  for (int i = 0; i < labels.size(); ++i)
    EXPECT_EQ(QRect(labels[i]->mapTo(&window, QPoint()), labels[i]->size()), places[i]) << labels[i]->text().toStdString();
}

TEST(RemiseDialogTest, InitialText) {
  // The initial text is written with a dot, while the field built from the same 12.5 shows "12,5".
  // Zero and negative values give an empty text.
  EXPECT_EQ(RemiseDialog::initialText(12.5), "12.5");
  EXPECT_EQ(RemiseDialog::initialText(7.5), "7.5");
  EXPECT_EQ(RemiseDialog::initialText(10), "10");
  EXPECT_EQ(RemiseDialog::initialText(0), "");
  EXPECT_EQ(RemiseDialog::initialText(-3), "");
}

// Each case opens a fresh dialog on 12,5 %, replaces the text, may switch to an amount, then
// applies. An empty field means no discount, and 150 is refused as a percentage but accepted as an
// amount.
TEST(RemiseDialogTest, ApplyReadsDecimalCommaAndRefusesWhatIsNoDiscount) {
  struct Case {
    const char* typed;
    bool switchToAmount;
    std::optional<Remise> expected;  // none: refused, the dialog stays open
  } cases[] = {
      {"12,5", false, Remise{"percent", 12.5}},
      {"", false, Remise{"percent", 0.0}},
      {"abc", false, std::nullopt},
      {"abc", true, std::nullopt},
      {"-5", false, std::nullopt},
      {"150", false, std::nullopt},
      {"150", true, Remise{"amount", 150.0}},
      {"40.25", true, Remise{"amount", 40.25}},
  };
  for (const auto& c : cases) {
    RemiseDialog d("percent", 12.5, nullptr);
    EXPECT_EQ(d.valueField()->text(), "12,5");
    EXPECT_TRUE(d.percentButton()->isChecked());
    d.valueField()->clear();
    typeText(d.valueField(), c.typed);
    // The type is switched after typing, so the check applies to the type chosen when the button
    // is pressed.
    if (c.switchToAmount) QTest::mouseClick(d.amountButton(), Qt::LeftButton);
    QTest::mouseClick(button(d, "Appliquer"), Qt::LeftButton);
    // Rejected is also the result a QDialog has before it is closed, so here it means that the
    // dialog was never accepted.
    EXPECT_EQ(d.result(), c.expected ? QDialog::Accepted : QDialog::Rejected) << c.typed;
    EXPECT_EQ(d.remise(), c.expected) << c.typed;
    const auto* message = d.valueField()->parentWidget()->findChild<QLabel*>("numberMessage");
    // The message may not exist yet, and a null pointer counts as no message shown.
    EXPECT_EQ(message && message->isVisibleTo(&d), !c.expected) << c.typed;  // made with the first refusal
  }
}

TEST(RemiseDialogTest, SwitchingTypeChangesLabelAndKeepsText) {
  RemiseDialog d("percent", 0, nullptr);
  EXPECT_EQ(d.valueField()->text(), "");
  EXPECT_EQ(d.valueLabel()->text(), "Remise en %");
  typeText(d.valueField(), "25");
  QTest::mouseClick(d.amountButton(), Qt::LeftButton);
  EXPECT_EQ(d.valueLabel()->text(), QString::fromUtf8("Remise en € HT"));
  // The number is neither converted nor cleared: 25 % becomes 25 € before tax.
  EXPECT_EQ(d.valueField()->text(), "25");
  EXPECT_TRUE(d.amountButton()->isChecked());
  EXPECT_FALSE(d.percentButton()->isChecked());
}

TEST(RemiseDialogTest, RemoveAndCancel) {
  RemiseDialog remove("amount", 50, nullptr);
  QTest::mouseClick(button(remove, "Supprimer la remise"), Qt::LeftButton);
  // Removal gives a discount of zero percent whatever the type was, so the caller sees a change to
  // store and not a cancellation.
  EXPECT_EQ(remove.remise(), (Remise{"percent", 0.0}));
  RemiseDialog cancel("amount", 50, nullptr);
  QTest::mouseClick(button(cancel, "Annuler"), Qt::LeftButton);
  EXPECT_FALSE(cancel.remise().has_value());
  RemiseDialog dismissed("amount", 50, nullptr);
  dismissed.reject();
  EXPECT_FALSE(dismissed.remise().has_value());
}

// Typed, the discount is applied by every way out but "Annuler"; one the mission refuses
// keeps the dialog open as typed.
TEST(RemiseDialogTest, WhatIsTypedIsAppliedUnlessCancelled) {
  // Each case names a way out in leave and the discount expected to reach the apply callback, or
  // none. The refused case throws from that callback, as a failed save would.
  struct Case {
    const char* name;
    bool switchToAmount;
    bool refused;
    std::function<void(RemiseDialog&)> leave;
    std::optional<Remise> applied;
  } cases[] = {
      {"Escape", false, false, [](RemiseDialog& d) { QTest::keyClick(d.valueField(), Qt::Key_Escape); },
       Remise{"percent", 15.0}},
      {"type only, dismissed", true, false, [](RemiseDialog& d) { d.reject(); }, Remise{"amount", 50.0}},
      {"Annuler", false, false, [](RemiseDialog& d) { QTest::mouseClick(button(d, "Annuler"), Qt::LeftButton); },
       std::nullopt},
      {"refused", false, true, [](RemiseDialog& d) { d.reject(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemiseDialog d("percent", 50, nullptr);
    std::optional<Remise> applied;
    // The value is recorded only after the possible throw, so a refused discount leaves applied
    // empty.
    d.setApply([&](const Remise& r) {
      if (c.refused) throw std::runtime_error("disque plein");
      applied = r;
    });
    d.show();
    // finished is emitted when the dialog closes, so its count shows whether the dialog closed,
    // and that it did so once.
    QSignalSpy closed(&d, &QDialog::finished);
    if (c.switchToAmount) {
      QTest::mouseClick(d.amountButton(), Qt::LeftButton);
    } else {
      // The field opens with 50, which is cleared so that the typed value is 15 alone. The other
      // branch leaves 50 in place and changes only the type, which is applied as well.
      d.valueField()->clear();
      typeText(d.valueField(), "15");
    }
    c.leave(d);
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(closed.size(), c.refused ? 0 : 1);
    if (c.refused) EXPECT_EQ(d.valueField()->text(), "15");
  }
}

}  // namespace
