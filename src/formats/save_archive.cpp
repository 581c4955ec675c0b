/*
 * Builds a save archive in memory with libzip and reads one back, from an open file or from
 * borrowed bytes. The public readers open the archive and pass the result, error or not, to a
 * shared header, archive or recovery step, and the archive closes as that step's argument goes
 * away. The header and archive reads check the save version through a small probe before they
 * parse the whole header; the recovery read skips that check. ZIP faults and JSON messages are
 * turned into SaveError on the way out.
 */
#include "formats/save_archive.hpp"

#include <zip.h>

#include <chrono>
#include <utility>

#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

using Kind = SaveError::Kind;

// Every member is stamped 1980-01-01 00:00:00 (DOS date 0x0021, time 0) and carries no
// permissions (DOS host, external attributes 0).
constexpr uint16_t kDosDate = 0x0021;
constexpr uint16_t kDosTime = 0;

SaveError save_error(Kind kind, std::string detail) {
  SaveError error;
  error.kind = kind;
  error.detail = std::move(detail);
  return error;
}

// A container fault keeps its kind and the other kind becomes io. The text is carried over
// unchanged.
SaveError save_error(const ZipFault& fault) {
  return save_error(fault.kind == ZipFault::Kind::container ? Kind::container : Kind::io, fault.detail);
}

constexpr JsonFieldDesc kVersionProbeFields[] = {
    json_field<&VersionProbe::save_version>("save_version"),
};
constexpr JsonRecordDesc kVersionProbe{"VersionProbe", kVersionProbeFields};
constexpr JsonType kVersionProbeJson = json_record_type(kVersionProbe);

// Both label and campaign_level may be missing, so a save.json that holds just a save_version
// still gives a recovery probe.
constexpr JsonFieldDesc kRecoveryProbeFields[] = {
    json_field<&RecoveryProbe::save_version>("save_version"),
    json_field<&RecoveryProbe::label>("label", JsonAbsent::defaulted),
    json_field<&RecoveryProbe::campaign_level>("campaign_level", JsonAbsent::defaulted),
};
constexpr JsonRecordDesc kRecoveryProbe{"RecoveryProbe", kRecoveryProbeFields};
constexpr JsonType kRecoveryProbeJson = json_record_type(kRecoveryProbe);

uint64_t member_cap(std::string_view name) {
  if (name == "save.json") return kMaxSaveJsonBytes;
  if (name == "snapshot.bin") return kMaxSnapshotBytes;
  return kMaxCampaignBytes;
}

// Borrows the vector's storage: the view is good only while the vector lives and is not resized.
std::string_view archive_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A required member: absent gives MissingMember with its name.
SaveResult<std::vector<uint8_t>> read_required_member(ZipArchive& archive, std::string_view name) {
  // Two layers are unwrapped here: the outer result says whether the read worked, the inner
  // optional whether the name exists. A member that is present but empty passes as zero bytes.
  auto member = read_save_member(archive, name);
  if (!member) return member.error();
  if (!member->has_value()) return save_error(Kind::missing_member, std::string(name));
  return std::move(**member);
}

// Uses up the error. The text is copied first because zip_error_fini releases storage the returned
// pointer may refer to.
std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// Owns nothing: the name is a literal, and the bytes belong to whoever filled the entry.
struct Member {
  const char* name;
  std::string_view bytes;
};

SaveResult<ZipArchive> open_file(platform::InputFile file) {
  auto opened = open_zip_file(std::move(file));
  if (!opened) return save_error(opened.error());
  return std::move(*opened);
}

SaveResult<ZipArchive> open_bytes(std::string_view bytes) {
  auto opened = open_zip_bytes(bytes);
  if (!opened) return save_error(opened.error());
  return std::move(*opened);
}

SaveResult<SaveHeader> header_of(SaveResult<ZipArchive> opened) {
  if (!opened) return opened.error();
  return read_header_member(*opened);
}

// The header comes first, so a save of another version is refused before its larger members are
// unpacked.
SaveResult<SaveArchive> archive_of(SaveResult<ZipArchive> opened) {
  if (!opened) return opened.error();
  ZipArchive& zip = *opened;
  auto header = read_header_member(zip);
  if (!header) return header.error();
  auto campaign = read_required_member(zip, "campaign.bin");
  if (!campaign) return campaign.error();
  auto snapshot = read_save_member(zip, "snapshot.bin");
  if (!snapshot) return snapshot.error();
  // A resume record needs a snapshot to go with it. The reverse is accepted: a snapshot without a
  // resume record loads as it is.
  if (!snapshot->has_value() && header->resume) return save_error(Kind::missing_member, "snapshot.bin");
  SaveArchive archive;
  archive.header = std::move(*header);
  archive.campaign = std::move(*campaign);
  archive.snapshot = std::move(*snapshot);
  return archive;
}

// The probe's save_version is handed to the caller without being compared, so a save with version
// 7 can still be recovered. The snapshot is not touched, and a fault in it does not stop this
// read; campaign.bin is still required.
SaveResult<SaveRecovery> recovery_of(SaveResult<ZipArchive> opened) {
  if (!opened) return opened.error();
  ZipArchive& zip = *opened;
  auto text = read_required_member(zip, "save.json");
  if (!text) return text.error();
  auto probe = parse_recovery_probe(archive_text(*text));
  if (!probe) return save_error(Kind::json, probe.error().message);
  auto campaign = read_required_member(zip, "campaign.bin");
  if (!campaign) return campaign.error();
  return SaveRecovery{std::move(*probe), std::move(*campaign)};
}

}  // namespace

std::string save_error_display(const SaveError& error) {
  switch (error.kind) {
    case Kind::io: return "io: " + error.detail;
    case Kind::container: return "container: " + error.detail;
    case Kind::json: return "json: " + error.detail;
    case Kind::missing_member: return "missing required member " + error.detail;
    case Kind::unsupported_version:
      return "save version " + std::to_string(error.version) + " unsupported (this build knows " +
             std::to_string(kSaveVersion) + ")";
  }
  // Reached only when kind holds a value outside the enumerators; such an error is shown as io.
  return "io: " + error.detail;
}

SaveHeader new_save_header(sim::GameId game, std::string label, uint32_t campaign_level, uint32_t level) {
  SaveHeader header;
  header.save_version = kSaveVersion;
  header.game = game;
  header.label = std::move(label);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which would wrap to a huge number when cast to
  // unsigned, so it becomes 0.
  header.saved_unix = seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
  header.campaign_level = campaign_level;
  header.level = level;
  header.bake_epoch = kSaveBakeEpoch;
  return header;
}

// Members are added to an archive that lives in a libzip buffer source, zip_close writes it out,
// and the finished bytes are then copied from that source.
SaveResult<std::vector<uint8_t>> write_save(const SaveArchive& archive) {
  const std::string header_text = write_save_header_json(archive.header) + '\n';
  // These views point into header_text and the caller's archive. libzip is not given ownership and
  // reads them as late as zip_close, so both must stay unchanged until then.
  Member members[3] = {
      {"save.json", header_text},
      {"campaign.bin", archive_text(archive.campaign)},
      {"snapshot.bin", archive.snapshot ? archive_text(*archive.snapshot) : std::string_view()},
  };
  // Presence decides, not length: a snapshot that is present but empty is still written as a third
  // member, and reads back as present.
  const size_t count = archive.snapshot ? 3 : 2;

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return save_error(Kind::container, zip_error_text(&error));
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (zip == nullptr) {
    // A failed open leaves the source with the caller, so it is freed here.
    zip_source_free(buffer);
    return save_error(Kind::container, zip_error_text(&error));
  }
  zip_error_fini(&error);
  zip_source_keep(buffer);  // outlives zip_close, which writes the archive into it
  // For use while zip is still open, which includes a failed zip_close. The message is built
  // before zip_discard frees the handle it comes from; zip_source_free then drops the extra
  // reference taken above.
  auto fail = [&](std::string_view what) {
    SaveError failure = save_error(Kind::container, std::string(what) + ": " + zip_strerror(zip));
    zip_discard(zip);
    zip_source_free(buffer);
    return failure;
  };
  for (size_t m = 0; m < count; ++m) {
    zip_source_t* data = zip_source_buffer(zip, members[m].bytes.data(), members[m].bytes.size(), 0);
    if (data == nullptr) return fail(members[m].name);
    const zip_int64_t index = zip_file_add(zip, members[m].name, data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the data source only when the add succeeds; after a failure it is
      // still ours to free.
      zip_source_free(data);
      return fail(members[m].name);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // The fixed time matters because libzip would otherwise stamp the current time, and equal
    // saves would then differ in their bytes.
    if (zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(zip, i, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_DOS, 0) != 0) {
      return fail(members[m].name);
    }
  }
  if (zip_close(zip) != 0) return fail("finish");

  std::vector<uint8_t> bytes;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The order of the tests counts: the source is opened last, so a true result means it is open
  // and must be closed below.
  bool read = zip_source_stat(buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 && zip_source_open(buffer) == 0;
  if (read) {
    bytes.resize(static_cast<size_t>(stat.size));
    read = zip_source_read(buffer, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    zip_source_close(buffer);
  }
  // The error text belongs to the source and has to be copied before the source is freed.
  std::string text = read ? std::string() : zip_error_strerror(zip_source_error(buffer));
  zip_source_free(buffer);
  if (!read) return save_error(Kind::io, "reading the archive back: " + text);
  return bytes;
}

SaveResult<std::optional<std::vector<uint8_t>>> read_save_member(ZipArchive& archive, std::string_view name) {
  // With exact set to false, any length up to the cap is taken. A campaign.bin that declares 65536
  // bytes is read; one that declares 65537 is refused as io.
  auto member = read_zip_member(archive, name, {member_cap(name), false});
  if (!member) return save_error(member.error());
  if (!member->present) return std::optional<std::vector<uint8_t>>();
  return std::optional<std::vector<uint8_t>>(std::move(member->bytes));
}

SaveResult<SaveHeader> read_header_member(ZipArchive& archive) {
  auto text = read_required_member(archive, "save.json");
  if (!text) return text.error();
  auto probe = parse_version_probe(archive_text(*text));
  if (!probe) return save_error(Kind::json, probe.error().message);
  // Testing the version before the full parse means a save with version 3 and a different layout
  // is reported as unsupported, not as broken JSON.
  if (probe->save_version != kSaveVersion) {
    SaveError error = save_error(Kind::unsupported_version, {});
    error.version = probe->save_version;
    return error;
  }
  // Parses the same text again, now against the full header table, so the member is unpacked just
  // once.
  auto header = parse_save_header(archive_text(*text));
  if (!header) return save_error(Kind::json, header.error().message);
  return std::move(*header);
}

Result<VersionProbe> parse_version_probe(std::string_view bytes) {
  return parse_json_document<VersionProbe>(bytes, kVersionProbeJson);
}

Result<RecoveryProbe> parse_recovery_probe(std::string_view bytes) {
  return parse_json_document<RecoveryProbe>(bytes, kRecoveryProbeJson);
}

SaveResult<SaveHeader> read_save_header(platform::InputFile file) { return header_of(open_file(std::move(file))); }
SaveResult<SaveArchive> load_save_archive(platform::InputFile file) { return archive_of(open_file(std::move(file))); }
SaveResult<SaveRecovery> read_save_recovery(platform::InputFile file) {
  return recovery_of(open_file(std::move(file)));
}
// The archive opened over the borrowed bytes is closed before these forms return, and the results
// own their data.
SaveResult<SaveHeader> read_save_header_from(std::string_view bytes) { return header_of(open_bytes(bytes)); }
SaveResult<SaveArchive> load_save_archive_from(std::string_view bytes) { return archive_of(open_bytes(bytes)); }
SaveResult<SaveRecovery> read_save_recovery_from(std::string_view bytes) { return recovery_of(open_bytes(bytes)); }

}  // namespace ruv::formats
