#include "features/rapports/docx_template_engine.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QStringConverter>

#include <pugixml.hpp>

#include <algorithm>
#include <stdexcept>

#include "platform/image_limits.h"
#include "shared/print_photo.h"
#include "shared/zip_reader.h"
#include "shared/zip_writer.h"

// The name and text parts of the package, in template order.
struct DocxTemplateEngine::TextParts {
  QList<std::pair<QString, QString>> list;

  QString* find(const QString& name) {
    for (auto& [n, text] : list)
      if (n == name) return &text;
    return nullptr;
  }
};

namespace docx_detail {

const QStringList& taggedParts() {
  static const QStringList names{"word/document.xml",  "word/header1.xml", "word/header2.xml", "word/header3.xml",
                                 "word/footer1.xml", "word/footer2.xml", "word/footer3.xml"};
  return names;
}

const QString kRelsPart = QStringLiteral("word/_rels/document.xml.rels");
const QString kTypesPart = QStringLiteral("[Content_Types].xml");
const QString kDocumentPart = QStringLiteral("word/document.xml");

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

void replaceFirst(QString& text, const QString& from, const QString& to) {
  const qsizetype at = text.indexOf(from);
  if (at >= 0) text.replace(at, from.size(), to);
}

QString decodeUtf8(const QString& name, const QByteArray& bytes) {
  // The byte order mark, when there is one, stays part of the text and is written back.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError())
    fail(QStringLiteral("« %1 » du modèle n'est pas un texte UTF-8 valide").arg(name));
  return text;
}

QByteArray encodeUtf8(const QString& text) {
  QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return encoder(text);
}

// The lower-cased extensions the content types already declare.
QSet<QString> declaredExtensions(const QString& types) {
  static const QRegularExpression defaultRe(R"re(<Default\b[^>]*\bExtension="([^"]*)")re");
  QSet<QString> out;
  for (auto it = defaultRe.globalMatch(types); it.hasNext();) out.insert(it.next().captured(1).toLower());
  return out;
}

// The text with every match replaced by what replacement gives for it; the
// replacements are not scanned again.
template <class Replacement>
QString replaceEach(const QString& text, const QRegularExpression& re, Replacement replacement) {
  QString out;
  qsizetype last = 0;
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += replacement(m);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace docx_detail


QByteArray processDocxTemplate(const QByteArray& templateBytes, const Json& context) {
  return DocxTemplateEngine::process(templateBytes, context);
}

QByteArray DocxTemplateEngine::process(const QByteArray& templateBytes, const Json& context) {
  std::optional<ZipReader> zip;
  try {
    zip.emplace(templateBytes, kMaxUnpackedBytes);
  } catch (const std::exception&) {
    docx_detail::fail(QStringLiteral("le modèle n'est pas un document Word lisible (archive ZIP illisible)"));
  }
  const QList<ZipReader::Entry> entries = zip->entries();
  if (entries.size() > kMaxEntries)
    docx_detail::fail(QStringLiteral("le modèle compte plus de %1 éléments, ce qui est anormal pour un document Word")
             .arg(kMaxEntries));
  const Json* loops = nullptr;
  if (context.is_object()) {
    auto it = context.find("_loops");
    if (it != context.end() && it->is_object()) loops = &*it;
  }
  if (loops) checkLoopItems(*loops);

  TextParts texts;
  QList<std::pair<QString, QByteArray>> bytes;
  QSet<QString> changed;
  for (int i = 0; i < entries.size(); ++i) {
    const ZipReader::Entry& entry = entries[i];
    if (entry.directory) continue;
    if (entry.encrypted) docx_detail::fail(QStringLiteral("le modèle contient un élément chiffré (« %1 »)").arg(entry.name));
    QByteArray content;
    try {
      content = zip->readAt(i);
    } catch (const std::exception&) {
      docx_detail::fail(QStringLiteral("« %1 » du modèle ne se décompresse pas, ou au-delà de %2 Mo, bien plus qu'un "
                                       "modèle n'en demande")
                            .arg(entry.name)
                            .arg(kMaxUnpackedBytes / (1024 * 1024)));
    }
    if (docx_detail::taggedParts().contains(entry.name)) {
      const QString original = docx_detail::decodeUtf8(entry.name, content);
      QString text = normalizeTags(original);
      // A tag left open would otherwise reach the next "}}" and take what lies between.
      checkOpenTags(entry.name, text);
      if (loops) text = processLoops(text, *loops);
      text = cleanLoopDelimiters(text);
      text = replaceSimpleTags(text, context);
      if (text != original) changed.insert(entry.name);
      texts.list.append({entry.name, text});
    } else if (entry.name == docx_detail::kRelsPart || entry.name == docx_detail::kTypesPart) {
      texts.list.append({entry.name, docx_detail::decodeUtf8(entry.name, content)});
    } else {
      bytes.append({entry.name, content});
    }
  }

  QList<std::pair<QString, QByteArray>> media;
  QList<QString> before;
  for (const auto& [name, text] : texts.list) before.append(text);
  embedImages(texts, media, context);
  for (qsizetype i = 0; i < texts.list.size(); ++i)
    if (texts.list[i].second != before[i]) changed.insert(texts.list[i].first);

  ZipWriter out;
  for (const auto& [name, text] : texts.list) {
    const QByteArray utf8 = docx_detail::encodeUtf8(text);
    if (changed.contains(name)) checkWellFormed(name, utf8);
    out.addBytes(name, utf8);
  }
  for (const auto& [name, content] : bytes) out.addBytes(name, content);
  // Pictures are compressed already.
  for (const auto& [name, content] : media) out.addBytes(name, content, ZipWriter::Compression::Store);
  return out.commitToBytes();
}

void DocxTemplateEngine::checkLoopItems(const Json& loops) {
  for (auto it = loops.begin(); it != loops.end(); ++it) {
    if (!it->is_array()) continue;
    int n = 0;
    for (const Json& item : *it) {
      ++n;
      if (!item.is_object())
        docx_detail::fail(QStringLiteral("l'élément %1 de la boucle « %2 » n'est pas un ensemble de valeurs")
                 .arg(n)
                 .arg(json::qstr(it.key())));
    }
  }
}

void DocxTemplateEngine::checkWellFormed(const QString& name, const QByteArray& utf8) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_minimal, pugi::encoding_utf8);
  if (!result)
    docx_detail::fail(QStringLiteral("le document rempli n'est plus un XML valide (« %1 » : %2, position %3) ; "
                        "vérifiez que les marques de boucle du modèle encadrent des lignes ou des paragraphes entiers")
             .arg(name, QString::fromUtf8(result.description()))
             .arg(result.offset));
}

// Word splits a tag over several runs (proofing marks, formatting changes):
// the runs a tag spans are merged into the first one.
QString DocxTemplateEngine::normalizeTags(const QString& xml) {
  if (!xml.contains(u'{')) return xml;
  static const QRegularExpression paragraphRe(R"(<w:p[\s>][\s\S]*?</w:p>)");
  return docx_detail::replaceEach(xml, paragraphRe, [](const QRegularExpressionMatch& m) {
    const QString paragraph = m.captured(0);
    return paragraph.contains(u'{') ? normalizeParagraph(paragraph) : paragraph;
  });
}

QString DocxTemplateEngine::normalizeParagraph(const QString& paragraph) {
  static const QRegularExpression runRe(R"(<w:r\b[^>]*>[\s\S]*?</w:r>)");
  static const QRegularExpression wtRe(R"(<w:t\b[^>]*>([\s\S]*?)</w:t>)");
  static const QRegularExpression anyTagRe(R"(\{\{[^}]+\}\}|\{#[^}]+\}|\{/[^}]+\})");
  // Each text run: where it lies in the paragraph and which part of the joined text it holds.
  struct Span {
    qsizetype at;
    qsizetype length;
    qsizetype start;
    qsizetype end;
    qsizetype textAt;   // its w:t within the run
    qsizetype textEnd;
  };
  QList<Span> spans;
  QString joined;
  for (auto it = runRe.globalMatch(paragraph); it.hasNext();) {
    const QRegularExpressionMatch r = it.next();
    const QRegularExpressionMatch t = wtRe.match(paragraph, r.capturedStart());
    if (!t.hasMatch() || t.capturedEnd() > r.capturedEnd()) continue;
    spans.append({r.capturedStart(), r.capturedLength(), joined.size(), joined.size() + t.capturedLength(1),
                  t.capturedStart() - r.capturedStart(), t.capturedEnd() - r.capturedStart()});
    joined += t.capturedView(1);
  }
  if (spans.isEmpty()) return paragraph;
  if (!joined.contains(u"{{") && !joined.contains(u"{#") && !joined.contains(u"{/")) return paragraph;

  // The runs each tag spans, as groups of consecutive runs; a tag reaching into a group
  // extends it. One pass over the tags and the runs, both in order.
  QList<std::pair<int, int>> groups;
  int first = 0;
  for (auto it = anyTagRe.globalMatch(joined); it.hasNext();) {
    const QRegularExpressionMatch tag = it.next();
    while (first < spans.size() && spans[first].end <= tag.capturedStart()) ++first;
    int last = first;
    while (last + 1 < spans.size() && spans[last + 1].start < tag.capturedEnd()) ++last;
    if (last == first) continue;
    if (!groups.isEmpty() && groups.last().second >= first)
      groups.last().second = std::max(groups.last().second, last);
    else
      groups.append({first, last});
  }
  if (groups.isEmpty()) return paragraph;

  // Each group's runs merged into its first one, which keeps its formatting.
  QString out;
  out.reserve(paragraph.size());
  qsizetype copied = 0;
  for (const auto& [from, to] : groups) {
    const Span& head = spans[from];
    out += QStringView(paragraph).mid(copied, head.at - copied);
    const QStringView run = QStringView(paragraph).mid(head.at, head.length);
    out += run.left(head.textAt);
    out += QStringLiteral("<w:t xml:space=\"preserve\">");
    out += QStringView(joined).mid(head.start, spans[to].end - head.start);
    out += QStringLiteral("</w:t>");
    out += run.mid(head.textEnd);
    copied = head.at + head.length;
    for (int k = from + 1; k <= to; ++k) {
      out += QStringView(paragraph).mid(copied, spans[k].at - copied);
      copied = spans[k].at + spans[k].length;
    }
  }
  out += QStringView(paragraph).mid(copied);
  return out;
}

void DocxTemplateEngine::checkOpenTags(const QString& name, const QString& xml) {
  static const QRegularExpression paragraphRe(R"(<w:p[\s>][\s\S]*?</w:p>)");
  static const QRegularExpression wtRe(R"(<w:t\b[^>]*>([\s\S]*?)</w:t>)");
  if (!xml.contains(u"{{")) return;
  int number = 0;
  for (auto it = paragraphRe.globalMatch(xml); it.hasNext();) {
    const QString paragraph = it.next().captured(0);
    ++number;
    if (!paragraph.contains(u'{')) continue;
    QString text;
    for (auto t = wtRe.globalMatch(paragraph); t.hasNext();) text += t.next().capturedView(1);
    for (qsizetype open = text.indexOf(u"{{"); open >= 0; open = text.indexOf(u"{{", open + 2)) {
      const qsizetype close = text.indexOf(u"}}", open + 2);
      const qsizetype next = text.indexOf(u"{{", open + 2);
      if (close >= 0 && (next < 0 || close < next)) continue;
      const QString tag = text.mid(open, 40).trimmed();
      docx_detail::fail(QStringLiteral("la balise « %1 » du paragraphe %2 de « %3 » n'est pas fermée par « }} » "
                                       "(paragraphe : « %4 ») ; corrigez le modèle")
                            .arg(tag)
                            .arg(number)
                            .arg(name, text.left(80)));
    }
  }
}

QString DocxTemplateEngine::processLoops(QString xml, const Json& loops) {
  static const QRegularExpression trRe(R"(<w:tr\b[\s\S]*?</w:tr>)");
  static const QRegularExpression wpRe(R"(<w:p\b[\s\S]*?</w:p>)");
  static const Json none = Json::array();
  for (auto it = loops.begin(); it != loops.end(); ++it) {
    const Json& items = it->is_array() ? *it : none;
    const QString name = json::qstr(it.key());
    const QString open = "{#" + name + "}";
    const QString close = "{/" + name + "}";

    // A row holding both marks is repeated by itself.
    QStringList rows;
    for (auto m = trRe.globalMatch(xml); m.hasNext();) rows.append(m.next().captured(0));
    for (const QString& row : rows) {
      if (!row.contains(u'{')) continue;
      const QString text = extractText(row);
      if (!text.contains(open) || !text.contains(close)) continue;
      const QString templateRow = removeTag(removeTag(row, open), close);
      docx_detail::replaceFirst(xml, row, items.empty() ? QString() : renderItems(templateRow, items));
    }
    xml = loopAcrossBlocks(xml, items, open, close, trRe);
    xml = loopAcrossBlocks(xml, items, open, close, wpRe);
  }
  return xml;
}

QString DocxTemplateEngine::loopAcrossBlocks(QString xml, const Json& items, const QString& open,
                                             const QString& close, const QRegularExpression& blockRe) {
  struct Block {
    qsizetype start;
    QString xml;
  };
  QList<Block> blocks;
  for (auto m = blockRe.globalMatch(xml); m.hasNext();) {
    const QRegularExpressionMatch b = m.next();
    blocks.append({b.capturedStart(), b.captured(0)});
  }
  auto holds = [](const Block& b, const QString& mark) {
    return b.xml.contains(u'{') && extractText(b.xml).contains(mark);
  };
  qsizetype start = -1;
  for (qsizetype i = 0; i < blocks.size() && start < 0; ++i)
    if (holds(blocks[i], open)) start = i;
  if (start < 0) return xml;
  qsizetype end = -1;
  for (qsizetype i = start; i < blocks.size() && end < 0; ++i)
    if (holds(blocks[i], close)) end = i;
  // Both marks in one block: no repetition, the marks are deleted afterwards.
  if (end < 0 || end == start) return xml;
  QString inner;
  for (qsizetype i = start + 1; i < end; ++i) inner += blocks[i].xml;
  const qsizetype regionEnd = blocks[end].start + blocks[end].xml.size();
  const QString region = xml.mid(blocks[start].start, regionEnd - blocks[start].start);
  docx_detail::replaceFirst(xml, region, items.empty() ? QString() : renderItems(inner, items));
  return xml;
}

QString DocxTemplateEngine::renderItems(const QString& templateXml, const Json& items) {
  QStringList copies;
  copies.reserve(qsizetype(items.size()));
  for (const Json& item : items) copies.append(renderLoopItem(templateXml, item));
  return copies.join(u'\n');
}

// Only the item is consulted inside a loop: top-level keys render empty there.
QString DocxTemplateEngine::renderLoopItem(const QString& templateXml, const Json& item) {
  if (!item.is_object()) docx_detail::fail(QStringLiteral("un élément de boucle n'est pas un ensemble de valeurs"));
  // Within one text run: a tag never reaches across the XML.
  static const QRegularExpression simpleTagRe(R"(\{\{([^}<]+)\}\})");
  return docx_detail::replaceEach(templateXml, simpleTagRe, [&item](const QRegularExpressionMatch& m) {
    auto value = item.find(m.captured(1).trimmed().toStdString());
    return value == item.end() ? QString() : escapeXml(valueText(*value));
  });
}

QString DocxTemplateEngine::removeTag(const QString& xml, const QString& mark) {
  static const QRegularExpression textNodeRe(R"((<w:t\b[^>]*>)([\s\S]*?)(</w:t>))");
  return docx_detail::replaceEach(xml, textNodeRe, [&mark](const QRegularExpressionMatch& m) {
    return m.captured(1) + m.captured(2).remove(mark) + m.captured(3);
  });
}

QString DocxTemplateEngine::extractText(const QString& xml) {
  static const QRegularExpression wtGlobalRe(R"(<w:t\b[^>]*>([\s\S]*?)</w:t>)");
  QString out;
  for (auto it = wtGlobalRe.globalMatch(xml); it.hasNext();) out += it.next().capturedView(1);
  return out;
}

QString DocxTemplateEngine::cleanLoopDelimiters(QString xml) {
  static const QRegularExpression openRe(R"(\{#[^}]+\})");
  static const QRegularExpression closeRe(R"(\{/[^}]+\})");
  if (!xml.contains(u'{')) return xml;
  xml.remove(openRe);
  xml.remove(closeRe);
  return xml;
}

QString DocxTemplateEngine::replaceSimpleTags(const QString& xml, const Json& context) {
  // Within one text run: a tag never reaches across the XML.
  static const QRegularExpression simpleTagRe(R"(\{\{([^}<]+)\}\})");
  if (!xml.contains(u"{{")) return xml;
  return docx_detail::replaceEach(xml, simpleTagRe, [&context](const QRegularExpressionMatch& m) {
    const QString key = m.captured(1).trimmed();
    if (key.startsWith(u'_')) return m.captured(0);  // image placeholders
    if (!context.is_object()) return QString();
    auto value = context.find(key.toStdString());
    return value == context.end() ? QString() : escapeXml(valueText(*value));
  });
}

QString DocxTemplateEngine::escapeXml(const QString& text) {
  QString out = text;
  out.replace(u'&', QStringLiteral("&amp;"));
  out.replace(u'<', QStringLiteral("&lt;"));
  out.replace(u'>', QStringLiteral("&gt;"));
  out.replace(u'"', QStringLiteral("&quot;"));
  out.replace(u'\'', QStringLiteral("&apos;"));
  return out;
}

QString DocxTemplateEngine::valueText(const Json& value) { return value.is_null() ? QString() : json::textForm(value); }

void DocxTemplateEngine::embedImages(TextParts& parts, QList<std::pair<QString, QByteArray>>& media,
                                     const Json& context) {
  if (!context.is_object()) return;
  auto images = context.find("_images");
  if (images == context.end() || !images->is_array() || images->empty()) return;
  QString* document = parts.find(docx_detail::kDocumentPart);
  QString* rels = parts.find(docx_detail::kRelsPart);
  QString* types = parts.find(docx_detail::kTypesPart);
  if (!document || !rels || !types) return;

  static const QRegularExpression relIdRe(R"re(Id="rId(\d+)")re");
  qint64 next = 1;
  for (auto it = relIdRe.globalMatch(*rels); it.hasNext();) {
    bool ok = false;
    const qint64 n = it.next().captured(1).toLongLong(&ok);
    if ((ok ? n : 0) >= next) next = (ok ? n : 0) + 1;
  }

  // A package may declare an extension only once: one the template already
  // declares (a logo in a header) is not declared again.
  QSet<QString> declared = docx_detail::declaredExtensions(*types);
  QString relLines;
  QString typeLines;
  for (int i = 0; i < int(images->size()); ++i) {
    const Json& entry = (*images)[size_t(i)];
    const QString path = entry.is_object() ? valueText(entry.value("path", Json())) : valueText(entry);
    const QString placeholder = QStringLiteral("{{__IMG_%1__}}").arg(i);
    // A picture the template has no place for (a signature in a template of one's own) stays out.
    if (!document->contains(placeholder)) continue;
    QByteArray content;
    bool read = false;
    if (path.startsWith(QLatin1String("data:"))) {
      // A picture stored in the profile itself (the signature).
      const qsizetype comma = path.indexOf(u',');
      if (comma > 0) content = QByteArray::fromBase64(path.mid(comma + 1).toLatin1());
      read = !content.isEmpty();
    } else if (!path.isEmpty() && QFileInfo(path).isFile()) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) {
        content = file.readAll();
        read = file.error() == QFileDevice::NoError;
      }
    }
    if (!read) {
      document->remove(placeholder);
      continue;
    }
    // A file that is no picture, or one beyond the size limits, is said so in its place.
    QBuffer buffer(&content);
    QImageReader reader(&buffer);
    if (!image_limits::fits(reader)) {
      document->replace(placeholder, image_limits::unreadableText());
      continue;
    }
    // At print size, as in the PDF reports; the original file stays as it is.
    const std::optional<print_photo::Photo> photo = print_photo::forReport(content);
    if (!photo) {
      document->replace(placeholder, image_limits::unreadableText());
      continue;
    }
    if (photo->jpeg) content = photo->bytes;
    const QString ext = photo->jpeg ? QStringLiteral("jpeg") : imageExt(path, content);
    const QString relId = QStringLiteral("rId%1").arg(next++);
    const QString mediaName = QStringLiteral("rimg%1.%2").arg(i + 1).arg(ext);
    media.append({"word/media/" + mediaName, content});
    relLines += QStringLiteral(
                    "<Relationship Id=\"%1\" "
                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                    "Target=\"media/%2\"/>")
                    .arg(relId, mediaName);
    if (!declared.contains(ext)) {
      declared.insert(ext);
      typeLines += QStringLiteral("<Default Extension=\"%1\" ContentType=\"%2\"/>")
                       .arg(ext, ext == QLatin1String("png") ? QStringLiteral("image/png")
                                                              : QStringLiteral("image/jpeg"));
    }
    const auto [cx, cy] = imageEmu(content, ext);
    document->replace(placeholder, drawingXml(relId, cx, cy, i));
  }
  if (!relLines.isEmpty()) {
    const qsizetype at = rels->indexOf(QLatin1String("</Relationships>"));
    if (at >= 0) rels->insert(at, relLines);
  }
  if (!typeLines.isEmpty()) {
    const qsizetype at = types->indexOf(QLatin1String("</Types>"));
    if (at >= 0) types->insert(at, typeLines);
  }
}

QString DocxTemplateEngine::imageExt(const QString& path, const QByteArray& bytes) {
  if (path.toLower().endsWith(QLatin1String(".png"))) return QStringLiteral("png");
  if (bytes.size() > 4 && quint8(bytes[0]) == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return QStringLiteral("png");
  return QStringLiteral("jpeg");
}

std::pair<qint64, qint64> DocxTemplateEngine::imageEmu(const QByteArray& bytes, const QString& ext) {
  const auto at = [&](qsizetype i) { return qint64(quint8(bytes[i])); };
  const auto be16 = [&](qsizetype i) { return (at(i) << 8) | at(i + 1); };
  qint64 width = 0;
  qint64 height = 0;
  if (ext == QLatin1String("png") && bytes.size() > 24) {
    width = (be16(16) << 16) | be16(18);
    height = (be16(20) << 16) | be16(22);
  } else {
    // JPEG: walk the segments up to the first start-of-frame marker.
    qsizetype offset = 2;
    while (offset + 9 < bytes.size()) {
      if (at(offset) != 0xFF) {
        ++offset;
        continue;
      }
      const qint64 marker = at(offset + 1);
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        height = be16(offset + 5);
        width = be16(offset + 7);
        break;
      }
      const qint64 length = be16(offset + 2);
      if (length <= 0) break;
      offset += length + 2;
    }
  }
  if (width <= 0 || height <= 0) {
    width = 800;
    height = 600;
  }
  constexpr qint64 cx = 2520000;  // 7 cm
  return {cx, (2 * height * cx + width) / (2 * width)};
}

QString DocxTemplateEngine::drawingXml(const QString& relId, qint64 cx, qint64 cy, int index) {
  const QString n = QString::number(1000 + index);
  const QString size = QStringLiteral("cx=\"%1\" cy=\"%2\"").arg(cx).arg(cy);
  return QStringLiteral(
             "</w:t></w:r><w:r><w:drawing>"
             "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
             "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
             "<wp:extent %1/><wp:docPr id=\"%2\" name=\"Photo %2\"/>"
             "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
             "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
             "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
             "<pic:nvPicPr><pic:cNvPr id=\"%2\" name=\"Photo %2\"/><pic:cNvPicPr/></pic:nvPicPr>"
             "<pic:blipFill><a:blip r:embed=\"%3\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
             "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext %1/></a:xfrm>"
             "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
             "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"
             "<w:r><w:t xml:space=\"preserve\">")
      .arg(size, n, relId);
}
