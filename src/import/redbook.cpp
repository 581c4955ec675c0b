/*
 * Turns raw CD sector bytes into samples, reads track positions from a cue sheet and silences
 * noise at the start of speech clips. parse_cue_sheet yields sector ranges in the form
 * read_cd_sectors takes. detect_speech_onset classifies sectors by the figures that
 * sector_features gathers through measure, then edits the clip in place. No state is kept between
 * calls, and failed parsing or reading comes back as a Result error.
 */
#include "import/redbook.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/files.hpp"

namespace ruv::import {

namespace {

// Needs at least one sample, since rms and zcr divide by n; sector_features ensures this by
// refusing a block length of 0.
SectorFeatures measure(std::span<const int16_t> x) {
  const size_t n = x.size();
  SectorFeatures out;

  double squares = 0;
  for (int16_t v : x) squares += static_cast<double>(v) * v;
  out.rms = static_cast<float>(std::sqrt(squares / static_cast<double>(n)));

  // Zero counts as positive, so 0 to 5 is no crossing but 0 to -1 is one. Left and right are
  // compared as they lie interleaved, so channels of opposite sign raise the rate too.
  size_t crossings = 0;
  for (size_t i = 1; i < n; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
  out.zcr = static_cast<float>(static_cast<double>(crossings) / static_cast<double>(n));

  // Left samples at even positions, right at odd ones. For an odd block the left channel has
  // one sample more: its mean and spread still take every left sample, divided by the pair count.
  const size_t left_count = (n + 1) / 2, right_count = n / 2;
  const size_t pairs = right_count;
  if (pairs == 0) return out;
  double sum_l = 0, sum_r = 0;
  for (size_t i = 0; i < left_count; ++i) sum_l += x[2 * i];
  for (size_t i = 0; i < right_count; ++i) sum_r += x[2 * i + 1];
  const double mean_l = sum_l / static_cast<double>(pairs), mean_r = sum_r / static_cast<double>(pairs);
  double cov = 0, var_l = 0, var_r = 0;
  for (size_t i = 0; i < pairs; ++i) cov += (x[2 * i] - mean_l) * (x[2 * i + 1] - mean_r);
  for (size_t i = 0; i < left_count; ++i) var_l += (x[2 * i] - mean_l) * (x[2 * i] - mean_l);
  for (size_t i = 0; i < right_count; ++i) var_r += (x[2 * i + 1] - mean_r) * (x[2 * i + 1] - mean_r);
  const double spread = var_l * var_r;
  // A constant channel has no spread; it gives 0 instead of a division by zero.
  out.lr_correlation = spread > 0 ? static_cast<float>(cov / std::sqrt(spread)) : 0.0f;
  return out;
}

}  // namespace

std::vector<int16_t> samples_from_le_bytes(std::span<const uint8_t> bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return samples;
}

std::vector<SectorFeatures> sector_features(std::span<const int16_t> samples, size_t block, size_t limit) {
  std::vector<SectorFeatures> out;
  if (block == 0) return out;
  const size_t blocks = std::min(samples.size() / block, limit);
  out.reserve(blocks);
  for (size_t b = 0; b < blocks; ++b) out.push_back(measure(samples.subspan(b * block, block)));
  return out;
}

namespace {

// Unsigned decimal with one optional leading "+"; none when empty, not digits or too large.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    // Tested before multiplying, so value cannot wrap. For 32 bits and a value of 429496729, digit
    // 5 passes and gives 4294967295, while digit 6 lowers the bound to 429496728 and is refused.
    if (value > (static_cast<T>(-1) - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

Result<uint64_t> parse_msf(std::string_view text) {
  const Error bad = make_error("bad MSF " + std::string(text));
  uint64_t parts[3] = {0, 0, 0};
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    const std::string_view component = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    const auto value = parse_unsigned<uint64_t>(component);
    // An empty component fails here, so "1:2:" is bad, and so does a fourth one before it could be
    // written past parts.
    if (!value || count == 3) return bad;
    parts[count++] = *value;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count != 3) return bad;
  // minutes × 4500 + seconds × 75 + frames, each step checked.
  uint64_t sector = 0;
  // 02:10:05 gives 2 × 4500 + 10 × 75 + 5 = 9755.
  if (__builtin_mul_overflow(parts[0], uint64_t{4500}, &sector)) return bad;
  uint64_t seconds = 0;
  if (__builtin_mul_overflow(parts[1], uint64_t{75}, &seconds)) return bad;
  if (__builtin_add_overflow(sector, seconds, &sector)) return bad;
  if (__builtin_add_overflow(sector, parts[2], &sector)) return bad;
  return sector;
}

// A TRACK line only notes its number and type; the track enters the list at its INDEX 01. An end
// of 0 marks the last track as still open.
Result<std::vector<CueTrack>> parse_cue_sheet(std::string_view text, uint64_t image_sectors) {
  std::vector<CueTrack> tracks;
  uint32_t pending_number = 0;
  bool pending_audio = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty() || words[0].size() != 5) continue;
    if (words[0] == "TRACK") {
      if (words.size() < 2) return make_error("TRACK without number");
      const auto number = parse_unsigned<uint32_t>(words[1]);
      if (!number) return make_error("bad TRACK number");
      if (words.size() < 3) return make_error("TRACK without type");
      pending_number = *number;
      pending_audio = words[2] == "AUDIO";
    } else if (words[0] == "INDEX") {
      if (words.size() < 2) return make_error("INDEX without number");
      if (words.size() < 3) return make_error("INDEX without MSF");
      if (words[1] != "00" && words[1] != "01") continue;
      auto sector = parse_msf(words[2]);
      if (!sector) return sector.error();
      // Either index closes an open track, even one under a data track, so the gap before the next
      // track belongs to neither. With INDEX 01 at 00:00:00, then INDEX 00 at 03:00:00 and INDEX
      // 01 at 03:02:00, the first track is 0..13500 and the second starts at 13650.
      if (!tracks.empty() && tracks.back().end == 0) tracks.back().end = sector.value();
      if (words[1] == "01" && pending_audio) tracks.push_back(CueTrack{sector.value(), 0, pending_number});
    }
  }
  if (tracks.empty()) return tracks;
  if (tracks.back().end == 0) tracks.back().end = image_sectors;
  for (const CueTrack& t : tracks) {
    // Also catches sheets whose indexes run backwards, which would put an end at or before its
    // start.
    if (!(t.start < t.end && t.end <= image_sectors)) {
      return make_error("track " + std::to_string(t.number) + ": bad sector range " + std::to_string(t.start) + ".." +
                        std::to_string(t.end) + " (image has " + std::to_string(image_sectors) + ")");
    }
  }
  return tracks;
}

Result<std::vector<int16_t>> read_cd_sectors(const std::filesystem::path& image, uint64_t first, uint64_t end) {
  auto file = platform::open_input_file(image);
  if (!file) return file.error();
  auto size = platform::input_file_size(file.value());
  if (!size) return size.error();
  const Error short_file = make_error("failed to fill whole buffer");
  // The range is checked against the file before any allocation.
  const uint64_t sectors = size.value() / kCdSectorBytes;
  // Once end is within the file's whole sectors, the byte products below cannot overflow. An empty
  // range (first equal to end) passes and gives no samples.
  if (end < first || first > sectors || end > sectors) return short_file;
  std::vector<uint8_t> bytes((end - first) * kCdSectorBytes);
  if (Status read = platform::read_exact_at(file.value(), first * kCdSectorBytes, bytes); !read) return read.error();
  return samples_from_le_bytes(bytes);
}

SpeechOnset detect_speech_onset(std::span<int16_t> samples) {
  constexpr size_t kMaxFrames = 300;
  const std::vector<SectorFeatures> f = sector_features(samples, kCdSectorSamples, kMaxFrames);
  const size_t m = f.size();
  if (m == 0) return {};
  // The bound on k lets the search below ask about sectors past the end, which count as unvoiced.
  const auto voiced = [&](size_t k) {
    return k < m && f[k].rms >= 1500.0f && (f[k].lr_correlation >= 0.6f || f[k].zcr < 0.3f);
  };
  size_t v = m;
  for (size_t k = 0; k < m; ++k) {
    // One loud sector alone is not taken as voice; another must follow within two, which allows a
    // gap of one.
    if (voiced(k) && (voiced(k + 1) || voiced(k + 2))) {
      v = k;
      break;
    }
  }
  if (v == m || v == 0) return {};
  const auto noise = [&](size_t k) {
    return f[k].rms >= 5000.0f && f[k].zcr >= 0.38f && std::fabs(f[k].lr_correlation) < 0.25f;
  };
  size_t run = 0, cut = 0;
  for (size_t k = 0; k < v; ++k) {
    run = noise(k) ? run + 1 : 0;
    // cut follows the run as it grows: noise in sectors 0 to 5 sets it to 4 at k = 3 and to 6 at k
    // = 5. Shorter runs leave it alone.
    if (run >= 4) cut = k + 1;
  }
  if (cut == 0) return {};
  const size_t silenced = cut * kCdSectorSamples;
  std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(silenced), int16_t{0});
  const size_t rest = samples.size() - silenced;
  if (rest > 0) {
    const size_t w = std::min<size_t>(256, rest);
    for (size_t j = 0; j < w; ++j) {
      // The gain rises from 0 to 255/256, so the signal does not start with a jump. cut is at most
      // v and v is below m, so at least one full sector remains here.
      const float gain = static_cast<float>(j) / static_cast<float>(w);
      const float value = std::clamp(static_cast<float>(samples[silenced + j]) * gain, -32768.0f, 32767.0f);
      samples[silenced + j] = static_cast<int16_t>(value);
    }
  }
  // 588 stereo pairs per sector at 44100 Hz, rounded down: 4 sectors are 53 ms.
  return SpeechOnset{true, static_cast<uint32_t>(cut * 588 * 1000 / 44100)};
}

}  // namespace ruv::import
