#include <QString>

#include <vector>

#include <gtest/gtest.h>

#include "shared/dictation_spots.h"

namespace {

// One dictation started with the cursor at `cursor` in `start`; each step either is the
// whole text after the user's change (typed) or brings the recogniser's words.
struct Step {
  QString typed;
  QString words;
  bool final = false;
  int at = -1;  // where the user inserted, when the field tells
};

struct Case {
  const char* name;
  QString start;
  int cursor;
  std::vector<Step> steps;
  QString expected;
};

TEST(DictationSpotsTest, WordsGoAtTheCursorBesideWhatIsTyped) {
  const std::vector<Case> cases{
      {"at the end", "Mur", 3, {{{}, "nord", true}}, "Mur nord"},
      {"after a blank", "Mur ", 4, {{{}, "nord", true}}, "Mur nord"},
      {"empty field", "", 0, {{{}, "nord", true}}, "nord"},
      {"in the middle", "Mur porteur", 3, {{{}, "nord", true}}, "Mur nord porteur"},
      {"before a full stop", "Mur.", 3, {{{}, "nord", true}}, "Mur nord."},
      {"partials replace each other", "Mur", 3, {{{}, "no"}, {{}, "nord est"}, {{}, "nord", true}}, "Mur nord"},
      {"typed before meanwhile", "Mur nord", 8, {{"Le mur nord", {}}, {{}, "fissuré", true}}, "Le mur nord fissuré"},
      {"typed after meanwhile", "Mur  nord", 4, {{"Mur  nord ouest", {}}, {{}, "porteur", true}},
       "Mur porteur nord ouest"},
      // Said before it was typed: the words come first.
      {"typed at their place meanwhile", "Mur", 3, {{"Mur, sol", {}}, {{}, "nord", true}}, "Mur nord, sol"},
      {"typed before partial words shown", "Mur", 3, {{{}, "no"}, {"Mur X no", {}, false, 3}, {{}, "nord", true}},
       "Mur X nord"},
      {"deleted before meanwhile", "Le mur", 6, {{"mur", {}}, {{}, "nord", true}}, "mur nord"},
      {"typed after partial words", "Mur", 3, {{{}, "no"}, {"Mur no ! ", {}}, {{}, "nord", true}}, "Mur nord ! "},
      {"edited the dictated words", "Mur", 3, {{{}, "nord"}, {"Mur Nord", {}}, {{}, "est"}}, "Mur Nord est"},
      {"a second utterance after a final", "Mur", 3, {{{}, "nord", true}, {{}, "porteur", true}}, "Mur nord porteur"},
      {"nothing said removes the partial", "Mur", 3, {{{}, "nord"}, {{}, "", true}}, "Mur"},
      {"the whole text cleared", "Mur", 3, {{{}, "nord"}, {"", {}}, {{}, "sud", true}}, "sud"},
  };
  for (const Case& c : cases) {
    DictationSpots spots;
    const int spot = spots.start(c.start, c.cursor);
    QString text = c.start;
    for (const Step& step : c.steps) {
      if (!step.typed.isNull() && step.at >= 0) {
        spots.edited(step.at, 0, int(step.typed.size() - text.size()), step.typed);
        text = step.typed;
      } else if (!step.typed.isNull()) {
        text = step.typed;
      } else
        text = spots.place(spot, text, step.words, step.final);
    }
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

// The second dictation of a field starts before the first is answered: each keeps its
// words, the first one's first, whichever answer comes first.
TEST(DictationSpotsTest, TwoDictationsOfOneFieldKeepBothInTheOrderSaid) {
  for (const bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder);
    DictationSpots spots;
    QString text = "Constat :";
    const int first = spots.start(text, int(text.size()));
    const int second = spots.start(text, int(text.size()));
    if (inOrder) {
      text = spots.place(first, text, "fissure", true);
      text = spots.place(second, text, "en façade", true);
    } else {
      text = spots.place(second, text, "en façade", true);
      text = spots.place(first, text, "fissure", true);
    }
    EXPECT_EQ(text, "Constat : fissure en façade");
  }
}

}  // namespace
