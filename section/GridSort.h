// What the two grids (the cloud index and DBSCAN's neighbour search) share: the cell of a
// coordinate and the counting sort of items by cell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// floor((v - origin) * scale), clamped to 0 .. cells - 1; 0 for NaN. Monotone in v, so a
// range of coordinates maps onto a range of cells: what lets the grids answer supersets.
inline std::uint32_t GridCell(double v, double origin, double scale, std::uint32_t cells)
{
    const double c = (v - origin) * scale;
    if (!(c > 0.0))
        return 0;
    if (c >= double(cells - 1))
        return cells - 1;
    return static_cast<std::uint32_t>(c);
}

// Counting sort of the items 0 .. n - 1 by cell. cellOf(i) gives an item's cell, or `cells`
// for an item in none. `start` (cells + 1 entries) gets the cells' beginnings; allocate(total)
// returns room for the sorted items, where each cell lists its items in ascending order.
template <class CellOf, class Allocate>
void SortByCell(std::size_t n, std::size_t cells, const CellOf& cellOf, std::uint32_t* start,
                const Allocate& allocate)
{
    // Counts land one slot ahead and become each cell's write position; placing moves that to
    // the cell's end, which is the next cell's beginning, so the table ends as the beginnings.
    std::uint32_t* position = start + 1;
    std::fill(position, position + cells, 0u);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c = cellOf(i);
        if (c < cells)
            ++position[c];
    }
    std::uint32_t next = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        const std::uint32_t count = position[c];
        position[c] = next;
        next += count;
    }
    start[0] = 0;
    std::uint32_t* order = allocate(next);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c = cellOf(i);
        if (c < cells)
            order[position[c]++] = static_cast<std::uint32_t>(i);
    }
}
