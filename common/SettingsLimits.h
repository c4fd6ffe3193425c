#pragma once

#include <cstddef>
#include <cstdint>

namespace brightowl {

// The range of one numeric setting, and the value that takes the place of one outside it.
struct SettingLimit
{
    uint32_t low;
    uint32_t high;
    uint32_t fallback;

    // Compared as unsigned numbers, so every negative number read into the record falls outside.
    constexpr bool Holds(uint32_t value) const { return value >= low && value <= high; }
};

// The settings' limits in one table: loading the stored settings brings every value into these,
// and the setup dialog refuses what lies outside them. The fallbacks are the record's defaults.
namespace limits {

// The capture drivers are looked for at the indices 0 to kDriverCount - 1.
inline constexpr uint32_t kDriverCount = 10;

inline constexpr SettingLimit kLogFlag{0, 1, 0};
// Loading keeps index kDriverCount too, one past the last driver; connecting it simply fails.
inline constexpr SettingLimit kDriverIndex{0, kDriverCount, 0};
inline constexpr SettingLimit kJpegQuality{1, 100, 35};
inline constexpr SettingLimit kMaxClients{1, 50, 5};
// Loading keeps the ports from 1025 up, the setup dialog takes any from 1 up: a port up to 1024 that
// the user asks for is served (given the capability) but does not come back from the store.
inline constexpr SettingLimit kStoredPort{1025, 65000, 80};
inline constexpr SettingLimit kEnteredPort{1, 65000, 80};

// The camera path's length in bytes: at least one, at most kCamUrlMaxLength (what the store reads).
inline constexpr size_t kCamUrlMinLength = 1;
inline constexpr size_t kCamUrlMaxLength = 64;
inline constexpr char kDefaultCamUrl[] = "/video";

} // namespace limits

} // namespace brightowl
