/*
 * Turns an image file's name and bytes into the text of a source-code constant, and words the
 * question for large files.
 */
#include "Orvel.Tools.ImageToTextConverter.h"

#include <filesystem>

#include "Orvel.Common.XML.h"

namespace orvel {

std::string ImageDataType(const std::string& fileName) {
    // Only the last extension counts: "a.png.bmp" gives "bmp".
    std::string ext = std::filesystem::path(fileName).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (ext == ".gif") return "gif";
    if (ext == ".png") return "png";
    if (ext == ".jpg" || ext == ".jpeg") return "jpeg";
    if (ext == ".bmp") return "bmp";
    return {};
}

std::string BuildImageConstant(const std::string& type, std::span<const std::uint8_t> bytes) {
    // Base64 has no quote character, so the text needs no escaping.
    return "const CNT_IMAGEDATA = 'data:image/" + type + ";base64,' +\r\n'" + Base64Encode(bytes.data(), bytes.size()) +
           "'\r\n;";
}

std::string ImageSizeWarningText(std::uintmax_t size) {
    // The division drops the remainder, so 40961 bytes read as 40 KB; lone CRs break the message's
    // lines.
    return "The file you have selected is " + std::to_string(size / 1024) +
           " KB!\rThe output string will be very large. Please keep in mind that\rlarge inline files can degrade the "
           "loading speed of your project.\r\rDo you want to continue?";
}

} // namespace orvel
