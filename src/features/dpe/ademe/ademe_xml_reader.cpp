#include "features/dpe/ademe/ademe_xml_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace {

std::string localName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string(colon + 1) : std::string(name);
}

bool isNamespaceDeclaration(const char* name) {
  return std::strcmp(name, "xmlns") == 0 || std::strncmp(name, "xmlns:", 6) == 0;
}

bool hasChildElements(const pugi::xml_node& e) {
  for (const auto& c : e.children())
    if (c.type() == pugi::node_element) return true;
  return false;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Trimmed as Unicode text would be; most texts only need their ASCII blanks cut.
std::string trimmed(std::string text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isAsciiSpace(text[begin])) ++begin;
  while (end > begin && isAsciiSpace(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80))
    return QString::fromStdString(text).trimmed().toStdString();
  return text;
}

std::string leafText(const pugi::xml_node& e) {
  std::string text;
  for (const auto& c : e.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  return trimmed(std::move(text));
}

void addEntry(Json& map, const std::string& key, Json value) {
  auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(key, std::move(value));
  } else if (it->is_array()) {
    it->push_back(std::move(value));
  } else {
    *it = Json::array({std::move(*it), std::move(value)});
  }
}

Json elementToValue(const pugi::xml_node& e) {
  Json map = Json::object();
  // The map is a vector whose keys are const: growing it copies whole subtrees, so size it first.
  size_t entries = 0;
  for (auto a = e.first_attribute(); a; a = a.next_attribute()) ++entries;
  for (auto c = e.first_child(); c; c = c.next_sibling()) ++entries;
  map.get_ptr<Json::object_t*>()->reserve(entries + 1);
  for (const auto& a : e.attributes()) {
    // Namespace declarations are not data.
    if (isNamespaceDeclaration(a.name())) continue;
    map["@_" + localName(a.name())] = a.value();
  }
  if (!hasChildElements(e)) {
    std::string text = leafText(e);
    if (map.empty()) return Json(std::move(text));
    if (!text.empty()) map["#text"] = std::move(text);
    return map;
  }
  for (const auto& c : e.children())
    if (c.type() == pugi::node_element) addEntry(map, localName(c.name()), elementToValue(c));
  return map;
}

// Depth of the element tree, walked without recursion so that any document can be measured.
int elementDepth(const pugi::xml_node& root) {
  int depth = 0;
  int deepest = 0;
  pugi::xml_node n = root;
  while (n) {
    if (n.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (n && n != root && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return deepest;
}

}  // namespace

Json parseAdemeXml(const QString& xml) {
  const QByteArray utf8 = xml.toUtf8();
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default | pugi::parse_doctype,
                      pugi::encoding_utf8);
  if (!parsed)
    throw AdemeXmlError(QStringLiteral("XML illisible : %1 (position %2)")
                            .arg(QString::fromUtf8(parsed.description()))
                            .arg(static_cast<qlonglong>(parsed.offset)));
  int roots = 0;
  for (const auto& n : doc.children()) {
    if (n.type() == pugi::node_doctype) throw AdemeXmlError(QStringLiteral("XML refusé : déclaration DOCTYPE"));
    if (n.type() == pugi::node_element) ++roots;
  }
  // The parser tolerates several top-level elements; a document has one.
  if (roots != 1) throw AdemeXmlError(QStringLiteral("XML illisible : %1 éléments racine").arg(roots));
  const pugi::xml_node root = doc.document_element();
  // Published DPEs nest about ten levels; a much deeper tree is no DPE and would exhaust the
  // converter's stack.
  if (elementDepth(root) > kAdemeXmlMaxDepth)
    throw AdemeXmlError(QStringLiteral("XML refusé : éléments imbriqués sur plus de %1 niveaux").arg(kAdemeXmlMaxDepth));
  Json out = Json::object();
  out[localName(root.name())] = elementToValue(root);
  return out;
}
