/*
 * Fills a buffer through getrandom, going round again after a short read or an interrupting
 * signal, so success means that every byte was written.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace ruv::platform {

Status random_bytes(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace ruv::platform
