#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <functional>
#include <optional>

#include "shared/page_scaffold.h"
#include "features/erp/erp_results_view.h"
#include "features/erp/erp_pdf.h"
#include "features/erp/erp_sources.h"
#include "shared/json.h"

class ErpResultsView;
class ProviderScope;
class QCompleter;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStringListModel;
class QToolButton;
class QVBoxLayout;

// The risks of one address: a summary, the public service's own PDF and the
// official ERP document. With a mission, the address is its first property's,
// the data is cached in its dossier and files go into "rapports"; without one,
// the user types an address or locates himself, and generated files go into
// the history folder "ERP" under Documents.
class ErpScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr int kPositionTimeoutMs = 15000;
  static constexpr int kSuggestionCount = 5;

  // sources: the public services (the screen's own when null); pdf: what the
  // document generation reaches outside (the application's own by default).
  ErpScreen(ProviderScope& scope, std::optional<QString> missionId, ErpSources* sources = nullptr,
            ErpPdfServices pdf = {}, QWidget* parent = nullptr);
  ~ErpScreen() override;

  bool isStandalone() const { return !missionId_.has_value(); }
  bool isLoading() const { return loading_; }
  bool isFromCache() const { return fromCache_; }
  bool isGenerating() const { return generating_; }
  bool isDownloading() const { return downloading_; }
  bool isLocating() const { return locating_; }
  QString address() const { return address_; }
  const Json& data() const { return data_; }
  const std::optional<QString>& error() const { return error_; }
  QString generationStep() const { return step_; }
  int generationPercent() const { return percent_; }
  QLineEdit* addressField() const { return addressField_; }
  QStringList suggestions() const;
  ErpResultsView* results() const { return results_; }
  QWidget* progressOverlay() const { return overlay_; }
  QProgressBar* progressBar() const { return progressBar_; }

  // Gathers the current address's data, from the cache unless forceRefresh.
  void fetch(bool forceRefresh = false);
  // The mission's cache file (none without a mission or when its dossier does not open).
  std::optional<QString> cacheFile() const;
  // The address of the mission's first property.
  std::optional<QString> buildAddress() const;
  // Asks for suggestions of the field's text.
  void suggest(const QString& text);
  void chooseSuggestion(const QString& label);
  void submitAddress();
  void localiser();
  void downloadPdf();
  void askPartiesAndGenerate();
  // With failed sources, asks first; despiteFailedSources: the user has insisted, the
  // answers of those sources print "Information indisponible".
  void generateOfficial(const std::optional<QString>& vendeur, const std::optional<QString>& acquereur,
                        bool despiteFailedSources = false);
  // Documents/ERP, made when missing.
  static QString erpHistoryDir();
  void openErpHistory();
  // Opens the parcel picker around the point; a chosen parcel replaces the data.
  void changerParcelle(double lat, double lon);
  void applyParcelle(const ParcelleFeature& parcelle);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void refreshBusy();
  QWidget* buildAddressBar();
  QWidget* buildProgressOverlay();
  void setData(Json data, bool fromCache);
  void writeCache(const Json& data) const;
  std::optional<Json> readCache() const;
  // A gathered report: cached and shown when whole; with failed sources, the cached
  // report stays when there is one.
  void receive(Json report, const std::function<void(const QString&)>& fail);
  void share(const QString& path);
  // The file under that name in the temporary folder, handed over.
  void shareCopy(const QString& name, const QByteArray& pdf);
  // The file written into the dossier's "rapports", said and handed over.
  void saveToRapports(const QString& name, const QByteArray& pdf, const QString& what);
  // Some answers cannot be given: a source failed, or no cadastral parcel is known.
  bool incomplete() const;
  // Runs then at once when nothing is missing; else says what is (failed sources, no
  // parcel) and runs it only if the user insists.
  void confirmIncomplete(std::function<void()> then);
  // The names of the parties, then the generation.
  void askParties();
  void writeToRapports(const QString& path, const QByteArray& pdf, const QString& what);
  std::optional<QString> rapportsDir() const;
  QString slug() const;

  ProviderScope& scope_;
  std::optional<QString> missionId_;
  std::unique_ptr<ErpSources> ownSources_;
  ErpSources* sources_;
  ErpPdfServices pdf_;

  bool loading_ = true;
  bool fromCache_ = false;
  bool locating_ = false;
  bool downloading_ = false;
  bool generating_ = false;
  QString step_;
  int percent_ = 0;
  QString address_;
  QString lastPicked_;
  Json data_;
  std::optional<QString> error_;
  // Each gathering takes a number; only the latest one sets the data.
  int gathering_ = 0;
  QString suggestionQuery_;

  QToolButton* refresh_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  QLineEdit* addressField_ = nullptr;
  QPushButton* locate_ = nullptr;
  QCompleter* completer_ = nullptr;
  QStringListModel* suggestionModel_ = nullptr;
  QPointer<ErpResultsView> results_;
  QWidget* overlay_ = nullptr;
  QLabel* overlayStep_ = nullptr;
  QLabel* overlayPercent_ = nullptr;
  QLabel* overlayNote_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
};
