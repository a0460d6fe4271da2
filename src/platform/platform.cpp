/*
 * Holds the application's single set of platform services. Each accessor creates its default
 * implementation on first use if nothing was set, then returns a reference to the shared object.
 * Setters replace an entry, so a test double goes in before the code under test asks for the
 * service. Barcode scanners differ: the set keeps a factory, and each call makes a new scanner.
 * registerDefaults() fills the whole set up front, registeredServices() reports what is filled,
 * and reset() empties it.
 */
#include "platform/platform.h"

#include "platform/barcode_scanner.h"
#include "platform/connectivity.h"
#include "platform/location_service.h"
#include "platform/motion_sensors.h"
#include "platform/default_app_opener.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/image_picker.h"
#include "platform/preference_store.h"
#include "platform/room_plan_service.h"
#include "platform/secure_store.h"
#include "platform/speech_recognizer.h"
#include "platform/url_launcher.h"

namespace {
// An empty field means not created yet. Fields are destroyed in reverse order when the process
// exits, so preferences go last.
struct Services {
  std::shared_ptr<PreferenceStore> preferences;
  std::shared_ptr<SecureStore> secureStore;
  std::shared_ptr<UrlLauncher> urlLauncher;
  std::shared_ptr<Connectivity> connectivity;
  std::shared_ptr<ImagePicker> imagePicker;
  std::shared_ptr<SpeechRecognizer> speechRecognizer;
  std::shared_ptr<FilePicker> filePicker;
  std::shared_ptr<DefaultAppOpener> defaultAppOpener;
  std::shared_ptr<RoomPlanService> roomPlan;
  std::shared_ptr<LocationService> location;
  std::shared_ptr<FileSharer> fileSharer;
  std::shared_ptr<MotionSensors> motionSensors;
  std::shared_ptr<DeviceFeedback> deviceFeedback;
  std::function<std::unique_ptr<BarcodeScanner>()> barcodeScannerFactory;
};
Services& services() {
  // Built on the first call, so code running during static initialisation can use it too. It
  // outlives objects local to main().
  static Services s;
  return s;
}
}  // namespace

PreferenceStore& Platform::preferences() {
  // A reference to the pointer itself: assigning p fills the shared entry, where a copy would
  // leave it empty and create a new store at each call.
  auto& p = services().preferences;
  if (!p) p = std::make_shared<PreferenceStore>();
  // The reference carries no ownership: it dangles once a setter or reset() drops the last
  // shared_ptr. Fetch it again rather than keep it.
  return *p;
}

SecureStore& Platform::secureStore() {
  auto& s = services().secureStore;
  if (!s) s = std::make_shared<KeychainSecureStore>();
  return *s;
}

UrlLauncher& Platform::urlLauncher() {
  auto& u = services().urlLauncher;
  if (!u) u = std::make_shared<UrlLauncher>();
  return *u;
}

Connectivity& Platform::connectivity() {
  auto& c = services().connectivity;
  if (!c) c = std::make_shared<SystemConnectivity>();
  return *c;
}

ImagePicker& Platform::imagePicker() {
  auto& p = services().imagePicker;
  if (!p) p = std::make_shared<FileDialogImagePicker>();
  return *p;
}

SpeechRecognizer& Platform::speechRecognizer() {
  auto& r = services().speechRecognizer;
  if (!r) r = std::make_shared<UnavailableSpeechRecognizer>();
  return *r;
}

FilePicker& Platform::filePicker() {
  auto& p = services().filePicker;
  if (!p) p = std::make_shared<FileDialogFilePicker>();
  return *p;
}

LocationService& Platform::location() {
  auto& l = services().location;
  if (!l) l = std::make_shared<SystemLocationService>();
  return *l;
}

DefaultAppOpener& Platform::defaultAppOpener() {
  auto& o = services().defaultAppOpener;
  if (!o) o = std::make_shared<DefaultAppOpener>();
  return *o;
}

RoomPlanService& Platform::roomPlan() {
  auto& r = services().roomPlan;
  if (!r) r = std::make_shared<RoomPlanService>();
  return *r;
}

FileSharer& Platform::fileSharer() {
  auto& s = services().fileSharer;
  if (!s) s = std::make_shared<DialogFileSharer>();
  return *s;
}

MotionSensors& Platform::motionSensors() {
  auto& m = services().motionSensors;
  if (!m) m = std::make_shared<QtMotionSensors>();
  return *m;
}

DeviceFeedback& Platform::deviceFeedback() {
  auto& f = services().deviceFeedback;
  // The base class is the default: its methods do nothing, so callers need no check for a missing
  // device.
  if (!f) f = std::make_shared<DeviceFeedback>();
  return *f;
}

std::unique_ptr<BarcodeScanner> Platform::createBarcodeScanner() {
  // The caller owns the scanner. The fallback below stores no factory, so registeredServices()
  // still leaves out barcodeScanner after it.
  if (const auto& factory = services().barcodeScannerFactory) return factory();
  return std::make_unique<CameraBarcodeScanner>();
}

// Passing null empties the entry, and the next accessor call creates the default again. The same
// holds for the other service setters.
void Platform::setPreferences(std::shared_ptr<PreferenceStore> store) { services().preferences = std::move(store); }
void Platform::setSecureStore(std::shared_ptr<SecureStore> store) { services().secureStore = std::move(store); }
void Platform::setUrlLauncher(std::shared_ptr<UrlLauncher> launcher) { services().urlLauncher = std::move(launcher); }
void Platform::setConnectivity(std::shared_ptr<Connectivity> connectivity) {
  services().connectivity = std::move(connectivity);
}
void Platform::setImagePicker(std::shared_ptr<ImagePicker> picker) { services().imagePicker = std::move(picker); }
void Platform::setSpeechRecognizer(std::shared_ptr<SpeechRecognizer> recognizer) {
  services().speechRecognizer = std::move(recognizer);
}
void Platform::setFilePicker(std::shared_ptr<FilePicker> picker) { services().filePicker = std::move(picker); }
void Platform::setLocation(std::shared_ptr<LocationService> location) {
  services().location = std::move(location);
}

void Platform::setDefaultAppOpener(std::shared_ptr<DefaultAppOpener> opener) {
  services().defaultAppOpener = std::move(opener);
}
void Platform::setRoomPlan(std::shared_ptr<RoomPlanService> service) { services().roomPlan = std::move(service); }
void Platform::setFileSharer(std::shared_ptr<FileSharer> sharer) { services().fileSharer = std::move(sharer); }
void Platform::setMotionSensors(std::shared_ptr<MotionSensors> sensors) {
  services().motionSensors = std::move(sensors);
}
void Platform::setDeviceFeedback(std::shared_ptr<DeviceFeedback> feedback) {
  services().deviceFeedback = std::move(feedback);
}
// An empty function brings back the default scanner.
void Platform::setBarcodeScannerFactory(std::function<std::unique_ptr<BarcodeScanner>()> factory) {
  services().barcodeScannerFactory = std::move(factory);
}
void Platform::registerDefaults() {
  // Called for their side effect: each creates its default only when the entry is empty, so
  // services set earlier are kept.
  preferences();
  secureStore();
  urlLauncher();
  connectivity();
  imagePicker();
  speechRecognizer();
  filePicker();
  defaultAppOpener();
  roomPlan();
  location();
  fileSharer();
  motionSensors();
  deviceFeedback();
  if (!services().barcodeScannerFactory)
    services().barcodeScannerFactory = [] { return std::make_unique<CameraBarcodeScanner>(); };
}

QStringList Platform::registeredServices() {
  // Reads the fields directly, as an accessor would create the very service being asked about.
  const Services& s = services();
  QStringList names;
  const auto add = [&](bool registered, const char* name) {
    if (registered) names << QString::fromLatin1(name);
  };
  add(bool(s.preferences), "preferences");
  add(bool(s.secureStore), "secureStore");
  add(bool(s.urlLauncher), "urlLauncher");
  add(bool(s.connectivity), "connectivity");
  add(bool(s.imagePicker), "imagePicker");
  add(bool(s.speechRecognizer), "speechRecognizer");
  add(bool(s.filePicker), "filePicker");
  add(bool(s.defaultAppOpener), "defaultAppOpener");
  add(bool(s.roomPlan), "roomPlan");
  add(bool(s.location), "location");
  add(bool(s.fileSharer), "fileSharer");
  add(bool(s.motionSensors), "motionSensors");
  add(bool(s.deviceFeedback), "deviceFeedback");
  // Listed once a factory is stored, even if no scanner was made.
  add(bool(s.barcodeScannerFactory), "barcodeScanner");
  return names;
}

// The set itself stays; its entries are released, and services not owned elsewhere are destroyed.
// References to those must no longer be used.
void Platform::reset() { services() = Services{}; }
