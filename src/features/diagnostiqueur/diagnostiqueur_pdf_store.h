#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// Copies of the certificate and insurance PDFs of the profiles, kept in
// Documents/diagnostiqueur_pdfs and stored in the profile as that relative path.
// Only files of that folder are ever read back: a path taken from an imported or
// synchronised profile cannot point anywhere else on the machine.
class DiagnostiqueurPdfStore {
 public:
  static constexpr const char* kFolder = "diagnostiqueur_pdfs";

  // A copy that could not be made; carries the French message.
  class Error : public std::runtime_error {
   public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

   private:
    QString message_;
  };

  // Copies the chosen file as "<prefix>_<milliseconds>.pdf" and returns
  // "diagnostiqueur_pdfs/<prefix>_<milliseconds>.pdf". Throws Error when the file
  // is not a PDF or cannot be copied.
  static QString importPdf(const QString& sourcePath, const QString& prefix);

  // The file a stored value designates, when it is an existing PDF of the folder.
  // An absolute path written on another machine designates the file of the same
  // name in this machine's folder.
  static std::optional<QString> resolve(const QString& stored);

  // Every PDF of the folder, those a profile no longer names included (a copy is never
  // removed when the profile's file is replaced).
  static QStringList files();
};
