#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class PreferenceStore;
class SecureStore;
class UrlLauncher;
class Connectivity;
class ImagePicker;
class SpeechRecognizer;
class BarcodeScanner;
class FilePicker;
class DefaultAppOpener;
class RoomPlanService;
class LocationService;
class FileSharer;
class MotionSensors;
class DeviceFeedback;

// The platform services in use. The host registers the real ones at start-up;
// tests register fakes. A service read before registration gets the real one.
class Platform {
 public:
  static PreferenceStore& preferences();
  static SecureStore& secureStore();
  static UrlLauncher& urlLauncher();
  static Connectivity& connectivity();
  static ImagePicker& imagePicker();
  static SpeechRecognizer& speechRecognizer();
  static FilePicker& filePicker();
  static DefaultAppOpener& defaultAppOpener();
  static RoomPlanService& roomPlan();
  static LocationService& location();
  static FileSharer& fileSharer();
  static MotionSensors& motionSensors();
  static DeviceFeedback& deviceFeedback();
  // A new camera scanner for one scanner page, owned by the caller.
  static std::unique_ptr<BarcodeScanner> createBarcodeScanner();

  static void setPreferences(std::shared_ptr<PreferenceStore> store);
  static void setSecureStore(std::shared_ptr<SecureStore> store);
  static void setUrlLauncher(std::shared_ptr<UrlLauncher> launcher);
  static void setConnectivity(std::shared_ptr<Connectivity> connectivity);
  static void setImagePicker(std::shared_ptr<ImagePicker> picker);
  static void setSpeechRecognizer(std::shared_ptr<SpeechRecognizer> recognizer);
  static void setFilePicker(std::shared_ptr<FilePicker> picker);
  static void setDefaultAppOpener(std::shared_ptr<DefaultAppOpener> opener);
  static void setRoomPlan(std::shared_ptr<RoomPlanService> service);
  static void setLocation(std::shared_ptr<LocationService> location);
  static void setFileSharer(std::shared_ptr<FileSharer> sharer);
  static void setMotionSensors(std::shared_ptr<MotionSensors> sensors);
  static void setDeviceFeedback(std::shared_ptr<DeviceFeedback> feedback);
  static void setBarcodeScannerFactory(std::function<std::unique_ptr<BarcodeScanner>()> factory);
  // Registers the real service for each one not registered yet (the host, before its
  // window opens).
  static void registerDefaults();
  // The services registered so far, by name ("preferences", "secureStore", ...).
  static QStringList registeredServices();
  // Drops every registered service (tests).
  static void reset();
};
