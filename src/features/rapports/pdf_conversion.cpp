/*
 * Turns HTML reports and DOCX files into PDF by driving Chromium or LibreOffice as outside
 * programs. HTML is written to a temporary file and printed by the browser, either one kept open
 * between prints or a one-shot process, and goes to LibreOffice when no browser is found; DOCX
 * goes straight to LibreOffice. Both routes check the produced bytes with pdfDefect before
 * reporting success. Results arrive through callbacks, which may run before the starting call
 * returns when a step fails early. Program paths and time limits come from the shared
 * ConversionSetup::current().
 */
#include "features/rapports/pdf_conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include <unistd.h>

#include "features/rapports/headless_browser.h"
#include "platform/default_app_opener.h"
#include "platform/platform.h"
#include "services/pdf_document.h"
#include "shared/clock.h"
#include "shared/external_process.h"
#include "platform/error_text.h"

namespace {

// A browser or office output this small is an error page, not a report.
constexpr qint64 kMinimumPdfSize = 501;

// For a document with no @page rule at all: it sets the paper and also removes the page margin.
const char kA4PageRule[] = "<style>@page{size:A4;margin:0}</style>";
// For a document whose @page rules give no size: the margin is left out here so that the
// document's own page margins stay in force.
const char kA4SizeRule[] = "<style>@page{size:A4}</style>";
// With default-src at 'none', whatever is not listed is refused, scripts and remote files
// included. A report must therefore carry its pictures as data URIs and its styles inline, or they
// will be missing from the print.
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

// Wraps done so that it is skipped once context is destroyed; without a context, done is returned
// as it is. The const_cast is there because QPointer is declared on a non-const QObject; the
// object is tested for existence and never changed.
PdfOutcomeDone guardedOutcome(const QObject* context, PdfOutcomeDone done) {
  if (!context) return done;
  QPointer<QObject> guard(const_cast<QObject*>(context));
  return [guard, done = std::move(done)](PdfOutcome outcome) {
    if (guard) done(std::move(outcome));
  };
}

// Temporary names carry the time in microseconds; calls in the same
// microsecond (or under a fixed test clock) take the next free number.
QString freeStamp(const QString& dir, const QStringList& patterns) {
  // The number found must be free for all the patterns together, since the caller uses the same
  // stamp for each of its names. If doc_100.pdf is left from an earlier run, 100 is refused even
  // when doc_100.html is free, and 101 is tried next. Nothing is reserved here: the name is taken
  // when the caller creates its file.
  qint64 stamp = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  for (;; ++stamp) {
    bool taken = false;
    for (const QString& pattern : patterns)
      taken = taken || QFileInfo::exists(dir + '/' + pattern.arg(stamp));
    if (!taken) return QString::number(stamp);
  }
}

// The document to print written where the converter reads it; the cause, naming the disk,
// when it could not be.
QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
  // flush() stands first so that it runs even after a failed write. It also brings out errors such
  // as a full disk, which buffered writing can hide until the data really goes out.
  written = file.flush() && written;
  // The cause is read before close(), because closing can change the error that the file reports.
  const QString cause = written ? QString() : fileErrorText(file);
  file.close();
  if (written && file.error() == QFileDevice::NoError) return {};
  const QStorageInfo disk(QFileInfo(path).absolutePath());
  return QStringLiteral("écriture du document à imprimer impossible sur le disque %1 : %2")
      .arg(disk.isValid() ? disk.rootPath() : QFileInfo(path).absolutePath(), cause.isEmpty() ? fileErrorText(file) : cause);
}

// Gives the file's bytes, or nothing when it is missing, unreadable or shorter than minimumSize. A
// missing file has size 0, so any minimum of 1 or more covers it. The size is tested again after
// reading because readAll() can return less than the size announced. Callers pass kMinimumPdfSize
// for browser output and 1 for LibreOffice output, which has already been checked as a whole PDF.
std::optional<QByteArray> readPdf(const QString& path, qint64 minimumSize) {
  QFile file(path);
  if (file.size() < minimumSize || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (bytes.size() < minimumSize) return std::nullopt;
  return bytes;
}

QString tempDirOr(const QString& dir) { return dir.isEmpty() ? QDir::tempPath() : dir; }

// The isFile() test is needed because directories usually carry the execute permission too.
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
  // The match is lazy, so each style element is captured alone instead of everything from the
  // first opening tag to the last closing one.
  static const QRegularExpression styleElement(QStringLiteral("<style[^>]*>(.*?)</style>"),
                                               QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::DotMatchesEverythingOption);
  // The name must stand at the start of a declaration, after a semicolon, an opening brace or
  // white space. That way "size: A4" matches while "font-size: 12px" does not, as a hyphen comes
  // before its "size".
  static const QRegularExpression sizeDeclaration(QStringLiteral("(^|[;{\\s])size\\s*:"));
  auto styles = styleElement.globalMatch(html);
  while (styles.hasNext()) {
    const QString css = styles.next().captured(1);
    for (qsizetype at = css.indexOf(QLatin1String("@page")); at >= 0;
         at = css.indexOf(QLatin1String("@page"), at + 5)) {
      const qsizetype open = css.indexOf('{', at);
      // With no brace left in this sheet, no later @page in it can open a block either, so the
      // search moves to the next style element.
      if (open < 0) break;
      // A semicolon or closing brace between "@page" and the next "{" means that this brace
      // belongs to another rule. A selector such as "@page :first" has neither and is kept.
      if (css.mid(at + 5, open - at - 5).contains(QRegularExpression(QStringLiteral("[;}]")))) continue;
      // The rule's own declarations, without its nested margin boxes.
      QString own;
      // Depth 1 is the body of the @page rule and deeper levels are its nested boxes. For
      // "@page{margin:0; @top-left{content:none}}", own collects "margin:0; @top-left" and leaves
      // out "content:none", so a size inside a nested box is not taken for the paper size.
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

// What the office converter's run says when it made no usable file.
QString officeFailure(const ProcessOutcome& outcome) {
  // The order decides the message when several flags are set: a run that both timed out and
  // crashed is reported as a timeout. The exit code is quoted last, when none of the flags
  // explains the failure.
  if (!outcome.started) return QStringLiteral("LibreOffice n'a pas pu être lancé");
  if (outcome.timedOut) return QStringLiteral("LibreOffice n'a pas terminé la conversion dans le temps imparti");
  if (outcome.crashed) return QStringLiteral("LibreOffice s'est arrêté pendant la conversion");
  return QStringLiteral("LibreOffice a échoué (code %1)").arg(outcome.exitCode);
}

// The office converter writes into a folder of its own beside outDir; its output
// is moved into outDir only once it reads as a whole PDF. Without converter:
// nothing and no error.
void sofficeConvert(const QString& input, const QString& outDir, PdfFileOutcomeDone done) {
  // Having no converter is told apart from a failure by the empty error string. Callers rely on
  // it: convertWordToPdf on the reports page shows its installation advice when the error is
  // empty.
  const auto soffice = findLibreOffice();
  if (!soffice) return done(std::nullopt, {});
  if (!QDir().mkpath(outDir)) return done(std::nullopt, QStringLiteral("dossier %1 impossible à créer").arg(outDir));
  // A profile of its own for every job: two converters sharing one refuse to run.
  auto profile = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarvelinko-office-XXXXXX"));
  const QString absoluteOut = QFileInfo(outDir).absoluteFilePath();
  // The work folder sits inside outDir, so the final move stays on one file system and amounts to
  // a rename. Both temporary folders are held by shared pointers captured in the callback; as
  // plain locals they would be deleted when this function returns, while LibreOffice is still
  // using them.
  auto work = std::make_shared<QTemporaryDir>(absoluteOut + QStringLiteral("/.conversion-XXXXXX"));
  if (!profile->isValid() || !work->isValid())
    return done(std::nullopt, QStringLiteral("dossier temporaire impossible à créer"));
  const QString absoluteInput = QFileInfo(input).absoluteFilePath();
  const QStringList arguments{QStringLiteral("--headless"),
                              QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile->path()).toString(QUrl::FullyEncoded),
                              QStringLiteral("--convert-to"),
                              QStringLiteral("pdf"),
                              QStringLiteral("--outdir"),
                              work->path(),
                              absoluteInput};
  // LibreOffice names its output after the input, so the name has to be predicted the same way.
  // completeBaseName() drops the last extension alone: "rapport.v2.docx" becomes "rapport.v2.pdf".
  const QString name = QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
  // No context object is given here, so the callback is not tied to the life of the caller's
  // widget and the folders are removed in any case.
  ExternalProcess::run(*soffice, arguments, ConversionSetup::current().officeLimit, nullptr,
                       [profile, work, name, absoluteOut, done](const ProcessOutcome& outcome) {
                         profile->remove();
                         // What the run wrote goes with its folder, whatever the outcome.
                         const auto finish = [work, done](std::optional<QString> pdf, const QString& error) {
                           work->remove();
                           done(std::move(pdf), error);
                         };
                         const QString written = work->path() + '/' + name;
                         if (!outcome.ok()) return finish(std::nullopt, officeFailure(outcome));
                         QFile file(written);
                         if (!file.open(QIODevice::ReadOnly))
                           return finish(std::nullopt, QStringLiteral("LibreOffice n'a produit aucun fichier"));
                         const QByteArray bytes = file.readAll();
                         file.close();
                         if (const auto defect = pdfDefect(bytes))
                           return finish(std::nullopt,
                                         QStringLiteral("LibreOffice a produit un fichier invalide : ") + *defect);
                         const QString target = absoluteOut + '/' + name;
                         // QFile::rename() refuses a target that exists, so an earlier PDF of the
                         // same name must go first. It is removed after pdfDefect has accepted the
                         // new bytes, so a bad conversion leaves the earlier file in place.
                         QFile::remove(target);
                         if (!QFile::rename(written, target))
                           return finish(std::nullopt, QStringLiteral("écriture de %1 impossible").arg(target));
                         finish(target, {});
                       });
}

const QString kBrowserFailed = QStringLiteral("Chromium n'a pas produit le PDF (arrêt ou délai dépassé)");

// The browser's output becomes a report only once it opens as a PDF: a cut or
// garbled file is a failure, not a document to store and hand out.
PdfOutcome browserOutput(std::optional<QByteArray> pdf, const QString& missing) {
  if (!pdf) return {std::nullopt, missing};
  if (const auto defect = pdfDefect(*pdf))
    return {std::nullopt, QStringLiteral("Chromium a produit un fichier invalide : ") + *defect};
  return {std::move(pdf), {}};
}

// Prints html in the browser, with its temporary files in dir. When no browser is found it answers
// with noConverter set and no error text, which is the signal for htmlToPdfWithCause to try
// LibreOffice; a browser that fails gives an error text instead and ends the attempt.
void browserHtmlToPdf(const QString& html, const QString& dir, PdfOutcomeDone done) {
  const auto browser = findHeadlessBrowser();
  if (!browser) return done({std::nullopt, {}, true});
  if (!QDir().mkpath(dir)) return done({std::nullopt, QStringLiteral("dossier %1 impossible à créer").arg(dir)});
  const QString base = QFileInfo(dir).absoluteFilePath();
  const QString stamp = freeStamp(base, {QStringLiteral("doc_%1.html"), QStringLiteral("doc_%1.pdf"),
                                         QStringLiteral("cr_%1")});
  const QString htmlPath = base + QStringLiteral("/doc_") + stamp + QStringLiteral(".html");
  const QString pdfPath = base + QStringLiteral("/doc_") + stamp + QStringLiteral(".pdf");
  const QString profilePath = base + QStringLiteral("/cr_") + stamp;
  // Captures the paths by value because it runs from callbacks after this function has returned.
  // Removing a path that was never created does no harm, so one clean-up serves the kept browser,
  // the one-shot run and a failed write.
  const auto cleanUp = [htmlPath, pdfPath, profilePath] {
    QFile::remove(htmlPath);
    QFile::remove(pdfPath);
    QDir(profilePath).removeRecursively();
  };
  if (const QString failure = writeFile(htmlPath, printableHtml(html).toUtf8()); !failure.isEmpty()) {
    cleanUp();
    return done({std::nullopt, failure});
  }
  const ConversionSetup& setup = ConversionSetup::current();
  if (setup.keepBrowser) {
    HeadlessBrowser::shared().print(*browser, browserFlags(false), htmlPath, setup.browserLimit, setup.browserIdle,
                                    [cleanUp, done](std::optional<QByteArray> pdf) {
                                      cleanUp();
                                      // Output of up to 500 bytes is treated as no output, so the
                                      // user gets the general browser failure instead of a defect
                                      // found in an error page.
                                      if (pdf && pdf->size() < kMinimumPdfSize) pdf.reset();
                                      done(browserOutput(std::move(pdf), kBrowserFailed));
                                    });
    return;
  }
  // The one-shot run has a profile folder named with its own stamp, so runs at the same time do
  // not share one. Paths are made absolute earlier because the page is passed as a file URL.
  const QStringList arguments = browserFlags(true) + QStringList{QStringLiteral("--user-data-dir=") + profilePath,
                                                             QStringLiteral("--print-to-pdf=") + pdfPath,
                                                             QUrl::fromLocalFile(htmlPath).toString(QUrl::FullyEncoded)};
  // The exit code says nothing: a browser may complain and still have printed.
  ExternalProcess::run(*browser, arguments, setup.browserLimit, nullptr,
                       [cleanUp, pdfPath, done](const ProcessOutcome& outcome) {
                         std::optional<QByteArray> pdf;
                         // After a timeout the file is not read at all, as it may be half written.
                         // The bytes must be in memory before cleanUp() deletes the file on the
                         // next line.
                         if (outcome.started && !outcome.timedOut) pdf = readPdf(pdfPath, kMinimumPdfSize);
                         cleanUp();
                         if (pdf) return done(browserOutput(std::move(pdf), {}));
                         if (!outcome.started) return done({std::nullopt, QStringLiteral("Chromium n'a pas pu être lancé")});
                         if (outcome.timedOut)
                           return done({std::nullopt, QStringLiteral("Chromium n'a pas répondu dans le temps imparti")});
                         done({std::nullopt, QStringLiteral("Chromium s'est arrêté sans produire le PDF")});
                       });
}

}  // namespace

// The setup is built on first use and handed out by reference, so a change made through it is seen
// by later conversions. Values already passed to a running process, such as its time limit, are
// not affected.
ConversionSetup& ConversionSetup::current() {
  static ConversionSetup setup;
  return setup;
}

// The current setup is copied in the initializer, before the body overwrites it. Scopes must end
// in the reverse order of their creation, as a local variable does, or an outer setup would be
// restored too early.
ConversionSetupScope::ConversionSetupScope(ConversionSetup setup) : previous_(ConversionSetup::current()) {
  ConversionSetup::current() = std::move(setup);
}

// The kept browser is closed before the old setup returns, so that a program started under the
// replaced setup does not serve later prints.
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
  // The policy is added in each case, whether or not a paper rule was needed.
  insertion += QLatin1String(kContentPolicy);
  QString out = html;
  // The insertion goes right behind "<head>", whose length is the 6 added below, so the policy
  // stands ahead of the styles and pictures it governs. Without that exact tag, it goes at the
  // very start of the text.
  const qsizetype head = out.indexOf(QLatin1String("<head>"));
  if (head >= 0)
    out.insert(head + 6, insertion);
  else
    out.prepend(insertion);
  return out;
}

// Meant for an outcome without a usable PDF. The missing converter is tested first because its
// error text is empty and would otherwise end in the general sentence. A PDF that is present but
// has no bytes gets a cause of its own.
QString pdfFailureCause(const PdfOutcome& outcome) {
  if (outcome.noConverter)
    return QStringLiteral("aucun convertisseur HTML→PDF n'est installé sur cet ordinateur, ni Chromium ni LibreOffice");
  if (outcome.pdf && outcome.pdf->isEmpty()) return QStringLiteral("le convertisseur a produit un PDF vide");
  return outcome.error.isEmpty() ? QStringLiteral("le convertisseur n'a produit aucun PDF") : outcome.error;
}

void htmlToPdf(const QString& html, const QObject* context, PdfBytesDone done, const QString& tmpDir) {
  convertHtmlToPdfBytes(html, tempDirOr(tmpDir), context, std::move(done));
}

// Drops the cause, so the caller cannot tell a missing converter from a failed print: both arrive
// as an empty optional.
void convertHtmlToPdfBytes(const QString& html, const QString& tmpDir, const QObject* context, PdfBytesDone done) {
  htmlToPdfWithCause(html, context, [done = std::move(done)](PdfOutcome outcome) { done(std::move(outcome.pdf)); },
                     tmpDir);
}

void htmlToPdfWithCause(const QString& html, const QObject* context, PdfOutcomeDone done, const QString& tmpDir) {
  const QString dir = tempDirOr(tmpDir);
  // The guard wraps done once, here, so each way out below respects a context that has gone, while
  // the steps and clean-up before it still run.
  browserHtmlToPdf(html, dir, [html, dir, done = guardedOutcome(context, std::move(done))](PdfOutcome printed) {
    // The office converter prints only where there is no browser: it lays the
    // report out in its own way (no @page rule, no script).
    if (!printed.noConverter) return done(std::move(printed));
    if (!findLibreOffice()) return done({std::nullopt, {}, true});
    if (!QDir().mkpath(dir)) return done({std::nullopt, QStringLiteral("dossier %1 impossible à créer").arg(dir)});
    const QString base = QFileInfo(dir).absoluteFilePath();
    const QString stamp = freeStamp(base, {QStringLiteral("report_%1.html"), QStringLiteral("report_%1.pdf")});
    const QString htmlPath = base + QStringLiteral("/report_") + stamp + QStringLiteral(".html");
    // LibreOffice receives the original html, without the paper rule and content policy that
    // printableHtml adds for the browser.
    if (const QString failure = writeFile(htmlPath, html.toUtf8()); !failure.isEmpty()) {
      QFile::remove(htmlPath);
      return done({std::nullopt, failure});
    }
    sofficeConvert(htmlPath, base, [htmlPath, done](std::optional<QString> converted, QString error) {
      PdfOutcome outcome{std::nullopt, error};
      if (converted) {
        // The PDF is read into memory and both temporary files are removed before done is called,
        // so the caller owns the bytes and has nothing to delete.
        outcome.pdf = readPdf(*converted, 1);
        QFile::remove(*converted);
        if (!outcome.pdf) outcome.error = QStringLiteral("lecture du PDF produit impossible");
      }
      QFile::remove(htmlPath);
      done(std::move(outcome));
    });
  });
}

void convertDocxToPdf(const QString& docxPath, const QString& outDir, const QObject* context, PdfFileDone done) {
  convertDocxToPdfWithCause(docxPath, outDir, context,
                            [done = std::move(done)](std::optional<QString> pdf, const QString&) { done(std::move(pdf)); });
}

void convertDocxToPdfWithCause(const QString& docxPath, const QString& outDir, const QObject* context,
                               PdfFileOutcomeDone done) {
  // An empty guard alone is ambiguous: the caller gave no context, or the context has been
  // destroyed. hasContext separates the two, so done still runs for a caller that passed null.
  // When the context has gone, the PDF stays in outDir and nobody is told.
  QPointer<QObject> guard(const_cast<QObject*>(context));
  const bool hasContext = context != nullptr;
  // No word processor to fall back on here: the office converter's answer is final.
  sofficeConvert(docxPath, outDir, [guard, hasContext, done](std::optional<QString> pdf, QString error) {
    if (!hasContext || guard) done(std::move(pdf), std::move(error));
  });
}

std::optional<QString> pdfDefect(const QByteArray& bytes) {
  // The cheap tests on the first and last bytes come before the parse, so a cut file is refused
  // without opening it, and with a clearer message.
  if (!bytes.startsWith("%PDF-")) return QStringLiteral("il ne commence pas comme un PDF");
  // The end-of-file marker may be followed by line ends only.
  if (!bytes.right(1024).trimmed().endsWith("%%EOF")) return QStringLiteral("il est incomplet (pas de fin de fichier)");
  try {
    // Opening can throw on a damaged structure. The catch below turns that into an ordinary defect
    // text, so the process callbacks that call this function do not have to handle it.
    if (PdfDocument::open("conversion", bytes)->pageCount() < 1) return QStringLiteral("il ne contient aucune page");
  } catch (const std::exception& error) {
    return QStringLiteral("il ne s'ouvre pas (%1)").arg(userErrorText(error));
  }
  return std::nullopt;
}

// The list is looked through at each call, so a browser installed while the application runs is
// found at the next print.
std::optional<QString> findHeadlessBrowser() {
  for (const QString& path : ConversionSetup::current().browsers)
    if (isExecutableFile(path)) return path;
  return std::nullopt;
}

std::optional<QString> findLibreOffice() {
  const ConversionSetup& setup = ConversionSetup::current();
  for (const QString& path : setup.offices)
    if (isExecutableFile(path)) return path;
  // The search path is consulted after the fixed list has failed. A configured officeSearchPath is
  // passed in place of the environment's PATH, which lets a test point at a folder of fake
  // programs.
  const QString found = setup.officeSearchPath
                            ? QStandardPaths::findExecutable(QStringLiteral("soffice"), *setup.officeSearchPath)
                            : QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (!found.isEmpty() && isExecutableFile(found)) return found;
  return std::nullopt;
}

std::optional<QString> findMsWord() { return std::nullopt; }

bool isOfficeAvailable() { return findLibreOffice().has_value() || findMsWord().has_value(); }

bool openWithDefaultApp(const QString& path) { return Platform::defaultAppOpener().open(path); }
