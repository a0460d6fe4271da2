#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

enum class ImageSource { Camera, Gallery };

// What the caller does with the picture. One it keeps is still handed back when its widget
// goes while the file is being read, if the widget ends its work first
// (WidgetWork::finishFor()); one it only looks at is dropped with the widget.
enum class PickedUse { Kept, LookedAt };

// A picture as picked: its original file name (for the extension) and its bytes.
struct PickedImage {
  QString fileName;
  QByteArray bytes;
};

// Picks one picture for the photo service. Callbacks receive nothing and an empty
// error when the user cancels, or a French cause when the picture cannot be had.
class ImagePicker {
 public:
  using Done = std::function<void(std::optional<PickedImage> image, QString error)>;
  virtual ~ImagePicker() = default;
  // A picture wider than maxWidth comes back scaled down to it and re-encoded with
  // the given quality (0-100); a narrower one comes back untouched.
  virtual void pickImage(QWidget* parent, ImageSource source, int maxWidth, int quality, PickedUse use,
                         Done done) = 0;

  // Reads a picture file as above; throws std::runtime_error with a French message.
  static PickedImage readScaled(const QString& path, int maxWidth, int quality);
};

// The desktop: a file dialog for the photo library. This computer serves no camera.
class FileDialogImagePicker : public ImagePicker {
 public:
  void pickImage(QWidget* parent, ImageSource source, int maxWidth, int quality, PickedUse use,
                 Done done) override;
};

// Answers every request with the prepared outcome (tests).
class FakeImagePicker : public ImagePicker {
 public:
  struct Request {
    ImageSource source;
    int maxWidth;
    int quality;
    PickedUse use;
  };
  void pickImage(QWidget*, ImageSource source, int maxWidth, int quality, PickedUse use, Done done) override {
    requests << Request{source, maxWidth, quality, use};
    done(image, error);
  }
  std::optional<PickedImage> image;
  QString error;
  QList<Request> requests;
};
