/*
 * Turns a CaptureError code into its fixed English message, with no state kept.
 */
#include "capture/CaptureError.h"

namespace brightowl {
namespace {

// Ten fixed entries of 64 bytes, indexed by the code.
constexpr char kErrorTexts[10][64] = {
    "Error initializing JPEG compression library",
    "Error compressing JPEG data",
    "Error cleaning up JPEG compression library",
    "Error closing compressor",
    "Error. No capture driver has been allocated",
    "Error. Unable to connect to capture driver specified.",
    "Error. Already grabbing images.",
    "Error. Unable to start image capture.",
    "Error. Already previewing images.",
    "Error. Unable to decompress image.",
};

} // namespace

const char* CaptureErrorText(CaptureError code)
{
    // The enum's values 0 to 9 follow the table's rows in order, so the cast value is the row
    // index.
    const auto index = static_cast<int32_t>(code);
    // A code cast from any other int32_t, such as 10 or -1, gets an empty text rather than a read
    // past the table.
    if (index < 0 || index >= 10)
        return "";
    return kErrorTexts[index];
}

} // namespace brightowl
