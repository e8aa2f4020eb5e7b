// normalize_phone on any bytes: the result, when there is one, starts with "+", is valid UTF-8,
// and normalising it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/phone_util.h"
#include "core/regex_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto out = phone_util::normalize_phone(std::string(reinterpret_cast<const char*>(data), size));
  if (!out) return 0;
  if (out->empty() || out->front() != '+' || !regex_util::is_valid_utf8(*out)) std::abort();
  if (phone_util::normalize_phone(*out) != out) std::abort();
  return 0;
}
