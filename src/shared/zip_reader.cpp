#include "shared/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <stdexcept>

#include "shared/error_text.h"

ZipReader::ZipReader(QByteArray bytes, int64_t maxTotalBytes)
    : bytes_(std::move(bytes)), maxTotalBytes_(maxTotalBytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes_.constData(), static_cast<zip_uint64_t>(bytes_.size()), 0, &error);
  if (source) {
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_) zip_source_free(source);
  }
  zip_error_fini(&error);
  if (!archive_) throw failure(QStringLiteral("archive ZIP illisible"));
}

ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

QStringList ZipReader::names() const {
  QStringList list;
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS))
      list << QString::fromUtf8(name);
  return list;
}

QList<ZipReader::Entry> ZipReader::entries() const {
  QList<Entry> list;
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    Entry e;
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) == 0) {
      if (st.valid & ZIP_STAT_NAME) e.name = QString::fromUtf8(st.name);
      e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    }
    e.directory = e.name.endsWith(u'/');
    list << e;
  }
  return list;
}

bool ZipReader::contains(const QString& name) const {
  return zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

void ZipReader::tooBig() const {
  throw failure(QStringLiteral("fichier refusé : son contenu décompressé dépasse %1 Mo, ce qui est anormal pour ce type de fichier")
                    .arg(maxTotalBytes_ / (1024 * 1024)));
}

QByteArray ZipReader::read(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  const zip_int64_t index = zip_name_locate(archive_, utf8.constData(), ZIP_FL_ENC_GUESS);
  if (index < 0) throw failure(QStringLiteral("élément « %1 » absent de l'archive").arg(name));
  return readAt(static_cast<int>(index));
}

QByteArray ZipReader::readAt(int index) {
  const char* stored = zip_get_name(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
  const QString name = stored ? QString::fromUtf8(stored) : QString::number(index);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > static_cast<zip_uint64_t>(maxTotalBytes_ - readSoFar_))
    tooBig();
  zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
  if (!file) throw failure(QStringLiteral("élément « %1 » illisible").arg(name));
  // The declared size may lie: the limit holds on what is actually inflated.
  QByteArray out;
  char chunk[64 * 1024];
  for (;;) {
    // Never ask for more than one byte past the limit: that byte is the proof.
    const int64_t wanted = std::min<int64_t>(sizeof chunk, maxTotalBytes_ - readSoFar_ + 1);
    const zip_int64_t n = zip_fread(file, chunk, static_cast<zip_uint64_t>(wanted));
    if (n < 0) {
      zip_fclose(file);
      throw failure(QStringLiteral("élément « %1 » illisible (archive abîmée)").arg(name));
    }
    if (n == 0) break;
    readSoFar_ += n;
    if (readSoFar_ > maxTotalBytes_) {
      zip_fclose(file);
      tooBig();
    }
    out.append(chunk, static_cast<qsizetype>(n));
  }
  zip_fclose(file);
  return out;
}
