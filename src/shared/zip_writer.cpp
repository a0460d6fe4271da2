#include "shared/zip_writer.h"

#include <QFile>

#include <zip.h>

#include <cstdio>
#include <stdexcept>

ZipWriter::ZipWriter(const QString& path) : path_(path) {
  int error = 0;
  archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive_) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const QString cause = QString::fromUtf8(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    throw std::runtime_error(("Création de l'archive impossible : " + path + " (" + cause + ")").toStdString());
  }
}

ZipWriter::ZipWriter() {
  zip_error_t error;
  zip_error_init(&error);
  memory_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory_) {
    zip_source_keep(memory_);  // read back after zip_close
    archive_ = zip_open_from_source(memory_, ZIP_TRUNCATE, &error);
  }
  const QString cause = QString::fromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  if (!archive_) throw std::runtime_error(("Création de l'archive impossible (" + cause + ")").toStdString());
}

ZipWriter::~ZipWriter() {
  if (archive_) zip_discard(archive_);
  if (memory_) zip_source_free(memory_);
}

void ZipWriter::fail(const QString& what) const {
  const QString where = path_.isEmpty() ? QString() : " : " + path_;
  throw std::runtime_error((what + where + " (" + QString::fromUtf8(zip_strerror(archive_)) + ")").toStdString());
}

void ZipWriter::added(long long index, const QString& name, Compression c) {
  if (index < 0) fail("Ajout impossible de " + name + " à l'archive");
  const int method = c == Compression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(archive_, zip_uint64_t(index), method, 0) != 0)
    fail("Compression impossible de " + name);
}

void ZipWriter::addBytes(const QString& name, const QByteArray& bytes, Compression c) {
  const QByteArray& kept = buffers_.emplace_back(bytes);
  zip_source_t* source = zip_source_buffer(archive_, kept.constData(), zip_uint64_t(kept.size()), 0);
  if (!source) fail("Ajout impossible de " + name + " à l'archive");
  const zip_int64_t index = zip_file_add(archive_, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) zip_source_free(source);
  added(index, name, c);
}

void ZipWriter::addFile(const QString& name, const QString& sourcePath, Compression c) {
  zip_source_t* source = zip_source_file(archive_, QFile::encodeName(sourcePath).constData(), 0, -1);
  if (!source) fail("Lecture impossible de " + sourcePath);
  const zip_int64_t index = zip_file_add(archive_, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) zip_source_free(source);
  added(index, name, c);
}

void ZipWriter::commit() {
  if (zip_close(archive_) != 0) fail("Écriture de l'archive impossible");
  archive_ = nullptr;
  buffers_.clear();
}

QByteArray ZipWriter::commitToBytes() {
  if (!memory_) throw std::logic_error("commitToBytes on an archive written to a file");
  if (zip_close(archive_) != 0) fail("Écriture de l'archive impossible");
  archive_ = nullptr;
  buffers_.clear();
  QByteArray out;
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
