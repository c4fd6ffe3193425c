#pragma once

#include <cstddef>
#include <cstdint>

namespace brightowl {

// What a walk over a camera's JPEG picture found.
struct JpegScan
{
    bool whole = false;            // SOI, well-formed segments, at least one scan and an EOI
    size_t end = 0;                // bytes up to and including the EOI (cameras pad after it)
    size_t firstScan = 0;          // offset of the first SOS marker
    bool hasHuffmanTables = false; // a DHT segment before the first scan
};

JpegScan ScanJpeg(const uint8_t* data, size_t bytes);

// Bytes of the DHT segment that holds the four standard Huffman tables.
size_t StandardHuffmanSegmentSize();

// Copies a camera's JPEG picture into output as it came, with the standard Huffman tables inserted
// before its first scan when it has none of its own: many UVC cameras leave them out, as Motion-JPEG
// in AVI allowed, and browsers then show nothing. Bytes after the EOI are left out. Returns the
// size written, or -1 when the picture is not whole (truncated, no SOI or EOI) or does not fit in
// capacity; nothing is promised of output then. Any thread.
int32_t PassThroughJpeg(const uint8_t* data, size_t bytes, uint8_t* output, int32_t capacity);

} // namespace brightowl
