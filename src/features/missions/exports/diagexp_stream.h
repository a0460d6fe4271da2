#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include "shared/json.h"

class QIODevice;

// A bundle's members that hold files: an object of names to the files' bytes in Base64.
bool isDiagexpFileMember(const std::string& key);

// Writes a bundle as it goes: the members in order, each file's bytes read and encoded
// a slice at a time, so that memory holds one slice whatever the photos weigh. The text
// is the one a whole-object dump indented by two blanks gives.
class DiagexpStreamWriter {
 public:
  explicit DiagexpStreamWriter(QIODevice& out) : out_(out) {}
  void member(const char* key, const Json& value);
  // A member of file names to their contents, read from the files in order.
  void fileMember(const char* key, const std::vector<std::pair<QString, QString>>& namesAndPaths,
                  const std::function<void(qint64 bytes)>& progress);
  // Closes the object; throws on a failed write.
  void finish();

 private:
  void write(const QByteArray& bytes);
  void startMember(const char* key);
  QIODevice& out_;
  bool first_ = true;
};

// A bundle file read as a stream: the file members are decoded straight into files under
// a staging folder, one at a time and a slice at a time (a photo stops one byte past the
// largest picture taken in, so that its check refuses it); every other member is parsed as
// JSON.
struct StreamedBundle {
  Json members = Json::object();  // the members that are not file members, in file order
  struct File {
    std::string member;
    QString name;    // as the bundle names it (not checked here)
    QString staged;  // absolute path of the decoded bytes
  };
  std::vector<File> files;
};

// Throws DiagexpError ("Bundle illisible : objet JSON attendu" for text that is no JSON
// object, nested too deep or too large; "Bundle refusé : la photo « x » est illisible
// (Base64 invalide)" for a file that does not decode), or std::runtime_error when a file
// can't be written. progress gets the fraction of the file read.
StreamedBundle readDiagexpStream(const QString& path, const QString& stagingDir,
                                 const std::function<void(double)>& progress = {});
