#include "shared/xls_reader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

#include "platform/on_demand_library.h"
#include "platform/error_text.h"
#include "shared/json.h"
#include "shared/text_format.h"

namespace {

// The format's own limits.
constexpr uint64_t kXlsMaxRows = 65536;
constexpr uint64_t kXlsMaxColumns = 256;

const QString kProgramName = QStringLiteral("tarvelinko-xls-reader");
QString programOverride;
int timeLimitMs = XlsReader::kDefaultTimeLimitMs;

const QString kDamaged = QStringLiteral("fichier illisible : classeur Excel endommagé");

bool isProgram(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

// Waits for the reader to end, keeping what it writes; kills it past the limits.
QByteArray outputOf(QProcess& process) {
  const QDeadlineTimer deadline(timeLimitMs);
  QByteArray out;
  const auto stop = [&process](const QString& why) {
    process.kill();
    process.waitForFinished(2000);
    return failure(why);
  };
  while (process.state() != QProcess::NotRunning) {
    if (deadline.hasExpired())
      throw stop(QStringLiteral("fichier illisible : la lecture du classeur a dépassé %1 s")
                     .arg(text_format::compact(timeLimitMs / 1000.0)));
    process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    out += process.readAllStandardOutput();
    if (out.size() > XlsReader::kMaxOutputBytes)
      throw stop(QStringLiteral("fichier refusé : son contenu dépasse %1 Mo, ce qui est anormal pour ce type de "
                                "fichier")
                     .arg(XlsReader::kMaxOutputBytes / (1024 * 1024)));
  }
  out += process.readAllStandardOutput();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) throw failure(kDamaged);
  return out;
}

QString cellText(const Json& value) {
  if (value.is_string()) return json::qstr(value.get<std::string>());
  if (value.is_number_integer()) return QString::number(value.get<int64_t>());
  if (value.is_number()) return text_format::compact(value.get<double>());
  return {};
}

}  // namespace

QString XlsReader::program() {
  if (!programOverride.isEmpty()) return programOverride;
  const QString beside = QCoreApplication::applicationDirPath() + '/' + kProgramName;
  if (isProgram(beside)) return beside;
  // Installed, it sits beside the application's library, apart from the programs on the PATH.
  const QString besideLibrary = applicationLibraryFolder() + '/' + kProgramName;
  if (isProgram(besideLibrary)) return besideLibrary;
#ifdef TARVELINKO_XLS_READER
  if (isProgram(QStringLiteral(TARVELINKO_XLS_READER))) return QStringLiteral(TARVELINKO_XLS_READER);
#endif
  return beside;
}

void XlsReader::setProgramOverride(const QString& path) { programOverride = path; }
void XlsReader::setTimeLimitMs(int ms) { timeLimitMs = ms > 0 ? ms : kDefaultTimeLimitMs; }

SpreadsheetSheet XlsReader::readSheet(const QString& path, int index) {
  const QString reader = program();
  if (!isProgram(reader)) throw failure(QStringLiteral("lecteur de classeurs Excel introuvable (%1)").arg(reader));
  QProcess process;
  process.setProgram(reader);
  process.setArguments({QFileInfo(path).absoluteFilePath(), QString::number(index)});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(timeLimitMs))
  {
    qWarning().noquote() << "xls reader" << process.errorString();
    throw failure(QStringLiteral("lecteur de classeurs Excel impossible à lancer : réinstallez Tarvelinko ou "
                                 "enregistrez le classeur au format .xlsx"));
  }

  const QByteArray out = outputOf(process);
  qsizetype at = out.indexOf('\n');
  const Json head = json::tryParse(out.left(at));
  if (at < 0 || !head.is_object()) throw failure(kDamaged);
  if (head.contains("error")) throw failure(json::getString(head, "error", kDamaged));
  SpreadsheetSheet sheet;
  sheet.name = json::getString(head, "name");
  // One line per cell: no document of the whole sheet in memory.
  while (at + 1 < out.size()) {
    const qsizetype end = out.indexOf('\n', at + 1);
    if (end < 0) throw failure(kDamaged);
    const Json cell = json::tryParse(out.constData() + at + 1, end - at - 1);
    at = end;
    if (!cell.is_array() || cell.size() != 3 || !cell[0].is_number_unsigned() || !cell[1].is_number_unsigned() ||
        cell[0].get<uint64_t>() >= kXlsMaxRows || cell[1].get<uint64_t>() >= kXlsMaxColumns)
      throw failure(kDamaged);
    sheet.set(int(cell[0].get<uint64_t>()), int(cell[1].get<uint64_t>()), cellText(cell[2]));
  }
  return sheet;
}
