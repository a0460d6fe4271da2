#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
struct PickedImage;

// Photos attached to records: copied into the "photos" folder of the mission's dossier
// and stored as paths relative to Documents ("dossiers/2026/MIS-1/photos/zpso_1a2b3c4d.jpg").
class PhotoService {
 public:
  static constexpr int kMaxWidth = 2400;
  static constexpr int kQuality = 80;

  using Done = std::function<void(std::optional<QString> storedPath)>;
  // Asks for the source (camera or photo library), then the picture, and stores it.
  // Hands back nothing when the user cancels or when it fails; a failure is shown as
  // "Photo impossible : <cause>". The dossier folder is absolute or relative to Documents.
  // The picture is read and checked on threads of their own; a context that goes away ends
  // them first (WidgetWork::finishFor()). Once the context is gone, nothing is stored nor
  // handed back, and its window (if still there) says a photo being checked was not stored.
  static void pickAndStore(QWidget* context, const QString& dossierDir, const QString& prefix, Done done);

  // Whether the bytes are a picture within the size limits that decodes.
  static bool isReadable(const QByteArray& bytes);
  // The same verdict on a photo this program stored, without decoding a JPEG: its header
  // (format, size within the limits, tables) and its markers running to the end of the
  // image, which is what a cut or damaged photo fails. Other formats are decoded.
  static bool isWhole(const QByteArray& bytes);
  // Writes the picture into <dossierDir>/photos and returns its stored path;
  // throws std::runtime_error with a French cause ("Photo illisible" for bytes that
  // are no picture, or one beyond the size limits).
  static QString store(const PickedImage& image, const QString& dossierDir, const QString& prefix);
  // <prefix>_<8 hexadecimal characters><extension of the source, or ".jpg">
  static QString newFileName(const QString& prefix, const QString& sourceName);
  // The file of a stored path; empty when the path would leave Documents.
  static QString absolute(const QString& storedPath);

 private:
  // store() with the picture's readability already known.
  static QString write(const PickedImage& image, const QString& dossierDir, const QString& prefix, bool readable);
};
