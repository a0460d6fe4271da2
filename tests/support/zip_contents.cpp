/*
 * Loads a whole ZIP into memory through libzip, each member decompressed; problems become
 * non-fatal gtest failures, so the calling test carries on with whatever was returned.
 */
#include "support/zip_contents.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

std::vector<ZipMember> readZip(const QString& path) {
  std::vector<ZipMember> out;
  int error = 0;
  // ZIP_CHECKCONS adds consistency checks, so an archive whose headers disagree fails here too.
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    ADD_FAILURE() << "not a readable ZIP: " << path.toStdString() << " (libzip error " << error << ")";
    return out;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, zip_uint64_t(i), 0, &st);
    ZipMember m;
    m.name = QString::fromUtf8(st.name);
    m.stored = st.comp_method == ZIP_CM_STORE;
    m.bytes.resize(qsizetype(st.size));
    zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
    // The size is the uncompressed one, so a short read fails too; the member is still appended,
    // keeping its name and place in the list.
    if (!f || zip_fread(f, m.bytes.data(), st.size) != zip_int64_t(st.size))
      ADD_FAILURE() << "unreadable member " << st.name;
    if (f) zip_fclose(f);
    out.push_back(std::move(m));
  }
  zip_close(archive);
  return out;
}

QStringList zipNames(const std::vector<ZipMember>& members) {
  QStringList names;
  for (const auto& m : members) names << m.name;
  return names;
}
