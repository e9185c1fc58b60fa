// The DNS message parser on any bytes as a response, and the query encoder: a query built from a name
// reads back as the same question.

#include <algorithm>
#include <span>
#include <string>

#include "fuzz.h"
#include "mx/dns/dnswire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> msg(data, size);
  if (size >= 2) {
    // The expected ID is the message's own, so that the parser gets past the header check.
    const auto id = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    for (const std::uint16_t qtype : {mx::kTypeMX, mx::kTypeA, mx::kTypeAAAA}) {
      if (auto r = mx::parseResponse(msg, id, qtype)) {
        // Every record takes at least 11 bytes of the message.
        FUZZ_CHECK((r->mx.size() + r->ips.size()) * 11 <= size);
      }
    }
  }
  for (std::size_t off = 0; off < std::min<std::size_t>(size, 32); ++off) (void)mx::readName(msg, off);

  std::string name(fuzz::text(data, std::min<std::size_t>(size, 300)));
  if (auto q = mx::buildQuery(name, mx::kTypeMX)) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    // The decoder reads names of at most 63 labels and 255 bytes on the wire; others are not read back.
    if (std::count(name.begin(), name.end(), '.') < 63 && name.size() <= 253) {
      const auto back = mx::readName(q->msg, 12);
      FUZZ_CHECK(back && back->name == name);
      FUZZ_CHECK(back->next + 4 <= q->msg.size());
      FUZZ_CHECK(q->msg[back->next] == 0 && q->msg[back->next + 1] == mx::kTypeMX);
      FUZZ_CHECK(q->msg[0] == (q->id >> 8) && q->msg[1] == (q->id & 0xFF));
    }
  }
  return 0;
}
