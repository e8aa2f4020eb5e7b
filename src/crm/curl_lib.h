#pragma once
// Where libcurl is loaded on first use (Linux), why it could not be; empty when it is loaded, or
// where the program links it directly.
#include <string>

namespace http {

std::string curl_load_error();

}  // namespace http
