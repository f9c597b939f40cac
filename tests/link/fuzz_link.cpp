// The network link's message readers driven by libFuzzer: each input is a message from the
// network, as the host gets it from a guest and as a guest gets it from the host. Whatever the
// input, reading it ends; what is read as a message is within its side's bound and is exactly
// what writing that message gives, so that no two spellings mean one thing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/link.h"

namespace {

[[noreturn]] void Broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto guest = ui::ReadGuestMessage(input)) {
    if (input.size() > ui::kGuestMessageMost) Broken("a guest message over the bound", input);
    if (ui::WriteGuestMessage(*guest) != input) Broken("a guest message not as written", input);
  }
  if (const auto host = ui::ReadHostMessage(input)) {
    if (input.size() > ui::kHostMessageMost) Broken("a host message over the bound", input);
    if (ui::WriteHostMessage(*host) != input) Broken("a host message not as written", input);
  }
  return 0;
}
