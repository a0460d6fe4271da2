#pragma once

#include <QString>

// The bold value that follows a label in a report's summary block, or "?" when the label is absent.
inline QString summary(const QString& html, const QString& label) {
  const int at = html.indexOf(label);
  if (at < 0) return "?";
  const int open = html.indexOf('>', html.indexOf("<strong", at)) + 1;
  return html.mid(open, html.indexOf("</strong>", open) - open);
}
