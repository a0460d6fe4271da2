// libzip, in a library of its own: it brings the cryptography library (for its
// encrypted archives) that the application loads only with the first archive.
#include <QDebug>
#include <QFile>
#include <QIODevice>
#include <QUuid>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <list>
#include <memory>
#include <unistd.h>
#include <stdexcept>
#include <vector>

#include "platform/error_text.h"
#include "shared/zip_reader.h"
#include "shared/zip_writer.h"

namespace {

// The message travels as UTF-8 in what(), so whoever catches it has to decode it as UTF-8 to keep
// the accents.
std::runtime_error zipFailure(const QString& message) { return std::runtime_error(message.toStdString()); }

// libzip's cause in French; its own English text goes to the log.
QString zipErrorText(zip_error_t* error) {
  qWarning().noquote() << "libzip" << QString::fromUtf8(zip_error_strerror(error));
  // When libzip recorded an errno, the system's cause is more precise than libzip's own code: a
  // full disk reads as such, not as a general write error.
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
    return systemErrorText(zip_error_code_system(error));
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_MEMORY: return systemErrorText(ENOMEM);
    case ZIP_ER_CANCELLED: return QStringLiteral("annulé");
    case ZIP_ER_NOENT: return systemErrorText(ENOENT);
    case ZIP_ER_OPEN: return QStringLiteral("ouverture impossible : vérifiez que le fichier existe et ses droits");
    case ZIP_ER_READ: return QStringLiteral("lecture du disque impossible : réessayez");
    case ZIP_ER_WRITE: return QStringLiteral("écriture sur le disque impossible : vérifiez la place libre puis réessayez");
    case ZIP_ER_NOZIP: return QStringLiteral("ce fichier n'est pas une archive ZIP");
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_EOF: return QStringLiteral("archive endommagée ou incomplète : refaites-la à partir de l'original");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return QStringLiteral("archive protégée par un mot de passe : enregistrez-la sans mot de passe");
    default: return QStringLiteral("erreur d'archive n° %1 : réessayez").arg(zip_error_code_zip(error));
  }
}

// For zip_open, which reports a bare code and no zip_error_t. The system part is taken from the
// current errno, so this must run right after the failed call, before anything else can change
// errno.
QString openError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString cause = zipErrorText(&error);
  zip_error_fini(&error);
  return cause;
}

// ---- writing ----

// The archive's file as libzip writes it: into a temporary file beside it, through a
// large buffer (libzip's own file writes a few kilobytes per call, and a backup is
// gigabytes), renamed over the target at commit.
class ArchiveFile {
 public:
  // The source and the file it writes, which the archive owns once opened on it.
  static zip_source_t* create(const QString& path, ArchiveFile** file, zip_error_t* error) {
    *file = new ArchiveFile(QFile::encodeName(path));
    // From here on libzip drives the object through call(). If the creation fails no source exists
    // to send ZIP_SOURCE_FREE, so the object is deleted by hand.
    zip_source_t* source = zip_source_function_create(&ArchiveFile::call, *file, error);
    if (!source) delete *file;
    return source;
  }

  // Set before the archive is committed: its bytes reach the disk itself before the
  // commit returns.
  void flushToDisk() { toDisk_ = true; }

 private:
  // 4 MiB, or 4194304 bytes. It is a threshold, not a cap: write() first appends its whole block,
  // then flushes, so the buffer can go past it by one block.
  static constexpr size_t kBuffer = 4 << 20;

  explicit ArchiveFile(QByteArray path) : path_(std::move(path)) { zip_error_init(&error_); }
  // Runs when libzip frees the source. An archive discarded before its commit thus leaves no
  // temporary file behind.
  ~ArchiveFile() {
    dropTemporary();
    zip_error_fini(&error_);
  }

  // The C entry point libzip calls; state is the pointer handed over in create().
  static zip_int64_t call(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ArchiveFile*>(state)->handle(data, length, command);
  }

  // Answers each command of libzip's source protocol. A negative result means failure, and libzip
  // then asks for the cause with ZIP_SOURCE_ERROR, so every failing path must fill error_ before
  // it returns -1.
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        // The set of commands libzip requires of a source it writes an archive to. The reading
        // commands end in the default case, as this object only writes.
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      case ZIP_SOURCE_STAT:
        // Always a new archive: what the target holds is replaced whole at commit.
        return failed(ZIP_ER_READ, ENOENT);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        // The last command libzip sends: nothing may touch the object after this line.
        delete this;
        return 0;
      case ZIP_SOURCE_BEGIN_WRITE:
        return begin();
      case ZIP_SOURCE_WRITE:
        return write(static_cast<const char*>(data), length);
      case ZIP_SOURCE_SEEK_WRITE: {
        // The buffer holds one unbroken run of bytes starting at start_. A move of position_ would
        // break that run, so what is pending goes to the file first.
        if (!flush()) return -1;
        // Resolves the offset against the start, the current position or end_, as libzip asks, and
        // refuses a result outside 0 to end_.
        const zip_int64_t to = zip_source_seek_compute_offset(position_, end_, data, length, &error_);
        if (to < 0) return -1;
        position_ = zip_uint64_t(to);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        // Counts the bytes still in the buffer: libzip sees the logical position, not what has
        // reached the file.
        return zip_int64_t(position_);
      case ZIP_SOURCE_COMMIT_WRITE:
        return commit();
      case ZIP_SOURCE_ROLLBACK_WRITE:
        dropTemporary();
        return 0;
      case ZIP_SOURCE_REMOVE:
        // libzip sends this instead of writing an archive that has no entries. A target that is
        // already absent counts as removed.
        if (::unlink(path_.constData()) != 0 && errno != ENOENT) return failed(ZIP_ER_REMOVE, errno);
        return 0;
      default:
        return failed(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  // Records the cause for ZIP_SOURCE_ERROR and returns -1, so that a case can fail in one
  // statement. Take errno as the argument at once, before another call changes it.
  zip_int64_t failed(int code, int system) {
    zip_error_set(&error_, code, system);
    return -1;
  }

  // Opens a fresh temporary file and resets the offsets. A temporary file left by an earlier
  // attempt is dropped first, since libzip may be asked to close the same archive again after a
  // failure.
  zip_int64_t begin() {
    dropTemporary();
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      // The name is the target's plus 12 hexadecimal digits, such as backup.zip.0123456789ab.
      // Staying in the target's directory keeps both on one file system, which rename() needs.
      temporary_ = path_ + "." + QUuid::createUuid().toByteArray(QUuid::Id128).left(12);
      // O_EXCL makes the call fail on a name already taken rather than overwrite that file; only
      // this failure, EEXIST, leads to another name. The umask narrows the 0666 mode.
      fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) return failed(ZIP_ER_TMPOPEN, errno);
    }
    if (fd_ < 0) return failed(ZIP_ER_TMPOPEN, EEXIST);
    buffer_.clear();
    buffer_.reserve(kBuffer);
    position_ = start_ = end_ = 0;
    return 0;
  }

  zip_int64_t write(const char* data, zip_uint64_t length) {
    // An empty buffer takes its place in the file from the current position. After a seek back to
    // 100 in a file of 5000 bytes, a write of 30 gives start_ 100 and position_ 130, while end_
    // stays 5000.
    if (buffer_.empty()) start_ = position_;
    buffer_.insert(buffer_.end(), data, data + length);
    position_ += length;
    end_ = std::max(end_, position_);
    if (buffer_.size() >= kBuffer && !flush()) return -1;
    return zip_int64_t(length);
  }

  // Writes the buffer at start_ with pwrite, so the descriptor's own offset plays no part. The
  // loop is needed because a call may write fewer bytes than asked. On failure error_ is set and
  // the buffer is kept.
  bool flush() {
    const char* data = buffer_.data();
    size_t left = buffer_.size();
    off_t at = off_t(start_);
    while (left > 0) {
      const ssize_t n = ::pwrite(fd_, data, left, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of 0 bytes sets no errno, so it is reported as a full disk; looping on it could
        // go on forever.
        failed(ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
        return false;
      }
      data += n;
      left -= size_t(n);
      at += n;
    }
    // Written back while the rest is being written: the wait at commit is short.
    if (toDisk_ && !buffer_.empty()) ::sync_file_range(fd_, off_t(start_), off_t(buffer_.size()), SYNC_FILE_RANGE_WRITE);
    // Cleared only now, as the line above still needs the buffer's size. An empty buffer also
    // tells write() to set start_ again.
    buffer_.clear();
    return true;
  }

  // The order matters: pending bytes, then the disk if asked, then close, and the rename last.
  // Until the rename succeeds the target keeps its former content.
  zip_int64_t commit() {
    if (!flush()) return -1;
    if (toDisk_ && ::fdatasync(fd_) != 0) return failed(ZIP_ER_WRITE, errno);
    const int fd = fd_;
    // Forgotten before close(), whose failure still releases the descriptor: dropTemporary() must
    // not close that number a second time, as another thread may have it by then.
    fd_ = -1;
    if (::close(fd) != 0) return failed(ZIP_ER_WRITE, errno);
    if (::rename(temporary_.constData(), path_.constData()) != 0) return failed(ZIP_ER_RENAME, errno);
    // The temporary name no longer exists after the rename; an empty name tells dropTemporary()
    // that there is nothing to unlink.
    temporary_.clear();
    return 0;
  }

  // Can be called at any stage and more than once: fd_ and temporary_ are reset, so a second call
  // does nothing.
  void dropTemporary() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.isEmpty()) ::unlink(temporary_.constData());
    temporary_.clear();
  }

  QByteArray path_;
  QByteArray temporary_;
  int fd_ = -1;
  std::vector<char> buffer_;
  zip_uint64_t start_ = 0;     // where the buffer's first byte goes
  zip_uint64_t position_ = 0;  // where the next write goes
  // The furthest position written. It differs from position_ after libzip has gone back to fill in
  // an entry's header.
  zip_uint64_t end_ = 0;
  bool toDisk_ = false;
  zip_error_t error_;
};

// Builds an archive either in a file or in memory, depending on the constructor. Entries are only
// registered by addBytes and addFile; reading, compressing and writing happen in zip_close, under
// commit or commitToBytes. After a successful close archive_ is null and nothing more may be
// added.
class LibzipWriter : public ZipWriter::Archive {
 public:
  explicit LibzipWriter(const QString& path) : path_(path) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = ArchiveFile::create(path, &file_, &error);
    if (source) {
      archive_ = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
      // The archive owns the source only once it is open. Freeing the source here also deletes the
      // ArchiveFile behind it.
      if (!archive_) zip_source_free(source);
    }
    const QString cause = archive_ ? QString() : zipErrorText(&error);
    zip_error_fini(&error);
    if (!archive_) throw zipFailure("Création de l'archive impossible : " + path + " (" + cause + ")");
  }

  LibzipWriter() {
    zip_error_t error;
    zip_error_init(&error);
    memory_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (memory_) {
      zip_source_keep(memory_);  // read back after zip_close
      archive_ = zip_open_from_source(memory_, ZIP_TRUNCATE, &error);
    }
    const QString cause = archive_ ? QString() : zipErrorText(&error);
    zip_error_fini(&error);
    if (!archive_) throw zipFailure("Création de l'archive impossible (" + cause + ")");
  }

  ~LibzipWriter() override {
    // Drops an archive that was not committed, along with its source and temporary file. It runs
    // before the members are destroyed, so buffers_ is still there while libzip may point into it.
    if (archive_) zip_discard(archive_);
    if (memory_) zip_source_free(memory_);
  }

  void addBytes(const QString& name, const QByteArray& bytes, ZipWriter::Compression c) override {
    // libzip keeps a bare pointer to these bytes until the close. A list is used because its
    // elements never move as it grows, and the QByteArray kept here holds the data alive whatever
    // the caller does with its own.
    const QByteArray& kept = buffers_.emplace_back(bytes);
    zip_source_t* source = zip_source_buffer(archive_, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!source) fail("Ajout impossible de " + name + " à l'archive");
    const zip_int64_t index = zip_file_add(archive_, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // zip_file_add takes the source over only when it succeeds; on failure it is still ours to
    // free. added() then reports the error.
    if (index < 0) zip_source_free(source);
    added(index, name, c);
  }

  void addFile(const QString& name, const QString& sourcePath, ZipWriter::Compression c) override {
    // From offset 0, with -1 for everything up to the end of the file. The content is read at
    // commit, so the file must still be there then.
    zip_source_t* source = zip_source_file(archive_, QFile::encodeName(sourcePath).constData(), 0, -1);
    if (!source) fail("Lecture impossible de " + sourcePath);
    const zip_int64_t index = zip_file_add(archive_, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
    added(index, name, c);
  }

  void commit(const ZipWriter::Progress& progress, ZipWriter::Flush flush) override {
    if (flush == ZipWriter::Flush::ToDisk) {
      if (!file_) throw std::logic_error("flush to disk of an archive built in memory");
      // Has to come before zip_close, during which ArchiveFile flushes and commits.
      file_->flushToDisk();
    }
    // Shared by the two callbacks below: the progress one records that the caller wants to stop,
    // the cancel one passes it to libzip. Once stopped is set, progress is not called again.
    struct Follow {
      const ZipWriter::Progress* progress;
      bool stopped = false;
    } follow{&progress};
    if (progress) {
      // The 0.002 step limits the calls to about one for each 0.2 % of the work, some 500 for a
      // whole archive however large it is.
      zip_register_progress_callback_with_state(
          archive_, 0.002,
          [](zip_t*, double fraction, void* state) {
            auto* f = static_cast<Follow*>(state);
            if (!f->stopped && !(*f->progress)(fraction)) f->stopped = true;
          },
          nullptr, &follow);
      zip_register_cancel_callback_with_state(
          archive_, [](zip_t*, void* state) { return static_cast<Follow*>(state)->stopped ? 1 : 0; }, nullptr,
          &follow);
    }
    // stopped is looked at only when the close fails: a stop asked too late to prevent it leaves a
    // complete archive and counts as success.
    if (zip_close(archive_) != 0) {
      // Still open: nothing may call back into this frame once it is gone.
      zip_register_progress_callback_with_state(archive_, 0, nullptr, nullptr, nullptr);
      zip_register_cancel_callback_with_state(archive_, nullptr, nullptr, nullptr);
      // libzip removed its temporary file; the archive is dropped whole.
      if (follow.stopped) {
        zip_discard(archive_);
        // zip_discard has freed the archive, and the destructor must not discard it again.
        archive_ = nullptr;
        throw std::runtime_error("Sauvegarde annulée.");
      }
      fail("Écriture de l'archive impossible");
    }
    // The successful close freed the archive and the ArchiveFile with it, so file_ must not be
    // used from here on either.
    archive_ = nullptr;
    buffers_.clear();
  }

  // Closes the archive, then reads it back from memory_, which outlives the close thanks to the
  // reference kept in the constructor. An empty result means that the archive had no entries or
  // could not be read back.
  QByteArray commitToBytes() override {
    if (!memory_) throw std::logic_error("commitToBytes on an archive written to a file");
    if (zip_close(archive_) != 0) fail("Écriture de l'archive impossible");
    archive_ = nullptr;
    buffers_.clear();
    QByteArray out;
    // An archive without entries is deleted by libzip instead of being written, and there is
    // nothing to open.
    if (zip_source_is_deleted(memory_) || zip_source_open(memory_) != 0) return out;
    if (zip_source_seek(memory_, 0, SEEK_END) == 0) {
      const zip_int64_t size = zip_source_tell(memory_);
      if (size > 0 && zip_source_seek(memory_, 0, SEEK_SET) == 0) {
        out.resize(qsizetype(size));
        if (zip_source_read(memory_, out.data(), zip_uint64_t(size)) != size) out.clear();
      }
    }
    zip_source_close(memory_);
    return out;
  }

 private:
  // Reads the cause from archive_, so it must be called while the archive is still open.
  [[noreturn]] void fail(const QString& what) const {
    const QString where = path_.isEmpty() ? QString() : " : " + path_;
    throw zipFailure(what + where + " (" + archiveError() + ")");
  }

  QString archiveError() const { return zipErrorText(zip_get_error(archive_)); }

  // The common end of addBytes and addFile. A negative index is the failure of zip_file_add, whose
  // cause the archive still holds.
  void added(zip_int64_t index, const QString& name, ZipWriter::Compression c) {
    if (index < 0) fail("Ajout impossible de " + name + " à l'archive");
    const int method = c == ZipWriter::Compression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // The final 0 leaves the compression level at libzip's default.
    if (zip_set_file_compression(archive_, zip_uint64_t(index), method, 0) != 0)
      fail("Compression impossible de " + name);
  }

  QString path_;
  zip* archive_ = nullptr;
  ArchiveFile* file_ = nullptr;   // file archives: owned by archive_
  zip_source* memory_ = nullptr;  // in-memory archives: the buffer libzip writes into
  std::list<QByteArray> buffers_;  // libzip reads them only at commit
};

// ---- reading from memory, with a limit ----

class LibzipReader : public ZipReader::Archive {
 public:
  // The source points straight into bytes_ without a copy, so bytes_ must stay unchanged as long
  // as the archive is open. The limit covers all reads of this object together, not each entry.
  LibzipReader(QByteArray bytes, int64_t maxTotalBytes) : bytes_(std::move(bytes)), maxTotalBytes_(maxTotalBytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(bytes_.constData(), static_cast<zip_uint64_t>(bytes_.size()), 0, &error);
    if (source) {
      archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
      if (!archive_) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!archive_) throw zipFailure(QStringLiteral("archive ZIP illisible"));
  }

  ~LibzipReader() override {
    if (archive_) zip_discard(archive_);
  }

  // Entries whose name cannot be read are skipped, so a position in this list is not always an
  // index for readAt; entries() keeps the positions.
  QStringList names() const override {
    QStringList list;
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < n; ++i)
      if (const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS))
        list << QString::fromUtf8(name);
    return list;
  }

  QList<ZipReader::Entry> entries() const override {
    QList<ZipReader::Entry> list;
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      ZipReader::Entry e;
      if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) == 0) {
        if (st.valid & ZIP_STAT_NAME) e.name = QString::fromUtf8(st.name);
        e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
      }
      e.directory = e.name.endsWith(u'/');
      // Added even when the entry's data could not be read, so that the position in the list stays
      // the archive's index, as readAt expects.
      list << e;
    }
    return list;
  }

  bool contains(const QString& name) const override {
    return zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
  }

  QByteArray read(const QString& name) override {
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zip_name_locate(archive_, utf8.constData(), ZIP_FL_ENC_GUESS);
    if (index < 0) throw zipFailure(QStringLiteral("élément « %1 » absent de l'archive").arg(name));
    return readAt(static_cast<int>(index));
  }

  // Inflates one entry and adds its size to readSoFar_, so reading the same entry twice counts
  // twice. It throws on an unreadable entry or once the limit is passed.
  QByteArray readAt(int index) override {
    const char* stored = zip_get_name(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
    const QString name = stored ? QString::fromUtf8(stored) : QString::number(index);
    zip_stat_t st;
    zip_stat_init(&st);
    // Refuses an entry whose declared size is already beyond what is left, before inflating
    // anything. With a limit of 100 and 95 bytes read, a declared size of 6 is refused and 5 goes
    // on.
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > static_cast<zip_uint64_t>(maxTotalBytes_ - readSoFar_))
      tooBig();
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file) throw zipFailure(QStringLiteral("élément « %1 » illisible").arg(name));
    // The declared size may lie: the limit holds on what is actually inflated.
    QByteArray out;
    char chunk[64 * 1024];
    for (;;) {
      // Never ask for more than one byte past the limit: that byte is the proof.
      const int64_t wanted = std::min<int64_t>(sizeof chunk, maxTotalBytes_ - readSoFar_ + 1);
      const zip_int64_t n = zip_fread(file, chunk, static_cast<zip_uint64_t>(wanted));
      if (n < 0) {
        zip_fclose(file);
        throw zipFailure(QStringLiteral("élément « %1 » illisible (archive abîmée)").arg(name));
      }
      if (n == 0) break;
      readSoFar_ += n;
      // With a limit of 100 and 95 bytes read, at most 6 are asked for: 5 bring the total to
      // exactly 100 and are accepted, a sixth makes 101 and the entry is refused.
      if (readSoFar_ > maxTotalBytes_) {
        zip_fclose(file);
        tooBig();
      }
      out.append(chunk, static_cast<qsizetype>(n));
    }
    zip_fclose(file);
    return out;
  }

  int64_t bytesInflated() const override { return readSoFar_; }

 private:
  [[noreturn]] void tooBig() const {
    // Whole units of 1048576 bytes: a limit of 52428800 is shown as 50.
    throw zipFailure(
        QStringLiteral("fichier refusé : son contenu décompressé dépasse %1 Mo, ce qui est anormal pour ce type de fichier")
            .arg(maxTotalBytes_ / (1024 * 1024)));
  }

  QByteArray bytes_;
  zip* archive_ = nullptr;
  int64_t maxTotalBytes_;
  int64_t readSoFar_ = 0;
};

// ---- reading from a file, member by member ----

class LibzipFileReader : public ZipFileReader::Archive {
 public:
  explicit LibzipFileReader(const QString& path) {
    int error = 0;
    // ZIP_CHECKCONS adds consistency checks of the archive's structure at opening, so some damaged
    // archives are refused before any member is extracted.
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive_) throw zipFailure(openError(error));
  }

  ~LibzipFileReader() override { zip_discard(archive_); }

  // Gives one element for each entry, even when its name or sizes are missing, so a position in
  // the list is the index that extract takes.
  QList<ZipFileReader::Member> members() const override {
    QList<ZipFileReader::Member> list;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      ZipFileReader::Member m;
      if (const char* raw = zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS)) {
        m.named = true;
        m.name = QString::fromUtf8(raw);
      }
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      // Archives made on Unix keep the file mode in the upper 16 bits. A mode of 0120777 masked
      // with 0170000 gives 0120000, a symbolic link; a regular file's 0100644 gives 0100000.
      if (zip_file_get_external_attributes(archive_, zip_uint64_t(i), 0, &opsys, &attributes) == 0)
        m.symlink = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0170000) == 0120000;
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(archive_, zip_uint64_t(i), 0, &st) == 0) {
        // A size that is missing or does not fit a signed 64-bit integer is not copied: the field
        // keeps the value a new Member has.
        if ((st.valid & ZIP_STAT_SIZE) && st.size <= zip_uint64_t(INT64_MAX)) m.size = int64_t(st.size);
        if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size <= zip_uint64_t(INT64_MAX))
          m.compressedSize = int64_t(st.comp_size);
      }
      list << m;
    }
    return list;
  }

  // Writes one member to out. Deflated members go to inflateRaw, which can measure what was
  // consumed; the others are read through libzip. On any result but None, out may already hold
  // part of the member, and the caller must not keep it.
  ZipFileReader::Failure extract(int index, QIODevice& out, QString* cause, int64_t maxBytes,
                                 const ZipFileReader::Density& density, ZipFileReader::Extracted* extracted) override {
    using Failure = ZipFileReader::Failure;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, zip_uint64_t(index), 0, &st) != 0) {
      *cause = zipErrorText(zip_get_error(archive_));
      return Failure::Unreadable;
    }
    const bool clear = !(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE;
    const bool known = (st.valid & ZIP_STAT_COMP_METHOD) && (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_CRC) &&
                       (st.valid & ZIP_STAT_SIZE);
    if (clear && known && st.comp_method == ZIP_CM_DEFLATE)
      return inflateRaw(index, st, out, cause, maxBytes, density, extracted);
    // A density limit compares the output with the compressed bytes consumed. libzip's decoded
    // stream does not give that count, so only deflate, measured in inflateRaw, and stored
    // members, where both are equal, are accepted.
    if (density.bounded() && !(clear && known && st.comp_method == ZIP_CM_STORE)) {
      *cause = QStringLiteral("compressé d'une manière que Tarvelinko n'emploie pas (méthode %1)").arg(st.comp_method);
      return Failure::Unreadable;
    }
    zip_file_t* in = zip_fopen_index(archive_, zip_uint64_t(index), 0);
    if (!in) {
      *cause = zipErrorText(zip_get_error(archive_));
      return Failure::Unreadable;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(in, zip_fclose);
    std::vector<char> buffer(1 << 20);
    int64_t written = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
      if (n < 0) {
        *cause = zipErrorText(zip_file_get_error(in));
        return Failure::Damaged;
      }
      // A stored member consumes what it writes.
      extracted->consumed = extracted->written = written;
      if (n == 0) return Failure::None;
      written += n;
      if (written > maxBytes) {
        *cause = QStringLiteral("taille déclarée dépassée");
        return Failure::Damaged;
      }
      if (out.write(buffer.data(), n) != n) {
        // An empty cause tells the caller that the failure comes from out and not from the
        // archive.
        cause->clear();
        return Failure::WriteFailed;
      }
    }
  }

 private:
  // A deflated member inflated here, from its stored bytes: what the inflater consumed is
  // known at every step, and nothing may follow the end of its stream.
  ZipFileReader::Failure inflateRaw(int index, const zip_stat_t& st, QIODevice& out, QString* cause, int64_t maxBytes,
                                    const ZipFileReader::Density& density, ZipFileReader::Extracted* extracted) {
    using Failure = ZipFileReader::Failure;
    const auto damaged = [cause](const QString& why) {
      *cause = why;
      return Failure::Damaged;
    };
    // ZIP_FL_COMPRESSED gives the stored bytes as they are. libzip then checks neither size nor
    // CRC of the content, which is why both are compared at the end of this method.
    zip_file_t* in = zip_fopen_index(archive_, zip_uint64_t(index), ZIP_FL_COMPRESSED);
    if (!in) {
      *cause = zipErrorText(zip_get_error(archive_));
      return Failure::Unreadable;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(in, zip_fclose);
    // The zeroed structure makes zlib use its own allocator, and inflateInit2 requires those
    // fields to be set beforehand.
    z_stream z{};
    // The negative window size means raw deflate: a ZIP member has no zlib header or trailer
    // around its stream.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
      *cause = systemErrorText(ENOMEM);
      return Failure::Unreadable;
    }
    std::unique_ptr<z_stream, int (*)(z_stream*)> ender(&z, inflateEnd);
    std::vector<unsigned char> input(1 << 16);
    std::vector<unsigned char> output(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    int64_t written = 0;
    for (;;) {
      if (z.avail_in == 0) {
        const zip_int64_t n = zip_fread(in, input.data(), input.size());
        if (n < 0) {
          *cause = zipErrorText(zip_file_get_error(in));
          return Failure::Damaged;
        }
        if (n == 0) return damaged(QStringLiteral("données compressées incomplètes"));
        z.next_in = input.data();
        z.avail_in = uInt(n);
      }
      // Each pass starts with an empty output buffer, so at most 1 MiB is inflated before the
      // limits below are checked.
      z.next_out = output.data();
      z.avail_out = uInt(output.size());
      const int result = inflate(&z, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        return damaged(QStringLiteral("données compressées invalides"));
      const int64_t produced = int64_t(output.size() - z.avail_out);
      written += produced;
      extracted->consumed = int64_t(z.total_in);
      extracted->written = written;
      // Both limits are checked before the block is written, so the block that exceeds them never
      // reaches out.
      if (written > maxBytes) return damaged(QStringLiteral("taille déclarée dépassée"));
      // The quotient is a whole number and must exceed the ratio. With a floor of 1000000 and a
      // ratio of 1000, 1048576 bytes from 1000 consumed give 1048 and are refused; from 1048
      // consumed they give 1000 and pass. Up to the floor, small outputs are not judged.
      if (density.bounded() && written > density.floor && written / std::max<int64_t>(1, int64_t(z.total_in)) > density.ratio)
        return damaged(QStringLiteral("il se décompresse bien au-delà de ce que ses données compressées contiennent"));
      crc = crc32(crc, output.data(), uInt(produced));
      if (out.write(reinterpret_cast<const char*>(output.data()), produced) != produced) {
        cause->clear();
        return Failure::WriteFailed;
      }
      if (result == Z_STREAM_END) break;
      // The output buffer was empty and input remains, yet nothing came out: another pass would
      // not get further, so the loop ends here.
      if (result == Z_BUF_ERROR && produced == 0 && z.avail_in != 0)
        return damaged(QStringLiteral("données compressées invalides"));
    }
    // Bytes stored after the end of the stream are no part of the member.
    unsigned char more = 0;
    if (z.avail_in != 0 || zip_fread(in, &more, 1) != 0)
      return damaged(QStringLiteral("des données suivent la fin de son flux compressé"));
    // st.size and st.crc can be relied on as present, because extract sends a member here only
    // when its size, CRC, method and compressed size are all known.
    if (uint64_t(written) != st.size) return damaged(QStringLiteral("taille différente de celle déclarée"));
    if (crc != st.crc) return damaged(QStringLiteral("somme de contrôle (CRC) fausse"));
    return Failure::None;
  }

  zip_t* archive_ = nullptr;
};

}  // namespace

// A null path selects the archive in memory, to be finished with commitToBytes; otherwise commit
// writes the file. The caller owns the object, and a failed creation comes out as an exception,
// not as a null pointer.
extern "C" Q_DECL_EXPORT ZipWriter::Archive* tarvelinko_zip_writer_new(const QString* path) {
  if (path) return new LibzipWriter(*path);
  return new LibzipWriter();
}

// bytes must not be null. The reader keeps its own QByteArray, and maxTotalBytes bounds everything
// it will inflate during its life.
extern "C" Q_DECL_EXPORT ZipReader::Archive* tarvelinko_zip_reader_new(const QByteArray* bytes, int64_t maxTotalBytes) {
  return new LibzipReader(*bytes, maxTotalBytes);
}

// path must not be null. The caller owns the reader, whose destructor closes the archive; a file
// that cannot be opened throws with the cause in French.
extern "C" Q_DECL_EXPORT ZipFileReader::Archive* tarvelinko_zip_file_reader_new(const QString* path) {
  return new LibzipFileReader(*path);
}
