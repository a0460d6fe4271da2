#include "shared/xls_reader.h"

#include <QFile>

#include <freexl.h>

#include <cmath>
#include <stdexcept>

#include "shared/text_format.h"

namespace {

std::runtime_error failure(const QString& message) { return std::runtime_error(message.toStdString()); }

QString cellText(const FreeXL_CellValue& cell) {
  switch (cell.type) {
    case FREEXL_CELL_INT:
      return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return std::isfinite(cell.value.double_value) ? text_format::compact(cell.value.double_value) : QString();
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
    default:
      return {};
  }
}

}  // namespace

XlsReader::XlsReader(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const int rc = freexl_open(native.constData(), &handle_);
  if (rc != FREEXL_OK) {
    freexl_close(handle_);
    handle_ = nullptr;
    throw failure(rc == FREEXL_FILE_NOT_FOUND ? QStringLiteral("fichier introuvable")
                                              : QStringLiteral("fichier illisible : ce n'est pas un classeur Excel"));
  }
  unsigned int info = 0;
  if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
    freexl_close(handle_);
    handle_ = nullptr;
    throw failure(QStringLiteral("classeur protégé par un mot de passe"));
  }
  if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &info) == FREEXL_OK) sheetCount_ = static_cast<int>(info);
}

XlsReader::~XlsReader() {
  if (handle_) freexl_close(handle_);
}

SpreadsheetSheet XlsReader::sheet(int index) {
  if (index < 0 || index >= sheetCount_ || freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)) != FREEXL_OK)
    throw failure(QStringLiteral("aucune feuille dans le classeur"));
  SpreadsheetSheet out;
  const char* name = nullptr;
  if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(index), &name) == FREEXL_OK && name)
    out.name = QString::fromUtf8(name);
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK)
    throw failure(QStringLiteral("feuille « %1 » illisible").arg(out.name));
  for (unsigned int r = 0; r < rows; ++r) {
    QStringList cells;
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      if (freexl_get_cell_value(handle_, r, c, &cell) != FREEXL_OK) continue;
      const QString text = cellText(cell);
      if (text.isEmpty()) continue;
      while (cells.size() < c) cells.append(QString());
      cells.append(text);
    }
    out.rows.append(cells);
  }
  // Like the other reader: no trailing rows without any text.
  while (!out.rows.isEmpty() && out.rows.last().isEmpty()) out.rows.removeLast();
  return out;
}
