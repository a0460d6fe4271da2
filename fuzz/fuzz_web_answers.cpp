// What the outside services answer, read by the application's own clients over HTTP: the
// first byte picks the reader (the drive, the address service, the building database, the
// gas network, the company directory, the risk services, the vendor's status document,
// the template space, the speech-to-text service), the rest are its answers in order.
#include <QDir>

#include <exception>
#include <optional>

#include "answering_server.h"
#include "features/dashboard/tools/bdnb_service.h"
#include "features/dashboard/tools/gaz_network_service.h"
#include "features/diagnostiqueur/company_search_service.h"
#include "features/erp/erp_sources.h"
#include "features/rapports/templates/espace_sync_service.h"
#include "features/rapports/templates/template_storage.h"
#include "services/address_client.h"
#include "services/ai_speech_recognizer.h"
#include "services/drive_check.h"
#include "services/app_gatekeeper.h"
#include "services/google_drive.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/http_client.h"

FUZZ_INITIALIZE

namespace {

fuzz::AnsweringServer& server() {
  static fuzz::AnsweringServer s;
  static const bool pointed = [] {
    for (const char* key : {ServiceUrls::kGoogleDriveKey, ServiceUrls::kGoogleDriveUploadKey, VendorService::kBaseUrlKey})
      Platform::preferences().setString(QString::fromLatin1(key), s.base());
    return true;
  }();
  (void)pointed;
  return s;
}

// Runs one call of a reader and waits for its answer.
void call(const std::function<void(std::function<void()> finished)>& start) {
  bool done = false;
  start([&done] { done = true; });
  fuzz::AnsweringServer::waitUntil([&done] { return done; });
}

void drive(const QObject* context) {
  call([&](auto finished) { checkGoogleDriveConnection("jeton", context, [finished](const DriveCheck&) { finished(); }); });
  call([&](auto finished) { listDriveBackups("jeton", context, [finished](const QList<DriveFile>&) { finished(); }); });
  const QString destination = fuzz::scratch().path() + "/telechargement.zip";
  QFile::remove(destination);
  call([&](auto finished) {
    downloadDriveFileTo("jeton", "f1", destination, context, [finished](bool, const QString&) { finished(); }, {},
                        1 << 20, true);
  });
}

void address(const QObject* context) {
  AddressClient client(server().base());
  call([&](auto finished) { client.searchWithReason("1 rue de la Paix Lyon", 5, context, [finished](AddressSearch) { finished(); }); });
  call([&](auto finished) {
    client.reverse(45.76, 4.83, context, [finished](std::optional<ReverseAddress>) { finished(); });
  });
}

void building(const QObject* context) {
  BdnbOptions options;
  options.addressBase = server().base();
  options.vendorBase = QUrl(server().base());
  call([&](auto finished) {
    fetchBdnbByAddress("1 rue de la Paix Lyon", context, [finished](const BdnbLookup&) { finished(); }, options);
  });
}

void gas(const QObject* context) {
  GazOptions options;
  options.baseUrl = server().base();
  options.cacheDir = fuzz::scratch().path() + "/gaz-cache";
  QDir(options.cacheDir).removeRecursively();
  call([&](auto finished) { fetchGaz(bboxAround(45.76, 4.83), context, [finished](const GazFetch&) { finished(); }, options); });
}

void companies(const QObject* context) {
  const CompanySearchService service(server().base());
  call([&](auto finished) {
    service.searchEntreprises("Durand", context, [finished](const QList<EntrepriseResult>&) { finished(); });
  });
  call([&](auto finished) { service.inlineLookup("Durand", context, [finished](std::optional<Json>) { finished(); }); });
}

void risks(const QObject* context) {
  ErpEndpoints endpoints;
  endpoints.adresse = endpoints.risquesApi = endpoints.risquesPdf = endpoints.errialApi = endpoints.errialSite =
      endpoints.wms = endpoints.cadastre = server().base();
  ErpSources sources(endpoints);
  call([&](auto finished) {
    sources.fetchFullErpReport("1 rue de la Paix Lyon", std::nullopt, context, [finished](const Json&) { finished(); });
  });
  call([&](auto finished) {
    sources.fetchParcellesAround(45.76, 4.83, context, [finished](const QList<ParcelleFeature>&) { finished(); });
  });
}

void vendor(const QObject* context) {
  AppGateOptions options;
  options.baseUrl = QUrl(server().base());
  options.version = "1.2.0";
  options.platform = "linux";
  options.marker = "tarvelinko";
  call([&](auto finished) { checkAppGate(options, context, [finished](const GateResult&) { finished(); }); });
}

void templateSpace(const QObject*) {
  EspaceSyncService service;
  TemplateStorage store(fuzz::freshDocuments());
  call([&](auto finished) { service.login("a@exemple.fr", "secret", [finished](const QString&) { finished(); }); });
  call([&](auto finished) {
    service.remoteList([finished](const QMap<QString, QDateTime>&, const QString&) { finished(); });
  });
  call([&](auto finished) {
    service.download(store, kTemplateTypes.front(), [finished](const QString&) { finished(); });
  });
  call([&](auto finished) { service.syncAll(store, [finished](const QString&, const QString&) { finished(); }); });
}

void speech(const QObject*, const QByteArray& input) {
  HttpResponse response;
  response.status = input.startsWith("HTTP ") ? input.mid(5, 3).toInt() : 200;
  response.body = input.startsWith("HTTP ") ? input.mid(9) : input;
  AISpeechRecognizer::readTranscription(response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray answers = fuzz::bytes(data + 1, size - 1);
  server().setAnswers(answers);
  QObject context;
  try {
    switch (data[0] % 9) {
      case 0: drive(&context); break;
      case 1: address(&context); break;
      case 2: building(&context); break;
      case 3: gas(&context); break;
      case 4: companies(&context); break;
      case 5: risks(&context); break;
      case 6: vendor(&context); break;
      case 7: templateSpace(&context); break;
      case 8: speech(&context, answers); break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
