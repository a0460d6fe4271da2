// The tag registry and what is made of it: the variables page, the reference
// Word document and the default templates.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "features/rapports/docx_template_engine.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/templates/default_word_templates.h"
#include "features/rapports/templates/template_storage.h"
#include "features/rapports/templates/template_tags.h"
#include "platform/default_app_opener.h"
#include "platform/platform.h"
#include "shared/asset_bundle.h"
#include "support/program_output.h"
#include "support/temp_documents.h"
#include "support/real_converters.h"
#include "support/wait_for.h"
#include "tests/features/rapports/docx_package.h"

namespace {

// Registry order is kept, so the comparisons below also fail when two groups swap places.
QStringList titlesOf(const QList<TemplateTagGroup>& groups) {
  QStringList titles;
  for (const TemplateTagGroup& g : groups) titles << g.title;
  return titles;
}

// The reference document's tables as rows of cell texts, under each heading.
QMap<QString, QList<QStringList>> referenceTables(const QByteArray& docx) {
  pugi::xml_document doc;
  // The text goes back to UTF-8 because load_buffer takes a length in bytes, and accented titles
  // take more bytes than characters.
  const QByteArray xml = docx_test::part(docx, "word/document.xml").toUtf8();
  EXPECT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size())));
  QMap<QString, QList<QStringList>> tables;
  QString heading;
  // Walks the body in document order and remembers the last Heading1, so a table is filed under
  // the heading above it. Two headings with the same text would pool their rows under one key.
  for (pugi::xml_node node : doc.child("w:document").child("w:body").children()) {
    if (QString(node.name()) == "w:p" &&
        QString(node.child("w:pPr").child("w:pStyle").attribute("w:val").value()) == "Heading1")
      heading = QString::fromUtf8(node.child("w:r").child("w:t").text().get());
    if (QString(node.name()) != "w:tbl") continue;
    for (pugi::xml_node row : node.children("w:tr")) {
      QStringList cells;
      // Reads just the first text of the first run in a cell; a cell split over several runs would
      // come back shortened.
      for (pugi::xml_node cell : row.children("w:tc"))
        cells << QString::fromUtf8(cell.child("w:p").child("w:r").child("w:t").text().get());
      // The key is created by the first row, so a heading without a table is absent from the map
      // and contains() tests for both.
      tables[heading] << cells;
    }
  }
  return tables;
}

}  // namespace

TEST(TemplateTags, EachTypeHasTheCommonGroupsThenItsOwn) {
  // These five come first for each type tested here, which is what the mid(5) calls below rely on
  // to skip to the type's own groups.
  const QStringList common{"Général", "Mission", "Client", "Bien", "Diagnostiqueur"};
  const QStringList gaz = common + QStringList{"Gaz", "Gaz — boucle des anomalies", "Gaz — boucle des appareils",
                                               "Gaz — boucle points par domaine (1 à 5)"};
  EXPECT_EQ(titlesOf(tagGroupsFor(TemplateType::gaz)), gaz);
  EXPECT_EQ(titlesOf(tagGroupsFor(TemplateType::electriciteNorme)),
            titlesOf(tagGroupsFor(TemplateType::electriciteArrete)));
  // Five common groups plus two of its own.
  EXPECT_EQ(tagGroupsFor(TemplateType::electriciteArrete).size(), 7);
  EXPECT_EQ(titlesOf(tagGroupsFor(TemplateType::termites)).mid(5),
            (QStringList{"Termites (NF P 03-201)", "Termites — boucle des constats", "Termites — annexe photos"}));

  // Totals the tags outside the common groups over all types. The expected sum comes to 199, of
  // which electricity gives 2 * (11 + 7) = 36, so adding or removing a type's own tag means
  // adjusting it.
  int tags = 0;
  QStringList loops;
  for (TemplateType type : kTemplateTypes)
    for (const TemplateTagGroup& g : tagGroupsFor(type).mid(5)) {
      tags += int(g.tags.size());
      if (g.isLoop()) loops << g.loop;
    }
  // Electricity's two groups count twice.
  // Asbestos, lead and surfaces list the rooms not visited in a loop of their own.
  // The lead report names its XRF analyser (8), its occupants (2) and the building's degradation (1).
  // Gas says whether its installation is supplied, as recorded (1).
  // The DPE prints its emissions and its costs as whole sentences too (2).
  // Each asbestos zone states its result (1).
  EXPECT_EQ(tags, 16 + 7 + 8 + 4 + 2 * (11 + 7) + 14 + 9 + 4 + 2 + 9 + 8 + 2 + 9 + 9 + 3 + 10 + 5 + 3 + 3 + 18 + 3 + 2 +
                      8 + 2 + 1 + 1 + 2 + 1);
  EXPECT_TRUE(loops.contains("amiante.pieces_non_visitees"));
  EXPECT_TRUE(loops.contains("crep.locaux_non_visites"));
  EXPECT_TRUE(loops.contains("pieces.non_visitees"));
  EXPECT_TRUE(loops.contains("termites.photos_annexe"));
  EXPECT_TRUE(loops.contains("pieces"));
  // The annex is a loop over photos, and its tag is relative to the current photo: key() drops the
  // braces, turning {{image}} into image.
  const TemplateTagGroup annex = tagGroupsFor(TemplateType::termites).last();
  EXPECT_EQ(annex.tags.first().tag, "{{image}}");
  EXPECT_EQ(annex.tags.first().key(), "image");
}

TEST(TemplateTags, VariablesPageEscapesAndLinksTheOnlineEditor) {
  TempDocuments docs;
  // Set before the page is built, because the editor link is derived from this address. Its /base
  // path must survive: /espace/docx_editor.php is appended to it and does not replace it.
  docs.preferences->setString("vendor_base_url", "https://espace.example.test/base");
  const QString page = buildVariablesHtml(TemplateType::gaz);
  EXPECT_TRUE(page.startsWith("<!DOCTYPE html>\n<html lang=\"fr\">"));
  EXPECT_TRUE(page.contains("<title>Variables — Gaz (NF P 45-500)</title>"));
  // The shown code and data-v hold the same tag, so what is copied is what is read. The apostrophe
  // in the description stays unescaped.
  EXPECT_TRUE(page.contains(
      "<div class=\"row\"><code>{{mission.donneur_ordre}}</code><span class=\"d\">Donneur d'ordre</span>"
      "<button class=\"copy\" data-v=\"{{mission.donneur_ordre}}\">Copier</button></div>\n"));
  // A loop's section starts with rows for its opening and closing markers, which are not tags of
  // the group.
  EXPECT_TRUE(page.contains("<section><h2>Gaz — boucle des appareils — à placer entre {#gaz.appareils} … "
                            "{/gaz.appareils}</h2>\n<div class=\"row loop\"><code>{#gaz.appareils}</code>"
                            "<span class=\"d\">Début de boucle (répète le bloc par élément)</span>"));
  EXPECT_TRUE(page.contains("<code>{/gaz.appareils}</code><span class=\"d\">Fin de boucle</span>"));
  EXPECT_TRUE(page.contains("<a class=\"editor\" href=\"https://espace.example.test/base/espace/"
                            "docx_editor.php?diag=gaz\" target=\"_blank\" rel=\"noopener\">"));
  EXPECT_TRUE(page.contains("Copié ✓"));
  // Five common groups and the four of gas, one section each.
  EXPECT_EQ(page.count("<section>"), 9);
  EXPECT_TRUE(buildVariablesHtml(TemplateType::plomb).contains("<h1>Variables — Plomb / CREP (NF X 46-030)</h1>"));
}

TEST(TemplateTags, AQuoteIsEscapedInThePageAndKeptInTheWordDocument) {
  // One hand-made group feeds both outputs. Its title and description carry the characters that
  // need escaping, and the last field makes it a loop.
  const QList<TemplateTagGroup> groups{{"Essai & <test>", {{"{{k}}", "Dit \"oui\" & <non>"}}, "boucle"}};
  // The empty third argument is the editor address, so the link is left out.
  const QString page = variablesHtml("Label \"1\"", groups, {});
  EXPECT_TRUE(page.contains("<h1>Variables — Label &quot;1&quot;</h1>"));
  EXPECT_TRUE(page.contains("<span class=\"d\">Dit &quot;oui&quot; &amp; &lt;non&gt;</span>"));
  EXPECT_TRUE(page.contains("<h2>Essai &amp; &lt;test&gt; — à placer entre {#boucle} … {/boucle}</h2>"));
  EXPECT_FALSE(page.contains("class=\"editor\"")) << "no editor address, no link";

  // The label paired with the groups ends up in the third column of the rows.
  const QByteArray docx = variablesReferenceDocx({{"Label \"1\"", groups}});
  EXPECT_TRUE(docx_test::malformedParts(docx).isEmpty());
  const auto tables = referenceTables(docx);
  ASSERT_TRUE(tables.contains("Essai & <test>"));
  // Row 0 is the header. The loop markers are added to the description, since this table has no
  // separate rows for them.
  EXPECT_EQ(tables["Essai & <test>"].at(1),
            (QStringList{"{{k}}", "Dit \"oui\" & <non> (dans {#boucle}…{/boucle})", "Label \"1\""}));
  // Checked on the raw XML because parsing decodes entities: the table comparison above would pass
  // even if the quotes had been written as entities.
  EXPECT_TRUE(docx_test::part(docx, "word/document.xml").contains("Dit \"oui\" &amp; &lt;non&gt;"));
}

TEST(TemplateTags, ReferenceDocumentMergesEveryTemplate) {
  const QByteArray docx = buildVariablesReferenceDocx();
  EXPECT_TRUE(docx_test::malformedParts(docx).isEmpty()) << docx_test::malformedParts(docx).join("; ").toStdString();
  // The list is compared in order, so an added part or a changed sequence in the package fails as
  // well.
  QStringList names;
  for (const auto& [name, bytes] : docx_test::members(docx)) names << name;
  EXPECT_EQ(names, (QStringList{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));

  const auto tables = referenceTables(docx);
  QStringList all;
  // Labels follow kTemplateTypes, the order in which the last column must join them.
  for (TemplateType type : kTemplateTypes) all << templateInfo(type).label;
  for (const QString& common : {"Général", "Mission", "Client", "Bien", "Diagnostiqueur"}) {
    ASSERT_TRUE(tables.contains(common)) << common.toStdString();
    EXPECT_EQ(tables[common].first(), (QStringList{"Variable", "Description", "Modèles"}));
    // A common tag gets a single row naming all the templates, not one row per template.
    for (const QStringList& row : tables[common].mid(1)) EXPECT_EQ(row.at(2), all.join(", "));
  }
  // The header and fifteen tags; without merging, the same tags would come back for each type.
  EXPECT_EQ(tables["Diagnostiqueur"].size(), 1 + 15);
  // Both electricity types share this group, so its row names the two of them.
  EXPECT_EQ(tables["Électricité"].at(1),
            (QStringList{"{{elec.date_visite}}", "Date de visite",
                         "Électricité (NF C 16-600), Électricité (Arrêté 28/09/2017)"}));
  // Index 2 is the second tag, after the header. {{titre}} means something only inside its loop,
  // hence the markers in the description.
  EXPECT_EQ(tables["Gaz — boucle des anomalies"].at(2),
            (QStringList{"{{titre}}", "Libellé (dans {#gaz.anomalies}…{/gaz.anomalies})", "Gaz (NF P 45-500)"}));
  // Counts distinct group titles over all types; a title shared by several types counts once.
  EXPECT_EQ(tables.size(), 28);

  const QString xml = docx_test::part(docx, "word/document.xml");
  EXPECT_TRUE(xml.contains("<w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t xml:space=\"preserve\">"
                           "Variables des modèles de rapport</w:t>"));
  // An A4 portrait page in twentieths of a point: 11906 / 20 is about 595 points, or 210 mm.
  EXPECT_TRUE(xml.contains("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"));
  EXPECT_TRUE(xml.contains("<w:tblW w:w=\"0\" w:type=\"auto\"/>"));
}

TEST(TemplateTags, VariablesPageIsWrittenUnderTheSpaceCodeAndOpened) {
  TempDocuments docs;
  auto opener = std::make_shared<RecordingAppOpener>();
  // Installed before the call so that the path is recorded by the fake and no real application
  // starts.
  Platform::setDefaultAppOpener(opener);
  const QString folder = docs.path("Modeles");
  EXPECT_TRUE(openVariablesPage(TemplateType::amiante, folder));
  // The list is asserted first because the next step takes its first element. The file name
  // carries the type's own key, here amiante_dta.
  ASSERT_EQ(opener->opened, QStringList{folder + "/variables_amiante_dta.html"});
  QFile page(opener->opened.first());
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(page.readAll()), buildVariablesHtml(TemplateType::amiante));

  // When nothing can open the page, the call returns false but the file has already been written;
  // the caller can then fall back on another display.
  opener->startable = false;
  EXPECT_FALSE(openVariablesPage(TemplateType::gaz, folder));
  EXPECT_TRUE(QFile::exists(folder + "/variables_gaz.html"));
}

TEST(DefaultWordTemplates, BundledFilesAreWhatTheGeneratorWrites) {
  for (TemplateType type : kTemplateTypes) {
    // Members are compared by name and content, not the archives byte for byte, so differences in
    // zip packing do not matter. A change in the generator fails here until the bundled files are
    // regenerated.
    const QByteArray bundled = AssetBundle::bytes(TemplateStorage::assetFor(type));
    const QByteArray generated = buildDefaultWordTemplate(type);
    EXPECT_EQ(docx_test::members(bundled), docx_test::members(generated))
        << "regenerate assets/templates_word with tarvelinko-word-templates: "
        << templateInfo(type).fileBase.toStdString();
  }
}
