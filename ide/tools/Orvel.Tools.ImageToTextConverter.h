// What "Image to text converter" makes of an image file: a source-code
// constant that holds the image as a data URL.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvel {

// Files above this size ask before they are converted.
inline constexpr std::uintmax_t cImageSizeWarningLimit = 40960;

// The data URL's image type of a file name, by its extension in any case:
// "gif", "png", "jpeg" (".jpg" and ".jpeg") and "bmp". Empty for any other
// extension: no data URL is made for those.
std::string ImageDataType(const std::string& fileName);

// The three lines of the constant, separated by CR LF:
//   const CNT_IMAGEDATA = 'data:image/<type>;base64,' +
//   '<Base64>'
//   ;
std::string BuildImageConstant(const std::string& type, std::span<const std::uint8_t> bytes);

// The question asked before a large file is converted.
std::string ImageSizeWarningText(std::uintmax_t size);

} // namespace orvel
