// How much memory work may plan on, for steps that size their parallelism by it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The memory the system could give this process now without swapping (MemAvailable, or half
// the physical memory when that cannot be read), and no more than the room left under the
// memory limits of the process's control groups: memory.max less memory.current (cgroup v2)
// and memory.limit_in_bytes less memory.usage_in_bytes (v1), of its own group and of every
// group above it ("max": no limit).
std::uint64_t AvailableMemoryBytes();

// The same, with /proc and /sys read below `root` (a tree made by a test; "" for the system's).
std::uint64_t AvailableMemoryBytes(const std::string& root);

// Why an image of width x height pixels is refused for `use` ("表示", "描画", ...): "画像の大きさ
// W × H の<use>に N MB 必要ですが、空きメモリーは M MB です". The need is rounded up and the
// available memory down, so the two never read equal.
std::string MemoryShortfallText(std::uint64_t width, std::uint64_t height, const std::string& use,
                                std::uint64_t needed, std::uint64_t available);

// Why an image of width x height pixels is refused as over the `limit` in pixels of `what`
// ("写真", "テクスチャ"): "画像の大きさ W × H (N メガ画素) が<what>の上限 L メガ画素を超えています",
// N rounded up and L down.
std::string PixelLimitText(std::uint64_t width, std::uint64_t height, const std::string& what, std::uint64_t limit);

}  // namespace platform
