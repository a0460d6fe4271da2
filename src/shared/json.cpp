/*
 * Writes a JSON value as compact or indented text by walking it recursively and appending to one
 * string. Containers and plain strings are written here, reals go through text_format::decimal1,
 * and the other types through the library's dump.
 */
#include "shared/json.h"

#include <algorithm>
#include <cmath>

namespace json {

namespace {

// A text as JSON: printable ASCII without quote or backslash stands as it is (most keys
// and values); any other goes through the library, which escapes and checks it.
void writeString(std::string& out, const std::string& text) {
  // Bytes of non-ASCII UTF-8 fail this test whether char is signed (negative, below 0x20) or
  // unsigned (0x80 and up).
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
  if (!plain) {
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// level is the depth of j itself: its members go one deeper and its closing bracket returns to
// level. With an indent of 2, a key of an object inside the root object gets 2 * 2 = 4 spaces.
void write(std::string& out, const Json& j, int indent, int level) {
  // An indent of 0 still breaks lines, without spaces; only a negative one gives compact text.
  const bool pretty = indent >= 0;
  auto newline = [&](int depth) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * depth), ' ');
  };
  switch (j.type()) {
    case Json::value_t::object: {
      if (j.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, value] : j.items()) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        writeString(out, key);
        out += pretty ? ": " : ":";
        write(out, value, indent, level + 1);
      }
      newline(level);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (j.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& value : j) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        write(out, value, indent, level + 1);
      }
      newline(level);
      out += ']';
      return;
    }
    case Json::value_t::number_float: {
      const double v = j.get<double>();
      // JSON has no form for infinity or NaN, so they become null.
      out += std::isfinite(v) ? text_format::decimal1(v).toStdString() : "null";
      return;
    }
    case Json::value_t::string:
      writeString(out, j.get_ref<const std::string&>());
      return;
    default:
      // Integers, booleans and null have no inner layout, so the compact dump suits any indent.
      out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string dumpStd(const Json& j, int indent) {
  std::string out;
  write(out, j, indent, 0);
  return out;
}

}  // namespace json
