#pragma once

#include <QString>

#include <stdexcept>

#include "shared/json.h"

// An observatory XML document that cannot be read.
class AdemeXmlError : public std::runtime_error {
 public:
  explicit AdemeXmlError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The deepest element nesting a document may have.
inline constexpr int kAdemeXmlMaxDepth = 32;

// A published DPE's XML as nested maps, walked by element name: one entry, the root element's
// local name -> its value. A leaf without attributes is its trimmed text; otherwise a map of
// "@_<attribute>" entries, then "#text" (leaf) or one entry per child (a name met again becomes a
// list, in document order). Namespace prefixes are dropped. A document carrying a DTD is refused,
// so no entity is ever expanded or fetched;
// one nested deeper than kAdemeXmlMaxDepth is refused too.
Json parseAdemeXml(const QString& xml);
