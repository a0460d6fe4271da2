#pragma once

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "features/erp/erp_cover_data.h"
#include "features/rapports/pdf_conversion.h"
#include "shared/json.h"

class ErpSources;
class HttpClient;

// A step of the ERP generation: its French text and an integer percent.
using ErpProgress = std::function<void(const QString& step, int percent)>;

// Converts one HTML page to PDF bytes; null when no converter is available.
using ErpHtmlConverter =
    std::function<void(const QString& html, const QString& tmpDir, const QObject* context, PdfBytesDone done)>;

// What the generation reaches outside itself; empty members take the application's own.
struct ErpPdfServices {
  ErpHtmlConverter htmlToPdf;                            // the reports' HTML printer
  std::function<QByteArray(const QString& key)> asset;  // the asset bundle; empty bytes: missing
  HttpClient* http = nullptr;                           // the shared client
  ErpSources* sources = nullptr;                        // the public risk services (decrees)
  int coverTimeoutMs = erp::kCoverPictureTimeoutMs;
  int annexTimeoutMs = 20000;
};

class ErpPdfError : public std::runtime_error {
 public:
  explicit ErpPdfError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

namespace erp {

inline constexpr const char* kEnsaAsset = "assets/erp/ENSA-vierge.pdf";
inline constexpr const char* kRadonSheetAsset = "assets/erp/Fiche-radon.pdf";
inline constexpr const char* kSeismicSheetAsset = "assets/erp/Fiche-seisme.pdf";

// The finished ERP document of a gathered report, as one PDF: cover, form, the
// aircraft-noise statement, the radon and seismic sheets when they apply, the map
// annexes. done gets the bytes, or null and the French reason. Progress failures
// are ignored. done is not called once context is gone.
void generateErpPdf(const std::optional<QString>& acquereurNom, const std::optional<ErpDiagProfile>& profile,
                    ErpProgress progress, const Json& report, const QString& tmpDir,
                    const std::optional<QString>& vendeurNom, const QObject* context,
                    std::function<void(std::optional<QByteArray> pdf, QString error)> done,
                    ErpPdfServices services = {});

// The aircraft-noise statement filled for the notice and, unless told otherwise,
// flattened. form: the form data map (its adresse and codePostal). noticeUnknown:
// the notice could not be fetched; no answer drawn from it is ticked and the form
// says "Information indisponible". Throws ErpPdfError when the blank form does not read.
QByteArray fillEnsaForm(const QByteArray& blank, const Json& avis, const Json& form, const QString& commune,
                        const QString& vendeurNom, const QDate& today, bool flatten = true,
                        bool noticeUnknown = false);

}  // namespace erp
