/*
 * Opens an archive directly from the caller's bytes and copies each member out, so the result does
 * not depend on the buffer afterwards. Problems are recorded as non-fatal test failures.
 */
#include "support/zip_members.hpp"

#include <gtest/gtest.h>
#include <zip.h>

namespace ruv::test {

ZipMembers read_stored_zip_members(std::span<const uint8_t> archive) {
  ZipMembers members;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  EXPECT_NE(za, nullptr) << zip_error_strerror(&error);
  // Only after the message above, which reads from this error.
  zip_error_fini(&error);
  if (za == nullptr) {
    // A successful open hands the source to the archive, and zip_close releases it; after a failed
    // open it is still ours.
    if (source) zip_source_free(source);
    return members;
  }
  for (zip_int64_t i = 0, n = zip_get_num_entries(za, 0); i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE) << st.name;
    members.emplace_back(st.name, std::move(data));
  }
  zip_close(za);
  return members;
}

}  // namespace ruv::test
