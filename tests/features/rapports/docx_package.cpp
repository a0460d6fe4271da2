#include "docx_package.h"

#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>
#include <zip.h>

#include <gtest/gtest.h>

#include "shared/zip_reader.h"
#include "shared/zip_writer.h"

namespace docx_test {

QString documentXml(const QString& body) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<w:document xmlns:w=\"%1\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<w:body>%2<w:sectPr/></w:body></w:document>")
      .arg(QString::fromLatin1(kWordNs), body);
}

QByteArray build(const Template& t) {
  const bool withHeader = !t.header.isEmpty();
  QString types = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>");
  if (withHeader)
    types += "<Override PartName=\"/word/header1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>";
  types += "</Types>";
  QString rels = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
      "Target=\"settings.xml\"/>");
  if (withHeader)
    rels += "<Relationship Id=\"rId3\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" "
            "Target=\"header1.xml\"/>";
  rels += "</Relationships>";
  const QString w = QString::fromLatin1(kWordNs);
  QString document = documentXml(t.body);
  if (withHeader)
    document.replace("<w:sectPr/>", "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId3\"/></w:sectPr>");

  ZipWriter zip;
  zip.addBytes("[Content_Types].xml", types.toUtf8());
  zip.addBytes("_rels/.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"word/document.xml\"/></Relationships>");
  zip.addBytes("word/document.xml", document.toUtf8());
  zip.addBytes("word/_rels/document.xml.rels", rels.toUtf8());
  zip.addBytes("word/styles.xml", ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles xmlns:w=\"" +
                                   w + "\"><w:docDefaults/></w:styles>")
                                      .toUtf8());
  zip.addBytes("word/settings.xml", ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:settings "
                                     "xmlns:w=\"" + w + "\"><w:zoom w:percent=\"100\"/></w:settings>")
                                        .toUtf8());
  if (withHeader)
    zip.addBytes("word/header1.xml", ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:hdr xmlns:w=\"" +
                                      w + "\">" + t.header + "</w:hdr>")
                                         .toUtf8());
  zip.addBytes("docProps/core.xml", "<?xml version=\"1.0\"?><cp:coreProperties "
                                    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                                    "core-properties\"/>");
  QByteArray bytes = zip.commitToBytes();
  if (!t.directory) return bytes;

  // ZipWriter writes files only: the directory entry is added with libzip itself.
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.path() + "/t.docx");
  QFile file(dir.path() + "/t.docx");
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  int error = 0;
  zip_t* archive = zip_open(path.constData(), 0, &error);
  EXPECT_NE(archive, nullptr);
  EXPECT_GE(zip_dir_add(archive, "word/", ZIP_FL_ENC_UTF_8), 0);
  EXPECT_EQ(zip_close(archive), 0);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

QList<std::pair<QString, QByteArray>> members(const QByteArray& docx) {
  ZipReader zip(docx, 1LL << 30);
  QList<std::pair<QString, QByteArray>> out;
  const auto entries = zip.entries();
  for (int i = 0; i < entries.size(); ++i) out.append({entries[i].name, entries[i].directory ? QByteArray() : zip.readAt(i)});
  return out;
}

QString part(const QByteArray& docx, const QString& name) {
  ZipReader zip(docx, 1LL << 30);
  return zip.contains(name) ? QString::fromUtf8(zip.read(name)) : QString();
}

QString body(const QByteArray& docx) {
  const QString doc = part(docx, "word/document.xml");
  const qsizetype from = doc.indexOf("<w:body>") + 8;
  return doc.mid(from, doc.indexOf("<w:sectPr") - from);
}

QString runs(const QStringList& texts) {
  QString p = "<w:p>";
  int n = 0;
  for (const QString& t : texts)
    p += QStringLiteral("<w:r><w:rPr><w:sz w:val=\"%1\"/></w:rPr><w:t>%2</w:t></w:r>").arg(20 + 2 * n++).arg(t);
  return p + "</w:p>";
}

QString paragraph(const QString& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

QString row(const QStringList& cells) {
  QString r = "<w:tr>";
  for (const QString& c : cells) r += "<w:tc>" + paragraph(c) + "</w:tc>";
  return r + "</w:tr>";
}

QString table(const QStringList& rows) { return "<w:tbl>" + rows.join(QString()) + "</w:tbl>"; }

QStringList malformedParts(const QByteArray& docx) {
  QStringList bad;
  for (const auto& [name, bytes] : members(docx)) {
    if (!name.endsWith(".xml") && !name.endsWith(".rels")) continue;
    pugi::xml_document doc;
    const auto result = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    if (!result) bad << name + ": " + result.description();
  }
  return bad;
}

}  // namespace docx_test
