#include "shared/xlsx_reader.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/error_text.h"
#include "shared/text_format.h"
#include "shared/zip_reader.h"

namespace {

constexpr int kMaxRows = 1048576;   // the format's own limits
constexpr int kMaxColumns = 16384;

// Element and attribute names without their namespace prefix ("x:row" -> "row").
const char* localName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

bool is(const pugi::xml_node& node, const char* name) { return std::strcmp(localName(node.name()), name) == 0; }

pugi::xml_node child(const pugi::xml_node& node, const char* name) {
  for (pugi::xml_node c : node.children())
    if (is(c, name)) return c;
  return {};
}

QString attr(const pugi::xml_node& node, const char* name) {
  for (pugi::xml_attribute a : node.attributes())
    if (std::strcmp(localName(a.name()), name) == 0) return QString::fromUtf8(a.value());
  return {};
}

pugi::xml_document parse(const QByteArray& bytes, const QString& member) {
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata))
    throw failure(QStringLiteral("classeur illisible (« %1 » n'est pas du XML valide)").arg(member));
  return doc;
}

// Characters that XML cannot carry are written _xHHHH_ in the workbook.
QString unescapeOoxml(QString text) {
  if (!text.contains(QStringLiteral("_x"))) return text;
  static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
  QString out;
  qsizetype last = 0;
  auto it = escaped.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += text.mid(last, m.capturedStart() - last);
    out += QChar(static_cast<char16_t>(m.captured(1).toUShort(nullptr, 16)));
    last = m.capturedEnd();
  }
  out += text.mid(last);
  return out;
}

// The text of a shared or inline string: its <t>, or its runs' <t> joined; the
// phonetic hints (<rPh>) are not part of it.
QString stringItemText(const pugi::xml_node& item) {
  QString text;
  for (pugi::xml_node c : item.children()) {
    if (is(c, "t")) {
      text += QString::fromUtf8(c.child_value());
    } else if (is(c, "r")) {
      if (pugi::xml_node t = child(c, "t")) text += QString::fromUtf8(t.child_value());
    }
  }
  return unescapeOoxml(text);
}

// Relationship id -> member path, for the part at partPath.
QHash<QString, QString> relationships(ZipReader& zip, const QString& partPath, QHash<QString, QString>* byType = nullptr) {
  const qsizetype slash = partPath.lastIndexOf('/');
  const QString dir = slash < 0 ? QString() : partPath.left(slash);
  const QString relsPath = (dir.isEmpty() ? QString() : dir + "/") + "_rels/" + partPath.mid(slash + 1) + ".rels";
  QHash<QString, QString> out;
  if (!zip.contains(relsPath)) return out;
  const pugi::xml_document doc = parse(zip.read(relsPath), relsPath);
  for (pugi::xml_node rel : doc.document_element().children()) {
    if (!is(rel, "Relationship") || attr(rel, "TargetMode") == QLatin1String("External")) continue;
    QString target = attr(rel, "Target");
    target = target.startsWith('/') ? target.mid(1) : (dir.isEmpty() ? target : dir + "/" + target);
    target = QDir::cleanPath(target);
    out.insert(attr(rel, "Id"), target);
    if (byType) byType->insert(attr(rel, "Type").section('/', -1), target);
  }
  return out;
}

// "AB12" -> column index 27 (from 0); -1 when the reference has no letters or is out of range.
int columnOf(const QString& ref) {
  int column = 0;
  qsizetype i = 0;
  for (; i < ref.size() && ref[i].isLetter(); ++i) {
    const int letter = ref[i].toUpper().unicode() - 'A';
    if (letter < 0 || letter >= 26) return -1;
    column = column * 26 + letter + 1;
    if (column > kMaxColumns) return -1;
  }
  return i == 0 ? -1 : column - 1;
}

QString numberText(const QString& raw) {
  bool ok = false;
  const double v = raw.toDouble(&ok);
  return ok && std::isfinite(v) ? text_format::compact(v) : raw;
}

}  // namespace

struct XlsxReader::Impl {
  ZipReader zip;
  struct Sheet {
    QString name;
    QString path;
  };
  QList<Sheet> sheets;
  QStringList sharedStrings;

  Impl(QByteArray bytes, int64_t limit) : zip(std::move(bytes), limit) {}

  QString cellText(const pugi::xml_node& c) const {
    const QString type = attr(c, "t");
    const pugi::xml_node v = child(c, "v");
    const QString value = unescapeOoxml(QString::fromUtf8(v.child_value()));
    if (type == QLatin1String("s")) {
      bool ok = false;
      const int index = value.trimmed().toInt(&ok);
      return ok && index >= 0 && index < sharedStrings.size() ? sharedStrings[index] : QString();
    }
    if (type == QLatin1String("inlineStr")) {
      const pugi::xml_node is = child(c, "is");
      return is ? stringItemText(is) : value;
    }
    if (type == QLatin1String("b")) return value.trimmed() == QLatin1String("1") ? QStringLiteral("VRAI") : QStringLiteral("FAUX");
    if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) return value;
    return v ? numberText(value.trimmed()) : QString();
  }
};

XlsxReader::XlsxReader(QByteArray bytes, int64_t maxInflatedBytes) {
  try {
    d_ = std::make_unique<Impl>(std::move(bytes), maxInflatedBytes);
  } catch (const std::runtime_error&) {
    throw failure(QStringLiteral("fichier illisible : ce n'est pas un classeur Excel"));
  }
  QHash<QString, QString> rootByType;
  relationships(d_->zip, QString(), &rootByType);  // the package's own: "_rels/.rels"
  const QString workbookPath = rootByType.value(QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"));
  if (!d_->zip.contains(workbookPath)) throw failure(QStringLiteral("fichier illisible : ce n'est pas un classeur Excel"));

  QHash<QString, QString> partsByType;
  const QHash<QString, QString> parts = relationships(d_->zip, workbookPath, &partsByType);
  const pugi::xml_document workbook = parse(d_->zip.read(workbookPath), workbookPath);
  if (pugi::xml_node sheets = child(workbook.document_element(), "sheets")) {
    for (pugi::xml_node s : sheets.children()) {
      if (!is(s, "sheet")) continue;
      d_->sheets.append({attr(s, "name"), parts.value(attr(s, "id"))});
    }
  }

  const QString stringsPath = partsByType.value(QStringLiteral("sharedStrings"), QStringLiteral("xl/sharedStrings.xml"));
  if (d_->zip.contains(stringsPath)) {
    const pugi::xml_document strings = parse(d_->zip.read(stringsPath), stringsPath);
    for (pugi::xml_node si : strings.document_element().children())
      if (is(si, "si")) d_->sharedStrings << stringItemText(si);
  }
}

XlsxReader::~XlsxReader() = default;

QStringList XlsxReader::sheetNames() const {
  QStringList names;
  for (const auto& s : d_->sheets) names << s.name;
  return names;
}

SpreadsheetSheet XlsxReader::sheet(int index) {
  if (index < 0 || index >= d_->sheets.size()) throw failure(QStringLiteral("aucune feuille dans le classeur"));
  const Impl::Sheet& info = d_->sheets[index];
  if (info.path.isEmpty() || !d_->zip.contains(info.path))
    throw failure(QStringLiteral("feuille « %1 » absente du classeur").arg(info.name));
  const pugi::xml_document doc = parse(d_->zip.read(info.path), info.path);

  SpreadsheetSheet out;
  out.name = info.name;
  const pugi::xml_node data = child(doc.document_element(), "sheetData");
  int rowNumber = 0;
  for (pugi::xml_node row : data.children()) {
    if (!is(row, "row")) continue;
    const QString r = attr(row, "r");
    rowNumber = r.isEmpty() ? rowNumber + 1 : r.toInt();
    if (rowNumber < 1 || rowNumber > kMaxRows) continue;
    int column = -1;
    for (pugi::xml_node c : row.children()) {
      if (!is(c, "c")) continue;
      const QString ref = attr(c, "r");
      column = ref.isEmpty() ? column + 1 : columnOf(ref);
      if (column < 0) continue;
      const QString text = d_->cellText(c);
      if (text.isEmpty()) continue;
      out.set(rowNumber - 1, column, text);
    }
  }
  return out;
}
