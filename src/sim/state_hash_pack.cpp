#include "sim/state_hash_pack.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/result.hpp"
#include "sim/state_hash_feed.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ruv::sim::hash_feed {

namespace {

// 151 bytes: the stored fields of the snapshot record but f2e, the mail slots as a counted array.
// Packed at fixed places as one record: the fields in feed order, each as its little-endian bytes.
struct EntityField {
  uint16_t at;  // offset in Entity, or kMailCount
  uint16_t size;
};
inline constexpr uint16_t kMailCount = 0xffff;  // the mail slots' count, 6 as a u64

#define RUV_FIELD(name) EntityField{offsetof(Entity, name), sizeof(Entity::name)}
#define RUV_MAIL(slot)                                                                   \
  EntityField{offsetof(Entity, slot) + offsetof(MailSlot, amt), sizeof(MailSlot::amt)},  \
      EntityField{offsetof(Entity, slot) + offsetof(MailSlot, src), sizeof(MailSlot::src)}
inline constexpr EntityField kEntityFields[] = {
    RUV_FIELD(rand),      RUV_FIELD(max_life), RUV_FIELD(act_life), RUV_FIELD(flags),   RUV_FIELD(next20),
    RUV_FIELD(prev22),    RUV_FIELD(id24),     RUV_FIELD(f38),      RUV_FIELD(f40),     RUV_FIELD(f46),
    RUV_FIELD(f50),       RUV_FIELD(f68),      RUV_FIELD(f69),      {kMailCount, 8},    RUV_MAIL(mail0),
    RUV_MAIL(mail1),      RUV_MAIL(mail2),     RUV_MAIL(mail3),     RUV_MAIL(mail4),    RUV_MAIL(mail5),
    RUV_FIELD(f144),      RUV_FIELD(f26),      RUV_FIELD(f28),      RUV_FIELD(f30),     RUV_FIELD(f32),
    RUV_FIELD(f44),       RUV_FIELD(f34),      RUV_FIELD(f36),      RUV_FIELD(f52),     RUV_FIELD(f54),
    RUV_FIELD(f56),       RUV_FIELD(f58),      RUV_FIELD(f59),      RUV_FIELD(f63),     RUV_FIELD(class64),
    RUV_FIELD(model65),   RUV_FIELD(f66),      RUV_FIELD(f67),      RUV_FIELD(f70),     RUV_FIELD(f71),
    RUV_FIELD(x),         RUV_FIELD(y),        RUV_FIELD(z),        RUV_FIELD(f78),     RUV_FIELD(f80),
    RUV_FIELD(f82),       RUV_FIELD(f84),      RUV_FIELD(type86),   RUV_FIELD(frame88), RUV_FIELD(frames89),
    RUV_FIELD(f126),      RUV_FIELD(f128),     RUV_FIELD(f130),     RUV_FIELD(f136),    RUV_FIELD(f140),
    RUV_FIELD(f146),      RUV_FIELD(type_row), RUV_FIELD(w146),     RUV_FIELD(dest_x),  RUV_FIELD(dest_y),
    RUV_FIELD(site_z)};
#undef RUV_MAIL
#undef RUV_FIELD

// On a little-endian machine the fields that lie back to back in Entity are copied as one run.
struct EntityRuns {
  std::array<EntityField, std::size(kEntityFields)> run{};
  size_t count = 0, bytes = 0;
};
constexpr EntityRuns make_entity_runs() {
  EntityRuns r;
  for (const EntityField& f : kEntityFields) {
    EntityField* last = r.count != 0 ? &r.run[r.count - 1] : nullptr;
    if (last != nullptr && f.at != kMailCount && last->at != kMailCount && last->at + last->size == f.at)
      last->size = static_cast<uint16_t>(last->size + f.size);
    else
      r.run[r.count++] = f;
    r.bytes += f.size;
  }
  return r;
}
inline constexpr EntityRuns kEntityRuns = make_entity_runs();
static_assert(kEntityRuns.bytes == kEntityHashBytes);

template <size_t... I>
[[gnu::always_inline]] inline void copy_entity_runs(uint8_t* b, const uint8_t* e, std::index_sequence<I...>) {
  constexpr auto at = [] {  // where each run lands
    std::array<size_t, sizeof...(I)> a{};
    for (size_t i = 1; i < a.size(); ++i) a[i] = a[i - 1] + kEntityRuns.run[i - 1].size;
    return a;
  }();
  const auto copy = [&]<size_t K>(std::integral_constant<size_t, K>) {
    constexpr EntityField r = kEntityRuns.run[K];
    if constexpr (r.at == kMailCount) store_le<8>(b + at[K], 6);
    else std::memcpy(b + at[K], e + r.at, r.size);
  };
  (copy(std::integral_constant<size_t, I>{}), ...);
}

inline void pack_entity(uint8_t* b, const Entity& e) {
  if constexpr (std::endian::native == std::endian::little) {
    copy_entity_runs(b, reinterpret_cast<const uint8_t*>(&e), std::make_index_sequence<kEntityRuns.count>{});
  } else {
    for (const EntityField& f : kEntityFields) {
      if (f.at == kMailCount) {
        store_le<8>(b, 6);
      } else {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&e) + f.at;
        for (size_t i = 0; i < f.size; ++i) b[i] = p[f.size - 1 - i];
      }
      b += f.size;
    }
  }
}

#if defined(__x86_64__)
// The vector packer: an entity is read as three 64-byte rows (bytes 0-63, 64-127 and the last 64)
// and each 64-byte row of its record is picked out of them with two byte permutes.
inline constexpr size_t kEntityHighRow = sizeof(Entity) - 64;
static_assert(sizeof(Entity) > 128 && sizeof(Entity) <= 192);

struct EntityPermutes {
  // Row r of the record: byte j is low[r][j] of rows 0-1 where low_mask bit j is set, else byte
  // high[r][j] of the last row where high_mask bit j is set, else low[r][j] itself (the mail count).
  alignas(64) std::array<std::array<uint8_t, 64>, 3> low{}, high{};
  std::array<uint64_t, 3> low_mask{}, high_mask{};
};

constexpr EntityPermutes make_entity_permutes() {
  EntityPermutes t;
  size_t k = 0;
  for (const EntityField& f : kEntityFields) {
    for (size_t i = 0; i < f.size; ++i, ++k) {
      const size_t r = k / 64, j = k % 64;
      if (f.at == kMailCount) {
        t.low[r][j] = i == 0 ? 6 : 0;
        continue;
      }
      const size_t src = f.at + i;
      if (src < 128) {
        t.low[r][j] = static_cast<uint8_t>(src);
        t.low_mask[r] |= uint64_t{1} << j;
      } else {
        t.high[r][j] = static_cast<uint8_t>(src - kEntityHighRow);
        t.high_mask[r] |= uint64_t{1} << j;
      }
    }
  }
  return t;
}
inline constexpr EntityPermutes kEntityPermutes = make_entity_permutes();

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void pack_entities_vbmi(uint8_t* b, const Entity* e,
                                                                                  size_t count) {
  const EntityPermutes& t = kEntityPermutes;
  __m512i low[3], high[3];
  __mmask64 low_mask[3], high_mask[3];
  for (size_t r = 0; r < 3; ++r) {
    low[r] = _mm512_load_si512(t.low[r].data());
    high[r] = _mm512_load_si512(t.high[r].data());
    low_mask[r] = t.low_mask[r];
    high_mask[r] = t.high_mask[r];
  }
  for (size_t i = 0; i < count; ++i, b += kEntityHashBytes) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(e + i);
    const __m512i row0 = _mm512_loadu_si512(p), row1 = _mm512_loadu_si512(p + 64),
                  last = _mm512_loadu_si512(p + kEntityHighRow);
#pragma GCC unroll 3
    for (size_t r = 0; r < 3; ++r) {
      __m512i v = _mm512_mask2_permutex2var_epi8(row0, low[r], low_mask[r], row1);
      v = _mm512_mask_permutexvar_epi8(v, high_mask[r], high[r], last);
      _mm512_storeu_si512(b + 64 * r, v);
    }
  }
}

// 32 retile records are 5 rows of 64 bytes: byte j of row r is byte low[r][j] of the 32 words
// where mask bit j is set, else low[r][j] itself.
struct RetilePermutes {
  alignas(64) std::array<std::array<uint8_t, 64>, 5> low{};
  std::array<uint64_t, 5> mask{};
};
constexpr RetilePermutes make_retile_permutes() {
  RetilePermutes t;
  for (size_t o = 0; o < 5 * 64; ++o) {
    const size_t r = o / 64, j = o % 64, e = o / kRetileBytes, at = o % kRetileBytes;
    if (at < 8) {
      t.low[r][j] = at == 0 ? 2 : 0;
    } else {
      t.low[r][j] = static_cast<uint8_t>(2 * e + at - 8);
      t.mask[r] |= uint64_t{1} << j;
    }
  }
  return t;
}
inline constexpr RetilePermutes kRetilePermutes = make_retile_permutes();

// Packs the records of whole groups of 32 words; returns how many words it took.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t pack_retile_vbmi(uint8_t* b, const uint16_t* w,
                                                                                  size_t count) {
  const RetilePermutes& t = kRetilePermutes;
  __m512i low[5];
  for (size_t r = 0; r < 5; ++r) low[r] = _mm512_load_si512(t.low[r].data());
  size_t i = 0;
  for (; i + 32 <= count; i += 32, b += 32 * kRetileBytes) {
    const __m512i words = _mm512_loadu_si512(w + i);
#pragma GCC unroll 5
    for (size_t r = 0; r < 5; ++r)
      _mm512_storeu_si512(b + 64 * r, _mm512_mask_permutexvar_epi8(low[r], t.mask[r], low[r], words));
  }
  return i;
}

#endif

}  // namespace

void pack_entities(uint8_t* b, const Entity* e, size_t count, HashPath path) {
  if (path == HashPath::vector) {
#if defined(__x86_64__)
    RUV_ASSERT(fnv1a_wide_available());
    return pack_entities_vbmi(b, e, count);
#else
    RUV_ASSERT(path == HashPath::plain);
#endif
  }
  for (size_t i = 0; i < count; ++i) pack_entity(b + i * kEntityHashBytes, e[i]);
}

void pack_retile(uint8_t* b, const uint16_t* w, size_t count, HashPath path) {
  size_t i = 0;
  if (path == HashPath::vector) {
#if defined(__x86_64__)
    RUV_ASSERT(fnv1a_wide_available());
    i = pack_retile_vbmi(b, w, count);
#else
    RUV_ASSERT(path == HashPath::plain);
#endif
  }
  for (; i < count; ++i) {
    store_le<8>(b + i * kRetileBytes, 2);
    store_le<2>(b + i * kRetileBytes + 8, w[i]);
  }
}

}  // namespace ruv::sim::hash_feed
