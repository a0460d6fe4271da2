#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <utility>

#include "shared/json.h"

// Fills a user's Word template with the values of one report and returns the
// filled DOCX. The parts are worked on as text: everything that is not a tag
// stays byte for byte as the template has it, so the document keeps its layout,
// styles, headers and footers.
//
// Tags: "{{key}}" is replaced by the context's value of key; "{#name}" …
// "{/name}" repeats the table row(s) or paragraphs between them once per item
// of the context's "_loops"[name]; "{{__IMG_i__}}" becomes the picture of entry
// i of the context's "_images" (a map with "path", or the path itself).
//
// Throws std::runtime_error (French message) when the template is not a
// readable Word package, holds text that is not UTF-8, when a loop item is not
// a map, or when filling it broke the XML of a part.
QByteArray processDocxTemplate(const QByteArray& templateBytes, const Json& context);

class DocxTemplateEngine {
 public:
  // Templates come from outside (imported, downloaded): a package beyond these
  // is refused before anything is inflated.
  static constexpr int kMaxEntries = 5000;
  // A template's text and pictures together; a few megabytes in practice.
  static constexpr qint64 kMaxUnpackedBytes = 64LL * 1024 * 1024;

  static QByteArray process(const QByteArray& templateBytes, const Json& context);

  // "png" or "jpeg", from the file name, else the PNG signature.
  static QString imageExt(const QString& path, const QByteArray& bytes);
  // The picture's size in EMU: 7 cm wide, height in proportion (800 × 600 px
  // when the header cannot be read).
  static std::pair<qint64, qint64> imageEmu(const QByteArray& bytes, const QString& ext);

 private:
  struct TextParts;
  static QString normalizeTags(const QString& xml);
  static QString normalizeParagraph(const QString& paragraph);
  // Refuses a "{{" left open in its paragraph, naming the tag and the paragraph.
  static void checkOpenTags(const QString& name, const QString& xml);
  static QString processLoops(QString xml, const Json& loops);
  static QString loopAcrossBlocks(QString xml, const Json& items, const QString& open, const QString& close,
                                  const QRegularExpression& blockRe);
  static QString renderItems(const QString& templateXml, const Json& items);
  static QString renderLoopItem(const QString& templateXml, const Json& item);
  static QString removeTag(const QString& xml, const QString& mark);
  static QString extractText(const QString& xml);
  static QString cleanLoopDelimiters(QString xml);
  static QString replaceSimpleTags(const QString& xml, const Json& context);
  static QString escapeXml(const QString& text);
  static QString valueText(const Json& value);
  static void embedImages(TextParts& parts, QList<std::pair<QString, QByteArray>>& media, const Json& context);
  static QString drawingXml(const QString& relId, qint64 cx, qint64 cy, int index);
  static void checkLoopItems(const Json& loops);
  static void checkWellFormed(const QString& name, const QByteArray& utf8);
};
