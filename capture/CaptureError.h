#pragma once

#include <cstdint>

namespace brightowl {

// What failed last; the texts are CaptureErrorText(code).
enum class CaptureError : int32_t
{
    JpegInit = 0,
    JpegWrite = 1,
    JpegFree = 2,
    CloseCompressor = 3,
    NoDriver = 4,
    ConnectFailed = 5,
    AlreadyStreaming = 6,
    StartCaptureFailed = 7,
    AlreadyPreviewing = 8,
    DecompressFailed = 9
};

struct CaptureErrorRecord
{
    int32_t detail = 0;
    CaptureError code = CaptureError::JpegInit;
    bool set = false; // false until a first failure is stored
};

const char* CaptureErrorText(CaptureError code);

} // namespace brightowl
