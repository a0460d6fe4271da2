/*
 * Drives the Leica settings switch next to a length field that accepts laser readings, checking
 * that a click changes how typed text is read and is stored as a preference, then that the screen
 * is registered and routed.
 */
#include "shared/toggle_switch.h"
#include <QLineEdit>

#include <gtest/gtest.h>

#include "shared/navigation/route_table.h"
#include "shared/navigation/screen_registry.h"
#include "features/reglages/leica_settings_screen.h"
#include "shared/leica_disto.h"
#include "shared/number_field.h"
#include "support/temp_documents.h"
#include "support/type_text.h"

namespace {

TEST(LeicaSettingsScreenTest, TheSwitchTakesEffectAtOnceAndIsKept) {
  TempDocuments docs;
  LeicaDisto::load();
  NumberField field(NumberField::Kind::Length);
  field.acceptLaserReadings();
  QLineEdit& length = *field.lineEdit();
  field.show();
  length.setFocus();

  LeicaSettingsScreen screen;
  EXPECT_FALSE(screen.enabledSwitch()->isChecked());
  // With the switch off, such keys stay as typed.
  typeText(&length, "&;é,");
  EXPECT_EQ(length.text(), QString("&;é,"));

  screen.enabledSwitch()->click();
  EXPECT_TRUE(LeicaDisto::enabled());
  EXPECT_EQ(docs.preferences->getBool("leica_disto_enabled"), std::optional<bool>(true));
  length.clear();
  // Switched on, the characters become digits: & gives 1, ; the point, é 2, the double quote 3 and
  // the apostrophe 4. The final comma leaves no character, so the cursor stands at 5, the length
  // of 1.234.
  typeText(&length, "&;é\"',");
  EXPECT_EQ(length.text(), QString("1.234"));
  EXPECT_EQ(length.cursorPosition(), 5);
  EXPECT_EQ(field.value(), 1.234) << "the reading is the field's value";

  // Typed by hand, the decimal comma stays.
  length.clear();
  typeText(&length, "2,5");
  EXPECT_EQ(length.text(), QString("2,5"));

  // A second screen must start from the kept state, not from the first screen's widget.
  LeicaSettingsScreen reopened;
  EXPECT_TRUE(reopened.enabledSwitch()->isChecked());
  reopened.enabledSwitch()->click();
  EXPECT_FALSE(LeicaDisto::enabled());
  EXPECT_EQ(docs.preferences->getBool("leica_disto_enabled"), std::optional<bool>(false));
}

}  // namespace

namespace {

TEST(LeicaSettingsScreenTest, IsTheScreenOfItsSettingsRoute) {
  TempDocuments docs;
  const auto* builder = ScreenRegistry::global().find("LeicaSettingsScreen");
  ASSERT_NE(builder, nullptr);
  const auto match = RouteTable::app().match("/reglages/leica");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->route->screen, QString("LeicaSettingsScreen"));
}

}  // namespace
