// The saved sign-in file's bytes: reading never fails, and a record that was read encodes to
// ASCII and reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/session_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = session_store::parse_saved_login(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) return 0;
  if (!record->is_object()) std::abort();
  const std::string bytes = session_store::encode_saved_login(*record);
  for (unsigned char c : bytes) {
    if (c >= 0x80) std::abort();
  }
  auto again = session_store::parse_saved_login(bytes);
  if (!again || session_store::encode_saved_login(*again) != bytes) std::abort();
  return 0;
}
