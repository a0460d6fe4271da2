#include "features/rapports/pdf_conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include <unistd.h>

#include "features/rapports/headless_browser.h"
#include "platform/default_app_opener.h"
#include "platform/platform.h"
#include "shared/clock.h"
#include "shared/external_process.h"

namespace {

// A browser or office output this small is an error page, not a report.
constexpr qint64 kMinimumPdfSize = 501;

const char kA4PageRule[] = "<style>@page{size:A4;margin:0}</style>";
const char kA4SizeRule[] = "<style>@page{size:A4}</style>";
const char kContentPolicy[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'\">";

// The caller's done, dropped when its context went away; every step before it
// runs to the end so that temporary files are always removed.
PdfBytesDone guarded(const QObject* context, PdfBytesDone done) {
  if (!context) return done;
  QPointer<QObject> guard(const_cast<QObject*>(context));
  return [guard, done = std::move(done)](std::optional<QByteArray> pdf) {
    if (guard) done(std::move(pdf));
  };
}

// Temporary names carry the time in microseconds; calls in the same
// microsecond (or under a fixed test clock) take the next free number.
QString freeStamp(const QString& dir, const QStringList& patterns) {
  qint64 stamp = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  for (;; ++stamp) {
    bool taken = false;
    for (const QString& pattern : patterns)
      taken = taken || QFileInfo::exists(dir + '/' + pattern.arg(stamp));
    if (!taken) return QString::number(stamp);
  }
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write(bytes) == bytes.size();
  file.close();
  return written && file.error() == QFileDevice::NoError;
}

std::optional<QByteArray> readPdf(const QString& path, qint64 minimumSize) {
  QFile file(path);
  if (file.size() < minimumSize || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (bytes.size() < minimumSize) return std::nullopt;
  return bytes;
}

QString tempDirOr(const QString& dir) { return dir.isEmpty() ? QDir::tempPath() : dir; }

bool isExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

// The browser's switches. The print switches belong to a one-shot print only:
// given to a kept browser, they make it run its one-shot command on the first
// page it loads and close that page under the print. The sandbox cannot start
// as root, the only case where it is turned off.
QStringList browserFlags(bool oneShot) {
  QStringList flags{QStringLiteral("--headless=new"), QStringLiteral("--disable-gpu")};
  if (oneShot)
    flags << QStringLiteral("--no-pdf-header-footer") << QStringLiteral("--run-all-compositor-stages-before-draw");
  if (::geteuid() == 0) flags << QStringLiteral("--no-sandbox");
  flags << QStringLiteral("--no-first-run") << QStringLiteral("--disable-background-networking")
        << QStringLiteral("--disable-component-update") << QStringLiteral("--disable-sync");
  return flags;
}

// True when one of the @page rules of the document's style sheets sets the paper size.
bool pageRuleSetsSize(const QString& html) {
  static const QRegularExpression styleElement(QStringLiteral("<style[^>]*>(.*?)</style>"),
                                               QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression sizeDeclaration(QStringLiteral("(^|[;{\\s])size\\s*:"));
  auto styles = styleElement.globalMatch(html);
  while (styles.hasNext()) {
    const QString css = styles.next().captured(1);
    for (qsizetype at = css.indexOf(QLatin1String("@page")); at >= 0;
         at = css.indexOf(QLatin1String("@page"), at + 5)) {
      const qsizetype open = css.indexOf('{', at);
      if (open < 0) break;
      if (css.mid(at + 5, open - at - 5).contains(QRegularExpression(QStringLiteral("[;}]")))) continue;
      // The rule's own declarations, without its nested margin boxes.
      QString own;
      int depth = 0;
      for (qsizetype i = open; i < css.size(); ++i) {
        const QChar c = css[i];
        if (c == '{') {
          ++depth;
          if (depth == 1) continue;
        } else if (c == '}') {
          if (--depth == 0) break;
          continue;
        }
        if (depth == 1) own += c;
      }
      if (sizeDeclaration.match(own).hasMatch()) return true;
    }
  }
  return false;
}

void sofficeConvert(const QString& input, const QString& outDir, PdfFileDone done) {
  const auto soffice = findLibreOffice();
  if (!soffice) return done(std::nullopt);
  if (!QDir().mkpath(outDir)) return done(std::nullopt);
  // A profile of its own for every job: two converters sharing one refuse to run.
  auto profile = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarvelinko-office-XXXXXX"));
  if (!profile->isValid()) return done(std::nullopt);
  const QString absoluteInput = QFileInfo(input).absoluteFilePath();
  const QString absoluteOut = QFileInfo(outDir).absoluteFilePath();
  const QStringList arguments{QStringLiteral("--headless"),
                              QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile->path()).toString(QUrl::FullyEncoded),
                              QStringLiteral("--convert-to"),
                              QStringLiteral("pdf"),
                              QStringLiteral("--outdir"),
                              absoluteOut,
                              absoluteInput};
  const QString expected = absoluteOut + '/' + QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
  ExternalProcess::run(*soffice, arguments, ConversionSetup::current().officeLimit, nullptr,
                       [profile, expected, done](const ProcessOutcome& outcome) {
                         profile->remove();
                         if (!outcome.ok() || !QFileInfo(expected).isFile()) {
                           if (outcome.timedOut) QFile::remove(expected);  // half written
                           return done(std::nullopt);
                         }
                         done(expected);
                       });
}

void browserHtmlToPdf(const QString& html, const QString& dir, PdfBytesDone done) {
  const auto browser = findHeadlessBrowser();
  if (!browser) return done(std::nullopt);
  if (!QDir().mkpath(dir)) return done(std::nullopt);
  const QString base = QFileInfo(dir).absoluteFilePath();
  const QString stamp = freeStamp(base, {QStringLiteral("doc_%1.html"), QStringLiteral("doc_%1.pdf"),
                                         QStringLiteral("cr_%1")});
  const QString htmlPath = base + QStringLiteral("/doc_") + stamp + QStringLiteral(".html");
  const QString pdfPath = base + QStringLiteral("/doc_") + stamp + QStringLiteral(".pdf");
  const QString profilePath = base + QStringLiteral("/cr_") + stamp;
  const auto cleanUp = [htmlPath, pdfPath, profilePath] {
    QFile::remove(htmlPath);
    QFile::remove(pdfPath);
    QDir(profilePath).removeRecursively();
  };
  if (!writeFile(htmlPath, printableHtml(html).toUtf8())) {
    cleanUp();
    return done(std::nullopt);
  }
  const ConversionSetup& setup = ConversionSetup::current();
  if (setup.keepBrowser) {
    HeadlessBrowser::shared().print(*browser, browserFlags(false), htmlPath, setup.browserLimit, setup.browserIdle,
                                    [cleanUp, done](std::optional<QByteArray> pdf) {
                                      cleanUp();
                                      if (pdf && pdf->size() < kMinimumPdfSize) pdf.reset();
                                      done(std::move(pdf));
                                    });
    return;
  }
  const QStringList arguments = browserFlags(true) + QStringList{QStringLiteral("--user-data-dir=") + profilePath,
                                                             QStringLiteral("--print-to-pdf=") + pdfPath,
                                                             QUrl::fromLocalFile(htmlPath).toString(QUrl::FullyEncoded)};
  // The exit code says nothing: a browser may complain and still have printed.
  ExternalProcess::run(*browser, arguments, setup.browserLimit, nullptr,
                       [cleanUp, pdfPath, done](const ProcessOutcome& outcome) {
                         std::optional<QByteArray> pdf;
                         if (outcome.started && !outcome.timedOut) pdf = readPdf(pdfPath, kMinimumPdfSize);
                         cleanUp();
                         done(std::move(pdf));
                       });
}

}  // namespace

ConversionSetup& ConversionSetup::current() {
  static ConversionSetup setup;
  return setup;
}

ConversionSetupScope::ConversionSetupScope(ConversionSetup setup) : previous_(ConversionSetup::current()) {
  ConversionSetup::current() = std::move(setup);
}

ConversionSetupScope::~ConversionSetupScope() {
  HeadlessBrowser::shared().close();
  ConversionSetup::current() = std::move(previous_);
}

QString printableHtml(const QString& html) {
  QString insertion;
  if (!html.contains(QLatin1String("@page")))
    insertion = QLatin1String(kA4PageRule);
  else if (!pageRuleSetsSize(html))
    insertion = QLatin1String(kA4SizeRule);
  insertion += QLatin1String(kContentPolicy);
  QString out = html;
  const qsizetype head = out.indexOf(QLatin1String("<head>"));
  if (head >= 0)
    out.insert(head + 6, insertion);
  else
    out.prepend(insertion);
  return out;
}

void htmlToPdf(const QString& html, const QObject* context, PdfBytesDone done, const QString& tmpDir) {
  convertHtmlToPdfBytes(html, tempDirOr(tmpDir), context, std::move(done));
}

void convertHtmlToPdfBytes(const QString& html, const QString& tmpDir, const QObject* context, PdfBytesDone done) {
  const QString dir = tempDirOr(tmpDir);
  browserHtmlToPdf(html, dir, [html, dir, done = guarded(context, std::move(done))](std::optional<QByteArray> pdf) {
    if (pdf) return done(std::move(pdf));
    if (!findLibreOffice()) return done(std::nullopt);
    // The office converter reads the document as it is: it knows no @page rule
    // and runs no script.
    if (!QDir().mkpath(dir)) return done(std::nullopt);
    const QString base = QFileInfo(dir).absoluteFilePath();
    const QString stamp = freeStamp(base, {QStringLiteral("report_%1.html"), QStringLiteral("report_%1.pdf")});
    const QString htmlPath = base + QStringLiteral("/report_") + stamp + QStringLiteral(".html");
    if (!writeFile(htmlPath, html.toUtf8())) {
      QFile::remove(htmlPath);
      return done(std::nullopt);
    }
    const QString pdfPath = base + QStringLiteral("/report_") + stamp + QStringLiteral(".pdf");
    sofficeConvert(htmlPath, base, [htmlPath, pdfPath, done](std::optional<QString> converted) {
      std::optional<QByteArray> bytes;
      if (converted) bytes = readPdf(*converted, 1);
      // Also what a failed run may have left.
      QFile::remove(pdfPath);
      QFile::remove(htmlPath);
      done(std::move(bytes));
    });
  });
}

void convertDocxToPdf(const QString& docxPath, const QString& outDir, const QObject* context, PdfFileDone done) {
  QPointer<QObject> guard(const_cast<QObject*>(context));
  const bool hasContext = context != nullptr;
  // No word processor to fall back on here: the office converter's answer is final.
  sofficeConvert(docxPath, outDir, [guard, hasContext, done](std::optional<QString> pdf) {
    if (!hasContext || guard) done(std::move(pdf));
  });
}

std::optional<QString> findHeadlessBrowser() {
  for (const QString& path : ConversionSetup::current().browsers)
    if (isExecutableFile(path)) return path;
  return std::nullopt;
}

std::optional<QString> findLibreOffice() {
  const ConversionSetup& setup = ConversionSetup::current();
  for (const QString& path : setup.offices)
    if (isExecutableFile(path)) return path;
  const QString found = setup.officeSearchPath
                            ? QStandardPaths::findExecutable(QStringLiteral("soffice"), *setup.officeSearchPath)
                            : QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (!found.isEmpty() && isExecutableFile(found)) return found;
  return std::nullopt;
}

std::optional<QString> findMsWord() { return std::nullopt; }

bool isOfficeAvailable() { return findLibreOffice().has_value() || findMsWord().has_value(); }

bool openWithDefaultApp(const QString& path) { return Platform::defaultAppOpener().open(path); }
