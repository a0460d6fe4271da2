/*
 * Checks how the material description stored as JSON is read, shown as rows and written back. A
 * kind such as portes has a joined text, a _list array and, where marks apply, a _reperes array
 * that pairs with the list by index. buildRows turns this JSON into Elements, and saveElement and
 * removeElement take such a row to know which stored value to act on. Form is the other route: it
 * loads the whole JSON into editable values and writes it all back with toJson.
 */
#include <gtest/gtest.h>

#include "features/mesurage/descriptif_materiaux.h"

using namespace descriptif;

namespace {

// Flattens rows to "typeLabel=value", so one list comparison covers the order, the numbering or
// mark in the label, and the value.
QStringList labels(const QList<Element>& rows) {
  QStringList out;
  for (const Element& e : rows) out << e.typeLabel + "=" + e.value;
  return out;
}

TEST(DescriptifTest, ParseReadsOnlyObjects) {
  const struct {
    QVariant stored;
    bool empty;
  } cases[] = {{QVariant(), true}, {QString(""), true}, {QString("[1]"), true}, {QString("{pas du json"), true},
               {QString(R"({"sol":"Parquet"})"), false}};
  for (const auto& c : cases) {
    const Json d = parseDescriptif(c.stored);
    // Checked apart from empty(), because a null Json also counts as empty and would pass the next
    // line alone.
    EXPECT_TRUE(d.is_object());
    EXPECT_EQ(d.empty(), c.empty) << c.stored.toString().toStdString();
  }
}

TEST(DescriptifTest, ValuesMarksAndRows) {
  // The first two cases set the reading order: without a _list the text is split at ";" and
  // trimmed, and with one the text is ignored, so "PVC ; Bois" gives way to "Alu". Labels count
  // from 1, but a lone value gets no number: "Porte=Alu", not "Porte 1=Alu".
  const struct {
    const char* stored;
    const char* kind;
    QStringList values;
    QStringList rows;
  } cases[] = {
      {R"({"portes":"PVC ; Bois vitré"})", "portes", {"PVC", "Bois vitré"}, {"Porte 1=PVC", "Porte 2=Bois vitré"}},
      {R"({"portes":"PVC ; Bois","portes_list":["Alu"]})", "portes", {"Alu"}, {"Porte=Alu"}},
      {R"({"sol":""})", "sol", {}, {}},
      {R"({"fenetres_list":["PVC double vitrage","PVC double vitrage","PVC double vitrage"],
           "fenetres_reperes":["A","A","B"]})",
       "fenetres",
       {"PVC double vitrage", "PVC double vitrage", "PVC double vitrage"},
       {"Fenêtre A=PVC double vitrage", "Fenêtre A=PVC double vitrage", "Fenêtre B=PVC double vitrage"}},
      // A mark on a kind without marks is not shown; a missing mark falls back to the number.
      {R"({"sol_list":["Carrelage","Lino"],"sol_reperes":["A","B"]})", "sol", {"Carrelage", "Lino"},
       {"Sol 1=Carrelage", "Sol 2=Lino"}},
      {R"({"volets_list":["Roulants PVC","Battants bois"],"volets_reperes":["C"]})", "volets",
       {"Roulants PVC", "Battants bois"}, {"Volet C=Roulants PVC", "Volet 2=Battants bois"}},
  };
  for (const auto& c : cases) {
    const Json d = Json::parse(c.stored);
    EXPECT_EQ(getMultiList(d, c.kind), c.values) << c.stored;
    EXPECT_EQ(labels(buildRows(d)), c.rows) << c.stored;
  }
}

TEST(DescriptifTest, RowsFollowTheKindOrder) {
  // The keys are stored out of order on purpose: rows must follow the fixed order of kinds, with
  // extras last and their own label as the type.
  const Json d = Json::parse(R"({"extras":[{"label":"VMC","value":"Simple flux"}],"plafond":"Placo BA13",
    "mur":"Peinture","sol":"Parquet","garde_corps":"Fer forgé"})");
  EXPECT_EQ(labels(buildRows(d)),
            QStringList({"Sol=Parquet", "Mur=Peinture", "Plafond=Placo BA13", "Garde-corps=Fer forgé",
                         "VMC=Simple flux"}));
  EXPECT_EQ(buildRows(d).last().kind, QString("extras"));
  EXPECT_TRUE(buildRows(Json::parse(R"({"plafond":""})")).isEmpty());
}

TEST(DescriptifTest, WriteMultiDropsBlankValuesWithTheirMarks) {
  Json d = Json::parse(R"({"portes":"x","portes_reperes":["Z"]})");
  // Values are trimmed and blanks dropped together with the mark at the same index. Here index 1
  // goes with its "A", so "Alu" keeps "B" instead of sliding onto the wrong mark.
  writeMulti(d, "portes", {" PVC ", "  ", "Alu"}, {"", "A", "B"});
  // Comparing the dumped text also fixes the key order: keys already present keep their place and
  // portes_list is appended.
  EXPECT_EQ(json::dump(d), R"({"portes":"PVC ; Alu","portes_reperes":["","B"],"portes_list":["PVC","Alu"]})");

  writeMulti(d, "portes", {"PVC", "Alu", "Bois"}, {"", "", ""});
  EXPECT_FALSE(d.contains("portes_reperes")) << "no mark set";
  // The mark list may be shorter than the values; "Bois" at index 2 simply has no mark.
  writeMulti(d, "portes", {"PVC", "", "Bois"}, {"", "A"});
  EXPECT_FALSE(d.contains("portes_reperes")) << "the only mark went with its blank value";
  EXPECT_EQ(d["portes"], "PVC ; Bois");

  // With nothing left to store, the keys stay, holding an empty text and an empty array.
  writeMulti(d, "sol", {" ", ""}, {});
  EXPECT_EQ(d["sol"], "");
  EXPECT_EQ(d["sol_list"], Json::array());
  EXPECT_EQ(getReperes(d, "portes"), QStringList());
}

TEST(DescriptifTest, SheetSavesAndRemovesElements) {
  Json d = Json::object();
  // Without a row to replace, saveElement adds one value per entry in the mark list, so three
  // marks give three windows with the same trimmed text.
  saveElement(d, std::nullopt, {"fenetres", {}, " PVC double vitrage ", {}, {"A", "A", "B"}});
  EXPECT_EQ(labels(buildRows(d)), QStringList({"Fenêtre A=PVC double vitrage", "Fenêtre A=PVC double vitrage",
                                               "Fenêtre B=PVC double vitrage"}));
  // kNoMark still adds one value, and its mark is stored as "" to keep both arrays the same
  // length.
  saveElement(d, std::nullopt, {"fenetres", {}, "Velux", {}, {kNoMark}});
  saveElement(d, std::nullopt, {"sol", {}, "Parquet", {}, {"C"}});  // no marks on floors
  saveElement(d, std::nullopt, {"extras", " VMC ", "Simple flux", {}, {}});
  saveElement(d, std::nullopt, {"plafond", {}, "Staff", {}, {}});
  EXPECT_EQ(d["fenetres_reperes"], Json::parse(R"(["A","A","B",""])"));
  EXPECT_FALSE(d.contains("sol_reperes"));

  // Row order is now Sol 0, Plafond 1, the marked windows 2 to 4, the unmarked Velux 5 and VMC 6;
  // the indices below rely on it.
  QList<Element> rows = buildRows(d);
  saveElement(d, rows[5], {"fenetres", {}, "Velux GGL", "D", {}});  // edits "Fenêtre 4"
  // Plafond stays as it was. The new volet shows no "A": an added value takes its marks from the
  // last field, while the edit above takes the single mark "D".
  saveElement(d, rows[1], {"volets", {}, "Roulants PVC", "A", {}});  // another kind: added there
  saveElement(d, rows.last(), {"extras", "VMC", "Double flux", {}, {}});
  EXPECT_EQ(labels(buildRows(d)),
            QStringList({"Sol=Parquet", "Plafond=Staff", "Fenêtre A=PVC double vitrage", "Fenêtre A=PVC double vitrage",
                         "Fenêtre B=PVC double vitrage", "Fenêtre D=Velux GGL", "Volet=Roulants PVC",
                         "VMC=Double flux"}));

  // Rebuilt because the added volet makes the old list out of date. The three rows removed next
  // belong to different kinds, so one list serves for all of them.
  rows = buildRows(d);
  removeElement(d, rows[3]);  // the second "Fenêtre A"
  removeElement(d, rows[1]);
  removeElement(d, rows.last());
  EXPECT_EQ(labels(buildRows(d)), QStringList({"Sol=Parquet", "Fenêtre A=PVC double vitrage",
                                               "Fenêtre B=PVC double vitrage", "Fenêtre D=Velux GGL",
                                               "Volet=Roulants PVC"}));
  // Removing the last value of a kind leaves its key with an empty text.
  EXPECT_EQ(d["plafond"], "");
  EXPECT_EQ(d["extras"], Json::array());
}

TEST(DescriptifTest, FormKeepsTheMarksOfTheValuesLeftInPlace) {
  Form form = Form::fromJson(Json::parse(R"({
    "fenetres":"PVC ; Bois ; Alu","fenetres_list":["PVC","Bois","Alu"],"fenetres_reperes":["A","","B"],
    "plafond":" Staff ","extras":[{"label":"VMC"},{"label":" ","value":""},{"value":"Poêle"}]})"));
  ASSERT_EQ(form.values["fenetres"].size(), 3);
  // The JSON has no "sol", yet the form holds one blank value for it; toJson drops that blank
  // again, as the checks on d["sol"] below show.
  EXPECT_EQ(form.values["sol"].size(), 1) << "a kind never starts without a value";
  // The blank extra is still counted here, as it is dropped only when writing. A missing "value"
  // reads as an empty string.
  EXPECT_EQ(form.extras.size(), 3);
  EXPECT_EQ(form.extras[0].value, QString());

  form.values["fenetres"].removeAt(1);                   // a value removed takes its mark with it
  // Index 1 is now "Alu", which moved up after the removal and brought its "B" along, hence the
  // marks A, B and "" below.
  form.values["fenetres"][1].text = "Alu double vitrage";  // an edited value keeps its mark
  form.values["fenetres"].append(Form::Value{"Velux", {}});           // a new one has none
  const Json d = form.toJson();
  EXPECT_EQ(d["fenetres"], "PVC ; Alu double vitrage ; Velux");
  EXPECT_EQ(d["fenetres_reperes"], Json::parse(R"(["A","B",""])"));
  EXPECT_FALSE(d.contains("portes_reperes"));
  EXPECT_EQ(d["sol"], "");
  EXPECT_EQ(d["sol_list"], Json::array());
  EXPECT_EQ(d["plafond"], "Staff");
  EXPECT_EQ(d["extras"], Json::parse(R"([{"label":"VMC","value":""},{"label":"","value":"Poêle"}])"))
      << "an extra blank on both sides is dropped";
}

TEST(DescriptifTest, SuggestionsFilterWithoutCase) {
  // Pins the exact size of the list, so adding or removing a floor suggestion means updating this
  // number.
  EXPECT_EQ(suggestions("sol").size(), 24);
  EXPECT_EQ(suggestions("extras").size(), 0);
  // Matches keep the order of the source list, and an empty filter returns the list unchanged.
  EXPECT_EQ(filterSuggestions(suggestions("fenetres"), "pvc"),
            QStringList({"PVC simple vitrage", "PVC double vitrage", "PVC triple vitrage"}));
  EXPECT_EQ(filterSuggestions(suggestions("garde_corps"), ""), suggestions("garde_corps"));
  EXPECT_TRUE(takesMarks("embrasures"));
  EXPECT_FALSE(takesMarks("plafond"));
}

}  // namespace
