#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Where the outside converters are looked for and how long they may run. One
// setup for the whole application; tests replace it with fake programs and
// short limits (ConversionSetupScope).
struct ConversionSetup {
  // Browsers able to print headless, first existing file wins.
  QStringList browsers{QStringLiteral("/usr/bin/chromium")};
  // Office converters, first existing file wins; then "soffice" on the search path.
  QStringList offices{QStringLiteral("/usr/lib/libreoffice/program/soffice")};
  // Folders searched for "soffice" after the list; unset: the PATH of the environment.
  std::optional<QStringList> officeSearchPath;
  std::chrono::milliseconds browserLimit{std::chrono::seconds(90)};
  std::chrono::milliseconds officeLimit{std::chrono::seconds(120)};
  // The browser stays open between prints (its start-up is most of a print) and
  // closes after this much idle time.
  bool keepBrowser = true;
  std::chrono::milliseconds browserIdle{std::chrono::minutes(1)};

  static ConversionSetup& current();
};

// Replaces the setup for one scope (tests); the previous one comes back after,
// and a browser kept open meanwhile is closed.
class ConversionSetupScope {
 public:
  explicit ConversionSetupScope(ConversionSetup setup);
  ~ConversionSetupScope();
  ConversionSetupScope(const ConversionSetupScope&) = delete;
  ConversionSetupScope& operator=(const ConversionSetupScope&) = delete;

 private:
  ConversionSetup previous_;
};

using PdfBytesDone = std::function<void(std::optional<QByteArray>)>;
using PdfFileDone = std::function<void(std::optional<QString>)>;

// What a conversion ended with: the PDF, or why there is none. noConverter: no
// converter is installed at all (error is then empty).
struct PdfOutcome {
  std::optional<QByteArray> pdf;
  QString error;
  bool noConverter = false;
};
using PdfOutcomeDone = std::function<void(PdfOutcome)>;
// Why an outcome holds no PDF, for a message to end with: the converter's own
// cause, or that no converter is installed.
QString pdfFailureCause(const PdfOutcome& outcome);

// Prints an HTML document to PDF with the headless browser; the office converter
// prints it only when no browser is installed (a browser that crashed or hung is a
// failure, not a reason to print the document another way). Null when no PDF was
// made; htmlToPdfWithCause says why. Temporary files go into tmpDir (empty: the
// system's temporary folder) and are removed before done is called. done is not
// called when context has been destroyed meanwhile.
void htmlToPdf(const QString& html, const QObject* context, PdfBytesDone done, const QString& tmpDir = {});
void htmlToPdfWithCause(const QString& html, const QObject* context, PdfOutcomeDone done, const QString& tmpDir = {});
void convertHtmlToPdfBytes(const QString& html, const QString& tmpDir, const QObject* context, PdfBytesDone done);

// Converts a DOCX file with the office converter into outDir under the same
// name ending in ".pdf"; null on failure. The converter writes into a folder of
// its own; its output is placed in outDir only once it reads as a whole PDF.
void convertDocxToPdf(const QString& docxPath, const QString& outDir, const QObject* context, PdfFileDone done);
using PdfFileOutcomeDone = std::function<void(std::optional<QString> pdf, QString error)>;
void convertDocxToPdfWithCause(const QString& docxPath, const QString& outDir, const QObject* context,
                               PdfFileOutcomeDone done);

// Why bytes are not a whole PDF (they must start with "%PDF-", end with "%%EOF" and
// open in qpdf); nothing when they are.
std::optional<QString> pdfDefect(const QByteArray& bytes);

std::optional<QString> findHeadlessBrowser();
std::optional<QString> findLibreOffice();
// No word processor is driven on this platform: always null.
std::optional<QString> findMsWord();
bool isOfficeAvailable();

// Opens a file in the application associated with its type; false when no
// opener could be started.
bool openWithDefaultApp(const QString& path);

// What the browser is given to print: the paper is A4 unless the document sets
// a size of its own, and a content policy that lets it run no script and load
// nothing but its own data URIs and inline styles.
QString printableHtml(const QString& html);
