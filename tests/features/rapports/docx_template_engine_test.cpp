#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

#include "docx_package.h"
#include "features/rapports/docx_template_engine.h"
#include "shared/zip_writer.h"
#include "support/unreadable_pictures.h"

using namespace docx_test;

namespace {

QByteArray fill(const Template& t, const Json& context) {
  const QByteArray out = processDocxTemplate(build(t), context);
  EXPECT_EQ(malformedParts(out), QStringList());
  return out;
}

QString filledBody(const QString& templateBody, const Json& context) { return body(fill({templateBody}, context)); }

QString imageFile(const QString& dir, const QString& name, int w, int h, const char* format) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString path = dir + "/" + name;
  EXPECT_TRUE(image.save(path, format));
  return path;
}

Json itemsOf(std::initializer_list<const char*> names) {
  Json items = Json::array();
  for (const char* n : names) items.push_back({{"code", n}, {"titre", std::string("Titre ") + n}});
  return items;
}

std::string refusal(const QByteArray& docx, const Json& context = Json::object()) {
  try {
    processDocxTemplate(docx, context);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "accepted";
}

}  // namespace

TEST(DocxTemplateEngine, TagSplitOverThreeRunsIsRejoinedInTheFirstRunWithItsFormatting) {
  const QString p = runs({"Réf : {{missi", "on.refer", "ence}} fin"});
  const QString out = filledBody(p, {{"mission.reference", "2026-0042"}});
  EXPECT_EQ(out, "<w:p><w:r><w:rPr><w:sz w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">Réf : 2026-0042 fin"
                 "</w:t></w:r></w:p>");
}

TEST(DocxTemplateEngine, TwoTagsMeetingInOneRunEndInOneMergedRun) {
  const QString out = filledBody(runs({"{{a", "}}-{{", "b}}"}), {{"a", "A"}, {"b", "B"}});
  EXPECT_EQ(out, "<w:p><w:r><w:rPr><w:sz w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">A-B</w:t></w:r></w:p>");
}

TEST(DocxTemplateEngine, ValuesAreTrimmedKeysTextFormsAndEscaped) {
  const Json context{{"mission.reference", "R&D <1> \"q\" 'x'"}, {"n", 12}, {"r", 85.0}, {"nul", nullptr},
                     {"_cache", "secret"}};
  const QString out = filledBody(
      paragraph("{{ mission.reference }}|{{n}}|{{r}}|{{nul}}|{{absent}}|{{_cache}}|{{ __IMG_0__ }}"), context);
  EXPECT_EQ(out, paragraph("R&amp;D &lt;1&gt; &quot;q&quot; &apos;x&apos;|12|85.0|||{{_cache}}|{{ __IMG_0__ }}"));
}

TEST(DocxTemplateEngine, RowHoldingBothMarksIsRepeatedPerItemOrRemoved) {
  const QString tpl = table({row({"En-tête"}), row({"{#gaz.anomalies}{{code}}", "{{titre}}|{{mission.reference}}{/gaz.anomalies}"}),
                             row({"Pied"})});
  const Json three{{"mission.reference", "R1"}, {"_loops", {{"gaz.anomalies", itemsOf({"C.1", "C.2", "C.3"})}}}};
  EXPECT_EQ(filledBody(tpl, three),
            table({row({"En-tête"}), row({"C.1", "Titre C.1|"}) + "\n" + row({"C.2", "Titre C.2|"}) + "\n" +
                                         row({"C.3", "Titre C.3|"}),
                   row({"Pied"})}));
  const Json none{{"_loops", {{"gaz.anomalies", Json::array()}}}};
  EXPECT_EQ(filledBody(tpl, none), table({row({"En-tête"}), row({"Pied"})}));
  // A loop value that is no list counts as an empty list.
  EXPECT_EQ(filledBody(tpl, {{"_loops", {{"gaz.anomalies", "x"}}}}), table({row({"En-tête"}), row({"Pied"})}));
}

TEST(DocxTemplateEngine, MarkerRowsAndMarkerParagraphsFrameTheRepeatedBlocks) {
  const Json two{{"_loops", {{"l", itemsOf({"A", "B"})}}}};
  const Json none{{"_loops", {{"l", Json::array()}}}};

  const QString rows = table({row({"{#l}"}), row({"{{code}}"}), row({"{{titre}}"}), row({"{/l}"})});
  EXPECT_EQ(filledBody(rows, two), table({row({"A"}) + row({"Titre A"}) + "\n" + row({"B"}) + row({"Titre B"})}));
  EXPECT_EQ(filledBody(rows, none), "<w:tbl></w:tbl>");

  const QString paragraphs =
      paragraph("Avant") + paragraph("{#l}") + paragraph("{{code}} : {{titre}}") + paragraph("{/l}") + paragraph("Après");
  EXPECT_EQ(filledBody(paragraphs, two),
            paragraph("Avant") + paragraph("A : Titre A") + "\n" + paragraph("B : Titre B") + paragraph("Après"));
  EXPECT_EQ(filledBody(paragraphs, none), paragraph("Avant") + paragraph("Après"));
}

TEST(DocxTemplateEngine, BothMarksInOneParagraphAreDeletedWithoutRepetition) {
  const Json context{{"code", "haut"}, {"_loops", {{"l", itemsOf({"A", "B"})}}}};
  EXPECT_EQ(filledBody(paragraph("{#l}[{{code}}]{/l}"), context), paragraph("[haut]"));
  // Without any loop map the marks still go.
  EXPECT_EQ(filledBody(paragraph("{#l}x{/l}"), Json::object()), paragraph("x"));
}

TEST(DocxTemplateEngine, LoopOfAFiftyThousandCharacterParagraph) {
  const QString filler(50000, u'a');
  const QString tpl = runs({filler + "{{mission.", "reference}}"}) + paragraph("{#l}") + paragraph(filler + "{{code}}") +
                      paragraph("{/l}");
  const QString out = filledBody(tpl, {{"mission.reference", "R"}, {"_loops", {{"l", itemsOf({"A"})}}}});
  EXPECT_TRUE(out.contains(filler + "R</w:t>"));
  EXPECT_TRUE(out.endsWith(paragraph(filler + "A")));
}

TEST(DocxTemplateEngine, FirstImagePlaceholderBecomesAnInlineDrawingWithItsPackageEntries) {
  QTemporaryDir dir;
  const QString big = imageFile(dir.path(), "plan.png", 1600, 1200, "PNG");
  const QString second = imageFile(dir.path(), "detail", 200, 100, "PNG");  // PNG by its signature
  const Json context{{"_images", {{{"path", big.toStdString()}}, second.toStdString()}}};
  const QByteArray out = fill({paragraph("Plan : {{__IMG_0__}} fin") + paragraph("{{__IMG_1__}}")}, context);

  const QString doc = body(out);
  EXPECT_TRUE(doc.startsWith("<w:p><w:r><w:t>Plan : </w:t></w:r><w:r><w:drawing><wp:inline distT=\"0\""));
  EXPECT_TRUE(doc.contains("<wp:extent cx=\"2520000\" cy=\"1890000\"/><wp:docPr id=\"1000\" name=\"Photo 1000\"/>"));
  EXPECT_TRUE(doc.contains("<a:blip r:embed=\"rId3\"/>"));
  EXPECT_TRUE(doc.contains("</w:drawing></w:r><w:r><w:t xml:space=\"preserve\"> fin</w:t></w:r></w:p>"));
  EXPECT_TRUE(doc.contains("<wp:extent cx=\"2520000\" cy=\"1260000\"/><wp:docPr id=\"1001\""));
  EXPECT_FALSE(doc.contains("__IMG_"));

  const QString rels = part(out, "word/_rels/document.xml.rels");
  EXPECT_TRUE(rels.endsWith(
      "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
      "Target=\"media/rimg1.png\"/><Relationship Id=\"rId4\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
      "Target=\"media/rimg2.png\"/></Relationships>"));
  const QString types = part(out, "[Content_Types].xml");
  EXPECT_EQ(types.count("Extension=\"png\""), 1);
  EXPECT_TRUE(types.endsWith("<Default Extension=\"png\" ContentType=\"image/png\"/></Types>"));

  QFile original(big);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const auto parts = members(out);
  EXPECT_EQ(parts.at(parts.size() - 2).first, "word/media/rimg1.png");
  EXPECT_EQ(parts.at(parts.size() - 2).second, original.readAll());
  EXPECT_EQ(parts.last().first, "word/media/rimg2.png");
}

TEST(DocxTemplateEngine, MissingFirstImageLeavesAGapAndTheHeaderPlaceholderStays) {
  QTemporaryDir dir;
  const QString photo = imageFile(dir.path(), "p.jpg", 300, 200, "JPG");
  const Json context{{"_images", {{{"path", (dir.path() + "/absente.png").toStdString()}}, {{"path", photo.toStdString()}}}}};
  const QByteArray out = fill({paragraph("[{{__IMG_0__}}]") + paragraph("{{__IMG_1__}}"), paragraph("{{__IMG_0__}}")},
                              context);
  const QString doc = body(out);
  EXPECT_TRUE(doc.startsWith(paragraph("[]")));
  // The template's rId1 to rId3 are taken: the picture gets rId4, and a JPEG's frame gives its size.
  EXPECT_TRUE(doc.contains("<a:blip r:embed=\"rId4\"/>"));
  EXPECT_TRUE(doc.contains("<wp:extent cx=\"2520000\" cy=\"1680000\"/><wp:docPr id=\"1001\""));
  EXPECT_TRUE(part(out, "word/_rels/document.xml.rels").contains("Id=\"rId4\"") &&
              part(out, "word/_rels/document.xml.rels").contains("Target=\"media/rimg2.jpeg\""));
  EXPECT_TRUE(part(out, "[Content_Types].xml").contains("<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"));
  EXPECT_EQ(members(out).last().first, "word/media/rimg2.jpeg");
  EXPECT_TRUE(part(out, "word/header1.xml").contains("<w:t>{{__IMG_0__}}</w:t>"));
}

// A photo file that is no picture, or one beyond the size limits, is said so in its place.
TEST(DocxTemplateEngine, AnUnreadablePhotoIsSaidSoInItsPlace) {
  QTemporaryDir dir;
  Json images = Json::array();
  QString tpl;
  int i = 0;
  for (const auto& [name, bytes] : unreadablePictures()) {
    QFile file(dir.path() + QString("/illisible_%1.jpg").arg(i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    images.push_back(Json{{"path", file.fileName().toStdString()}});
    tpl += paragraph(QString("[{{__IMG_%1__}}]").arg(i++));
  }
  const QString doc = body(fill({tpl}, Json{{"_images", images}}));
  EXPECT_EQ(doc.count(paragraph("[Photo illisible]")), i) << doc.toStdString();
  EXPECT_FALSE(doc.contains("w:drawing"));
}

TEST(DocxTemplateEngine, PictureSizesFromTheFileHeaders) {
  auto emuHeight = [](const QByteArray& bytes, const char* ext) {
    return DocxTemplateEngine::imageEmu(bytes, ext).second;
  };
  // A JPEG start-of-frame after an application segment: height 480, width 640.
  QByteArray jpeg = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000");
  jpeg += QByteArray::fromHex("FFC0001108" "01E0" "0280" "03012200021101031101");
  EXPECT_EQ(emuHeight(jpeg, "jpeg"), 1890000);
  // A Huffman table (C4) is no frame and is skipped.
  EXPECT_EQ(emuHeight(QByteArray::fromHex("FFD8FFC40004AAAA" "FFC0001108" "0064" "00C8" "0301"), "jpeg"), 1260000);
  EXPECT_EQ(emuHeight(QByteArray::fromHex("FFD8FFC0001108" "0000" "00C8" "030122"), "jpeg"), 1890000);  // height 0
  EXPECT_EQ(emuHeight(QByteArray::fromHex("FFD8FFE100000000000000000000"), "jpeg"), 1890000);        // length 0
  EXPECT_EQ(emuHeight("short", "png"), 1890000);
  // 128 × 1: 19 687.5 rounds half away from zero.
  QImage image(128, 1, QImage::Format_RGB32);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  EXPECT_EQ(emuHeight(buffer.data(), "png"), 19688);
  EXPECT_EQ(DocxTemplateEngine::imageExt("a.PNG", "x"), "png");
  EXPECT_EQ(DocxTemplateEngine::imageExt("a", buffer.data()), "png");
  EXPECT_EQ(DocxTemplateEngine::imageExt("a.png.jpg", buffer.data()), "png");
  EXPECT_EQ(DocxTemplateEngine::imageExt("a.gif", "GIF89a"), "jpeg");
}

TEST(DocxTemplateEngine, ExistingPngDeclarationIsNotRepeated) {
  QTemporaryDir dir;
  const QString photo = imageFile(dir.path(), "p.png", 10, 10, "PNG");
  QByteArray docx = build({paragraph("{{__IMG_0__}}")});
  // The same package whose content types already declare png (a logo, say).
  auto parts = members(docx);
  ZipWriter zip;
  for (auto& [name, bytes] : parts) {
    if (name == "[Content_Types].xml")
      bytes.replace("</Types>", "<Default Extension=\"PNG\" ContentType=\"image/png\"/></Types>");
    zip.addBytes(name, bytes);
  }
  const QByteArray out = processDocxTemplate(zip.commitToBytes(), {{"_images", {photo.toStdString()}}});
  EXPECT_EQ(part(out, "[Content_Types].xml").count("Extension=\"png\"", Qt::CaseInsensitive), 1);
  EXPECT_TRUE(part(out, "word/document.xml").contains("<a:blip r:embed="));
}

TEST(DocxTemplateEngine, TagFreeTemplateComesBackWithTheSamePartsLessDirectories) {
  const Template t{runs({"Rapport", " de ", "visite & <b>"}).replace("&", "&amp;").replace("<b>", "&lt;b&gt;"),
                   paragraph("En-tête"), true};
  const QByteArray in = build(t);
  auto expected = members(in);
  ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const auto& m) { return m.first == "word/"; }));
  expected.erase(std::remove_if(expected.begin(), expected.end(), [](const auto& m) { return m.first == "word/"; }),
                 expected.end());
  auto actual = members(processDocxTemplate(in, {{"_loops", Json::object()}}));
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
}

TEST(DocxTemplateEngine, TemplatesThatCannotBeFilledAreRefusedWithTheirCause) {
  EXPECT_EQ(refusal("PK\x03\x04 pas une archive"),
            "le modèle n'est pas un document Word lisible (archive ZIP illisible)");

  QByteArray latin1 = build({paragraph("X")});
  auto parts = members(latin1);
  ZipWriter broken;
  for (auto& [name, bytes] : parts)
    broken.addBytes(name, name == "word/document.xml" ? documentXml("<w:p><w:r><w:t>é</w:t></w:r></w:p>").toLatin1() : bytes);
  EXPECT_EQ(refusal(broken.commitToBytes()), "« word/document.xml » du modèle n'est pas un texte UTF-8 valide");

  EXPECT_EQ(refusal(build({paragraph("x")}), {{"_loops", {{"gaz.points", {Json::object(), "C.1"}}}}}),
            "l'élément 2 de la boucle « gaz.points » n'est pas un ensemble de valeurs");

  // Loop marks across a paragraph and a table row would cut the table open.
  const QString across = paragraph("{#l}") + table({row({"{{code}}{/l}"}), row({"fin"})});
  const std::string cause = refusal(build({across}), {{"_loops", {{"l", itemsOf({"A"})}}}});
  EXPECT_TRUE(cause.starts_with("le document rempli n'est plus un XML valide (« word/document.xml » : ")) << cause;

  ZipWriter many;
  for (int i = 0; i <= DocxTemplateEngine::kMaxEntries; ++i) many.addBytes(QString("f%1").arg(i), "x");
  EXPECT_EQ(refusal(many.commitToBytes()),
            "le modèle compte plus de 5000 éléments, ce qui est anormal pour un document Word");
}

TEST(DocxTemplateEngine, EncryptedEntryIsRefused) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.path() + "/c.docx");
  int error = 0;
  zip_t* archive = zip_open(path.constData(), ZIP_CREATE, &error);
  ASSERT_NE(archive, nullptr);
  static const char text[] = "<w:document/>";
  zip_source_t* source = zip_source_buffer(archive, text, sizeof text - 1, 0);
  const zip_int64_t index = zip_file_add(archive, "word/document.xml", source, 0);
  ASSERT_GE(index, 0);
  if (zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret") != 0) {
    zip_discard(archive);
    GTEST_SKIP() << "libzip without encryption";
  }
  ASSERT_EQ(zip_close(archive), 0);
  QFile file(dir.path() + "/c.docx");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(refusal(file.readAll()), "le modèle contient un élément chiffré (« word/document.xml »)");
}

TEST(DocxTemplateEngine, ATagLeftOpenStopsTheFillingAndNamesItselfAndItsParagraph) {
  // Without its "}}", the tag would reach the next one and take the table with it.
  const QString broken = paragraph("Titre") + paragraph("Client : {{client.nom") +
                         table({row({"{{bien.adresse}}"}), row({"ligne"})}) + paragraph("fin");
  EXPECT_EQ(refusal(build({broken}), {{"client.nom", "Martin"}}),
            "la balise « {{client.nom » du paragraphe 2 de « word/document.xml » n'est pas fermée par « }} » "
            "(paragraphe : « Client : {{client.nom ») ; corrigez le modèle");
  // Split over runs, it is found all the same; a closed tag beside it is no excuse.
  EXPECT_TRUE(refusal(build({runs({"{{a}} et {{cli", "ent.nom"}) + paragraph("x}}")}))
                  .starts_with("la balise « {{client.nom » du paragraphe 1"));
  // Braces that open no tag are text.
  EXPECT_EQ(filledBody(paragraph("{ ensemble } {{a}}"), {{"a", "A"}}), paragraph("{ ensemble } A"));
}

TEST(DocxTemplateEngine, TwentyThousandOneCharacterRunsAreJoinedTagByTag) {
  QStringList pieces;
  QString expected;
  for (int i = 0; i < 4000; ++i) {
    for (const char* c : {"{", "{", "k", "}", "}"}) pieces << QString::fromLatin1(c);
    expected += "v";
  }
  const QString out = filledBody(runs(pieces), {{"k", "v"}});
  EXPECT_EQ(out.count("<w:r>"), 4000) << "each tag's five runs merged into its first";
  QString text;
  for (const QString& t : out.split("</w:t>")) text += t.section('>', -1);
  EXPECT_EQ(text, expected);
}

TEST(DocxTemplateEngine, ATemplateInflatingFarBeyondWhatATemplateNeedsIsRefused) {
  const QString huge = paragraph(QString(65 * 1024 * 1024, u' ') + "{{a}}");
  const std::string cause = refusal(build({huge}), {{"a", "A"}});
  EXPECT_EQ(cause, "« word/document.xml » du modèle ne se décompresse pas, ou au-delà de 64 Mo, bien plus qu'un "
                   "modèle n'en demande");
}
