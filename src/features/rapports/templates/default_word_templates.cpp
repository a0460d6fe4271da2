#include "features/rapports/templates/default_word_templates.h"

#include <QStringList>

#include "features/rapports/templates/template_tags.h"
#include "shared/zip_writer.h"

namespace {

const char* const kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const char* const kNamespaces =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

QString escaped(QString text) { return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;"); }

QString run(const QString& text, bool bold = false) {
  return QString("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t xml:space=\"preserve\">" + escaped(text) +
         "</w:t></w:r>";
}

QString paragraph(const QString& runs, const QString& style = {}) {
  const QString properties = style.isEmpty() ? QString() : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
  return "<w:p>" + properties + runs + "</w:p>";
}

QString cell(const QString& runs, int widthPct) {
  return QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"pct\"/></w:tcPr>").arg(widthPct) +
         paragraph(runs, "TableText") + "</w:tc>";
}

// The loop as a table: a header of descriptions, then the row repeated per item.
QString loopTable(const TemplateTagGroup& group) {
  const int columns = int(group.tags.size());
  const int width = 5000 / columns;
  QString header = "<w:tr><w:trPr><w:tblHeader/></w:trPr>";
  QString item = "<w:tr>";
  for (int i = 0; i < columns; ++i) {
    const TemplateTag& tag = group.tags.at(i);
    header += cell(run(tag.description, true), width);
    QString text = tag.tag;
    if (i == 0) text.prepend(group.openMark());
    if (i == columns - 1) text.append(group.closeMark());
    item += cell(run(text), width);
  }
  header += "</w:tr>";
  item += "</w:tr>";
  QString borders;
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    borders += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A6B4C8\"/>").arg(side);
  return "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>" + borders +
         "</w:tblBorders><w:tblCellMar><w:left w:w=\"80\" w:type=\"dxa\"/><w:right w:w=\"80\" w:type=\"dxa\"/>"
         "</w:tblCellMar></w:tblPr>" +
         header + item + "</w:tbl>";
}

QString documentXml(TemplateType type) {
  QString body = paragraph(run("Rapport — " + templateInfo(type).label), "Title");
  body += paragraph(run("Rapport n° ") + run("{{numero_rapport}}") + run(", établi le ") + run("{{date_generation}}") +
                    run(" à ") + run("{{heure_generation}}"));
  for (const TemplateTagGroup& group : tagGroupsFor(type)) {
    body += paragraph(run(group.title), "Heading1");
    if (group.isLoop()) {
      body += loopTable(group) + paragraph({});
      continue;
    }
    for (const TemplateTag& tag : group.tags) body += paragraph(run(tag.description + " : ", true) + run(tag.tag));
  }
  return QString(kDeclaration) + "<w:document " + kNamespaces + "><w:body>" + body +
         "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/>"
         "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
         "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" "
         "w:footer=\"567\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

QString headerXml(TemplateType type) {
  return QString(kDeclaration) + "<w:hdr " + kNamespaces + ">" +
         "<w:p><w:pPr><w:pStyle w:val=\"Header\"/><w:jc w:val=\"right\"/></w:pPr>" +
         run(templateInfo(type).label + " — rapport n° ") + run("{{numero_rapport}}") + "</w:p></w:hdr>";
}

const char* const kStyles = R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/>)"
    R"(<w:sz w:val="20"/><w:lang w:val="fr-FR"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="60"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:spacing w:after="120"/></w:pPr><w:rPr><w:b/><w:color w:val="1E4D8C"/><w:sz w:val="36"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:keepNext/><w:spacing w:before="240" w:after="80"/><w:outlineLvl w:val="0"/></w:pPr>)"
    R"(<w:rPr><w:b/><w:color w:val="1E4D8C"/><w:sz w:val="24"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="TableText"><w:name w:val="Table Text"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:spacing w:after="0"/></w:pPr><w:rPr><w:sz w:val="16"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Header"><w:name w:val="header"/><w:basedOn w:val="Normal"/>)"
    R"(<w:rPr><w:color w:val="5A6B7B"/><w:sz w:val="16"/></w:rPr></w:style>)"
    R"(</w:styles>)";

}  // namespace

QByteArray buildDefaultWordTemplate(TemplateType type) {
  const QByteArray declaration(kDeclaration);
  ZipWriter zip;
  zip.addBytes("[Content_Types].xml",
               declaration +
                   R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                   R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                   R"(<Default Extension="xml" ContentType="application/xml"/>)"
                   R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                   R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
                   R"(<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>)"
                   R"(</Types>)");
  zip.addBytes("_rels/.rels",
               declaration +
                   R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
                   R"(</Relationships>)");
  zip.addBytes("word/document.xml", documentXml(type).toUtf8());
  zip.addBytes("word/_rels/document.xml.rels",
               declaration +
                   R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
                   R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>)"
                   R"(</Relationships>)");
  zip.addBytes("word/styles.xml", declaration + kStyles);
  zip.addBytes("word/header1.xml", headerXml(type).toUtf8());
  return zip.commitToBytes();
}
