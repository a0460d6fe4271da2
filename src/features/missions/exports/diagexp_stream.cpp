#include "features/missions/exports/diagexp_stream.h"

#include <QDir>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "features/missions/exports/diagexp_service.h"
#include "platform/error_text.h"
#include "platform/image_limits.h"
#include "services/backup_restore.h"

namespace {

// A slice of a file: 48 KiB of bytes are 64 KiB of Base64, with no fill in between.
constexpr qint64 kSlice = 48 * 1024;
// What one member other than files may weigh: a dossier's rows, not its photos.
constexpr qint64 kMaxMemberBytes = 512LL << 20;
constexpr int kMaxNameBytes = 64 * 1024;

[[noreturn]] void unreadable() { throw DiagexpError("Bundle illisible : objet JSON attendu"); }

[[noreturn]] void badFile(const QString& name) {
  throw DiagexpError(("Bundle refusé : la photo « " + name + " » est illisible (Base64 invalide)").toStdString());
}

// The file's bytes, a buffer at a time.
class Source {
 public:
  explicit Source(QFile& file) : file_(file), size_(file.size()) {}
  int peek() {
    if (pos_ >= buffer_.size() && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  void skipSpace() {
    for (int c = peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peek()) ++pos_;
  }
  void expect(char wanted) {
    skipSpace();
    if (get() != wanted) unreadable();
  }
  // Appends to out the bytes up to the next quote or backslash, which stays next, or to the
  // end of what is read in (no more than one read's worth at a time, so that a long text
  // is taken a slice at a time).
  enum class Run { Stopped, More, End };
  Run appendUntilQuoteOrEscape(QByteArray& out) {
    if (pos_ >= buffer_.size() && !fill()) return Run::End;
    const char* begin = buffer_.constData() + pos_;
    const char* end = buffer_.constData() + buffer_.size();
    const char* quote = static_cast<const char*>(std::memchr(begin, '"', size_t(end - begin)));
    const char* limit = quote ? quote : end;
    const char* escape = static_cast<const char*>(std::memchr(begin, '\\', size_t(limit - begin)));
    const char* stop = escape ? escape : limit;
    out.append(begin, stop - begin);
    pos_ += stop - begin;
    return stop != end ? Run::Stopped : Run::More;
  }
  double fraction() const { return size_ > 0 ? double(read_ - buffer_.size() + pos_) / double(size_) : 1.0; }

 private:
  bool fill() {
    buffer_ = file_.read(256 * 1024);
    read_ += buffer_.size();
    pos_ = 0;
    return !buffer_.isEmpty();
  }
  QFile& file_;
  qint64 size_;
  qint64 read_ = 0;
  QByteArray buffer_;
  qsizetype pos_ = 0;
};

// The raw text of a string, from its opening quote (already read) to its closing one,
// quotes included.
QByteArray rawString(Source& in, qint64 limit) {
  QByteArray raw("\"");
  for (;;) {
    const int c = in.get();
    if (c < 0 || raw.size() > limit) unreadable();
    raw += char(c);
    if (c == '\\') {
      const int next = in.get();
      if (next < 0) unreadable();
      raw += char(next);
    } else if (c == '"') {
      return raw;
    }
  }
}

QString decodedString(const QByteArray& raw) {
  const Json parsed = json::tryParse(raw);
  if (!parsed.is_string()) unreadable();
  return json::qstr(parsed.get<std::string>());
}

// A member's name and its colon; then the value's first character is next.
QString memberName(Source& in) {
  in.expect('"');
  const QString name = decodedString(rawString(in, kMaxNameBytes));
  in.expect(':');
  in.skipSpace();
  return name;
}

// The raw text of any value, brackets counted (never deeper than the reader allows).
QByteArray rawValue(Source& in) {
  in.skipSpace();
  QByteArray raw;
  int depth = 0;
  for (;;) {
    const int c = in.peek();
    if (c < 0) unreadable();
    if (raw.size() > kMaxMemberBytes) unreadable();
    if (c == '"') {
      in.get();
      raw += rawString(in, kMaxMemberBytes);
    } else if (c == '{' || c == '[') {
      in.get();
      if (++depth > json::kMaxDepth) unreadable();
      raw += char(c);
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;
      in.get();
      --depth;
      raw += char(c);
    } else if (c == ',' && depth == 0) {
      break;
    } else {
      in.get();
      raw += char(c);
    }
    if (depth == 0 && !raw.isEmpty() && (raw.back() == '"' || raw.back() == '}' || raw.back() == ']')) break;
  }
  return raw;
}

// A Base64 string (its opening quote read) decoded into out, a slice at a time: memory
// holds one slice whatever the file weighs. No more than maxBytes are written (the rest is
// read past), so that a photo larger than any picture the program takes in stops there.
void decodeInto(Source& in, QFile& out, const QString& name, qint64 maxBytes) {
  QByteArray pending;
  qint64 written = 0;
  const auto flush = [&](bool last) {
    const qsizetype whole = last ? pending.size() : pending.size() / 4 * 4;
    if (whole == 0) return;
    const auto decoded = QByteArray::fromBase64Encoding(pending.left(whole), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) badFile(name);
    const qint64 kept = std::min<qint64>(decoded.decoded.size(), std::max<qint64>(0, maxBytes - written));
    if (out.write(decoded.decoded.constData(), kept) != kept)
      throw std::runtime_error(("Écriture impossible de la photo « " + name + " » (" + fileErrorText(out) + ")")
                                   .toStdString());
    written += kept;
    pending.remove(0, whole);
  };
  for (;;) {
    const Source::Run run = in.appendUntilQuoteOrEscape(pending);
    if (run == Source::Run::End) unreadable();
    if (pending.size() >= 64 * 1024) flush(false);
    if (run == Source::Run::More) continue;
    if (in.get() == '"') break;
    // The only escape a Base64 text may hold.
    if (in.get() != '/') badFile(name);
    pending += '/';
  }
  flush(true);
}

}  // namespace

bool isDiagexpFileMember(const std::string& key) {
  return key == "media_bundle" || key == "dossier_files" || key == "profile_files";
}

void DiagexpStreamWriter::write(const QByteArray& bytes) {
  if (out_.write(bytes) != bytes.size()) throw std::runtime_error("Écriture du fichier impossible");
}

void DiagexpStreamWriter::startMember(const char* key) {
  write(first_ ? "{\n  " : ",\n  ");
  first_ = false;
  write(json::dump(Json(key)).toUtf8() + ": ");
}

void DiagexpStreamWriter::member(const char* key, const Json& value) {
  startMember(key);
  // Strings are escaped: every line break of the text is the dump's own.
  write(json::dump(value, 2).toUtf8().replace('\n', "\n  "));
}

void DiagexpStreamWriter::fileMember(const char* key, const std::vector<std::pair<QString, QString>>& namesAndPaths,
                                     const std::function<void(qint64 bytes)>& progress) {
  startMember(key);
  if (namesAndPaths.empty()) return write("{}");
  bool first = true;
  for (const auto& [name, path] : namesAndPaths) {
    write(first ? "{\n    " : ",\n    ");
    first = false;
    write(json::dump(Json(name.toStdString())).toUtf8() + ": \"");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error(("Lecture impossible : " + path + " (" + fileErrorText(file) + ")").toStdString());
    for (;;) {
      const QByteArray slice = file.read(kSlice);
      if (slice.isEmpty()) break;
      write(slice.toBase64());
      if (progress) progress(slice.size());
    }
    if (file.error() != QFileDevice::NoError)
      throw std::runtime_error(("Lecture impossible : " + path + " (" + fileErrorText(file) + ")").toStdString());
    write("\"");
  }
  write("\n  }");
}

void DiagexpStreamWriter::finish() { write(first_ ? "{}" : "\n}"); }

StreamedBundle readDiagexpStream(const QString& path, const QString& stagingDir,
                                 const std::function<void(double)>& progress) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(("Lecture impossible : " + path + " (" + fileErrorText(file) + ")").toStdString());
  if (!QDir().mkpath(stagingDir))
    throw std::runtime_error(("Création du dossier impossible : " + stagingDir).toStdString());
  Source in(file);
  StreamedBundle out;
  in.expect('{');
  in.skipSpace();
  if (in.peek() == '}') {
    in.get();
  } else {
    for (;;) {
      const std::string key = memberName(in).toStdString();
      if (isDiagexpFileMember(key) && in.peek() == '{') {
        in.get();
        in.skipSpace();
        if (in.peek() == '}') {
          in.get();
        } else {
          for (;;) {
            const QString name = memberName(in);
            if (in.get() != '"') badFile(name);
            const QString staged = stagingDir + '/' + QString::number(out.files.size());
            QFile target(staged);
            if (!target.open(QIODevice::WriteOnly))
              throw std::runtime_error(
                  ("Écriture impossible de la photo « " + name + " » (" + fileErrorText(target) + ")").toStdString());
            // One byte past the bound is enough for the photo to be refused as too large.
            decodeInto(in, target, name,
                       BackupRestore::isPhotoName(name) ? image_limits::kMaxBytes + 1 : INT64_MAX);
            if (!target.flush())
              throw std::runtime_error(
                  ("Écriture impossible de la photo « " + name + " » (" + fileErrorText(target) + ")").toStdString());
            out.files.push_back({key, name, staged});
            if (progress) progress(in.fraction());
            in.skipSpace();
            const int c = in.get();
            if (c == '}') break;
            if (c != ',') unreadable();
          }
        }
        out.members.erase(key);
      } else {
        const Json value = json::tryParse(rawValue(in));
        if (value.is_discarded()) unreadable();
        out.members[key] = value;
      }
      in.skipSpace();
      const int c = in.get();
      if (c == '}') break;
      if (c != ',') unreadable();
    }
  }
  in.skipSpace();
  if (in.peek() >= 0) unreadable();
  if (progress) progress(1.0);
  return out;
}
