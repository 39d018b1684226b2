// A fixed-capacity byte ring: the device's input queue and the plug's line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sarnel::win {

class ByteQueue {
public:
    explicit ByteQueue(std::size_t capacity = 0) : FData(capacity) {}

    std::size_t Size() const { return FSize; }
    std::size_t Capacity() const { return FData.size(); }
    std::size_t Space() const { return FData.size() - FSize; }
    bool Empty() const { return FSize == 0; }

    // Appends up to n bytes; returns how many fitted.
    std::size_t Push(const std::uint8_t* p, std::size_t n) {
        n = std::min(n, Space());
        std::size_t tail = (FHead + FSize) % std::max<std::size_t>(FData.size(), 1);
        std::size_t first = std::min(n, FData.size() - tail);
        if (first) std::memcpy(FData.data() + tail, p, first);
        if (n > first) std::memcpy(FData.data(), p + first, n - first);
        FSize += n;
        return n;
    }

    // Removes up to n bytes into out (may be null to drop them); returns how many.
    std::size_t Pop(std::uint8_t* out, std::size_t n) {
        n = std::min(n, FSize);
        std::size_t first = std::min(n, FData.size() - FHead);
        if (out) {
            if (first) std::memcpy(out, FData.data() + FHead, first);
            if (n > first) std::memcpy(out + first, FData.data(), n - first);
        }
        FHead = FData.empty() ? 0 : (FHead + n) % FData.size();
        FSize -= n;
        return n;
    }

    void Clear() { FHead = FSize = 0; }

    // New capacity, keeping the content (the capacity never drops below the content).
    void Resize(std::size_t capacity) {
        capacity = std::max(capacity, FSize);
        std::vector<std::uint8_t> data(capacity);
        std::size_t n = FSize;
        Pop(data.data(), n);
        FData.swap(data);
        FHead = 0;
        FSize = n;
    }

private:
    std::vector<std::uint8_t> FData;
    std::size_t FHead = 0;
    std::size_t FSize = 0;
};

} // namespace sarnel::win
