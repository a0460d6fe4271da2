/*
 * Feeds XML text to parseAdemeXml and checks either the JSON it returns or the AdemeXmlError it
 * throws. Readable documents go through one table of cases, where elements become keys, attributes
 * become keys prefixed with @_, and text beside attributes goes under #text. Malformed documents
 * and documents with a DOCTYPE raise the same exception type and differ by their message.
 */
#include <gtest/gtest.h>

#include "features/dpe/ademe/ademe_xml_reader.h"

namespace {

struct ReaderCase {
  const char* name;
  const char* xml;
  const char* expected;  // JSON
};

class AdemeXmlReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(AdemeXmlReaderTest, ConvertsByTheReadingConventions) {
  const ReaderCase& c = GetParam();
  // Both sides are compared as parsed JSON, so the spacing of the expected text does not matter.
  // The case name is printed because the test's own name is only an index.
  EXPECT_EQ(parseAdemeXml(QString::fromUtf8(c.xml)), Json::parse(c.expected)) << c.name;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name. The case names
// contain spaces, so the index is used instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdemeXmlReaderTest,
    ::testing::Values(
        ReaderCase{"repeated children become a list in document order", "<a><b>1</b><b>2</b><b>3</b></a>",
                   R"({"a": {"b": ["1", "2", "3"]}})"},
        ReaderCase{"a single child is never wrapped", "<a><b>1</b></a>", R"({"a": {"b": "1"}})"},
        ReaderCase{"attribute and trimmed text", "<r><x unit=\"m\">  12 </x></r>",
                   R"({"r": {"x": {"@_unit": "m", "#text": "12"}}})"},
        ReaderCase{"attribute without text", "<r><x unit=\"m\"/></r>", R"({"r": {"x": {"@_unit": "m"}}})"},
        ReaderCase{"empty element", "<r><x></x><y/></r>", R"({"r": {"x": "", "y": ""}})"},
        ReaderCase{"prefixes dropped from elements and attributes",
                   "<p:r xmlns:p=\"urn:x\"><p:x p:k=\"v\">t</p:x></p:r>",
                   R"({"r": {"x": {"@_k": "v", "#text": "t"}}})"},
        ReaderCase{"attributes first, mixed text, comments and instructions dropped",
                   "<?xml version=\"1.0\"?><r id=\"7\">texte<!-- note --><?pi x?><b>1</b>suite<c>&lt;&amp;</c><b>2</b></r>",
                   R"({"r": {"@_id": "7", "b": ["1", "2"], "c": "<&"}})"},
        ReaderCase{"a repeated element keeps its nested maps",
                   "<dpe><mur><de><s>1</s></de></mur><mur><de><s>2</s></de></mur></dpe>",
                   R"({"dpe": {"mur": [{"de": {"s": "1"}}, {"de": {"s": "2"}}]}})"},
        ReaderCase{"accented text and CDATA", "<r><d>Mur <![CDATA[béton]]> </d></r>", R"({"r": {"d": "Mur béton"}})"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::to_string(info.index); });

TEST(AdemeXmlReaderErrors, MalformedXmlRaisesTheParserError) {
  // In turn: a tag closed in the wrong order, an empty text, plain words, and a second root
  // element.
  for (const char* bad : {"<a><b></a>", "", "pas du XML", "<a>1</a><b/>"}) {
    try {
      parseAdemeXml(QString::fromUtf8(bad));
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const AdemeXmlError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("XML illisible : ")) << e.what();
    }
  }
}

// Entities are never expanded: a document with a DTD is refused as it stands, without the
// gigabytes its entities would make.
TEST(AdemeXmlReaderErrors, DocumentsWithADtdAreRefused) {
  // Each level repeats the one below ten times: lol1 holds 10 copies of lol, lol2 100, lol3 1000
  // and lol9 10 000.
  const QString laughs = QStringLiteral(
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>"
      "<dpe><numero_dpe>&lol9;</numero_dpe></dpe>");
  const QString external = QStringLiteral(
      "<?xml version=\"1.0\"?><!DOCTYPE dpe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><dpe><n>&x;</n></dpe>");
  for (const QString& xml : {laughs, external}) {
    try {
      parseAdemeXml(xml);
      ADD_FAILURE() << "accepted a DTD";
    } catch (const AdemeXmlError& e) {
      // The exact text proves that the declaration itself was refused, not that the parser
      // stumbled later with its XML illisible message.
      EXPECT_STREQ(e.what(), "XML refusé : déclaration DOCTYPE");
    }
  }
}

}  // namespace
