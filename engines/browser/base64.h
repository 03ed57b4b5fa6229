// Base64, as the DevTools protocol carries binary data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace browser {

// False for anything but the alphabet and its padding.
bool DecodeBase64(const std::string& text, std::vector<std::uint8_t>& bytes);
std::string EncodeBase64(const void* data, std::size_t length);

}  // namespace browser
