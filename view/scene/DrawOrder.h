// The order in which the scene draws a large cloud: a fixed shuffle of 0..n-1 in which every
// prefix is an even sample of the whole, so a frame drawn while the camera moves can stop after
// the first k points and still show all of the cloud, only thinner.
#pragma once

#include <cstddef>
#include <numeric>

namespace scene {

class DrawOrder {
public:
    // Position j draws point (j * step) mod n. A step coprime to n makes that a permutation; a
    // step near n / golden ratio spreads every prefix evenly over the index range (the points of
    // one part of the cloud are stored together, so an even spread of indexes is an even spread
    // of the cloud).
    explicit DrawOrder(std::size_t n) : n_(n)
    {
        if (n_ < 3) {
            step_ = 1;
            return;
        }
        step_ = static_cast<std::size_t>(static_cast<double>(n_) * 0.6180339887498949);
        while (std::gcd(step_, n_) != 1)
            ++step_;
    }

    std::size_t Size() const { return n_; }
    std::size_t Step() const { return step_; }
    // The point drawn at position j (j < n): for single look-ups. Walks over consecutive
    // positions use Next.
    std::size_t At(std::size_t j) const { return static_cast<std::size_t>((static_cast<unsigned __int128>(j) * step_) % n_); }
    // The point drawn at the position after the one that drew point i.
    std::size_t Next(std::size_t i) const { return i + step_ >= n_ ? i + step_ - n_ : i + step_; }

private:
    std::size_t n_ = 0;
    std::size_t step_ = 1;
};

}  // namespace scene
