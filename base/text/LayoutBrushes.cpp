/*
 * Hands out one shared QBrush per colour from a sorted array that is searched by the colour at the
 * front of each entry. A hit returns the stored pointer; a miss creates a brush and inserts it at
 * the position the failed search reports, which keeps the order. The cache owns the brushes, so
 * pointers handed out earlier dangle once FreeLayoutBrushes has run.
 */
#include "base/text/LayoutBrushes.h"

#include "base/core/SortedArray.h"

#include <QBrush>
#include <QColor>
#include <cstring>

namespace {

struct BrushEntry {
    uint32_t colour;
    uint32_t unused;
    QBrush* brush;
};
static_assert(sizeof(BrushEntry) == 16);

// Lives from the first request to the end of the program; never destroyed,
// so that no brush outlives the memory pool during static destruction.
CSortedArray& cache()
{
    static CSortedArray* array = new CSortedArray(100);
    return *array;
}

QBrush* makeBrush(uint32_t colour)
{
    return new QBrush(QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                             static_cast<int>((colour >> 16) & 0xFF)));
}

}  // namespace

const QBrush* GetLayoutBrush(uint32_t colour)
{
    CSortedArray& a = cache();
    if (!a.GetBuffer()) {
        if (!a.Setup(nullptr, 100 * sizeof(BrushEntry), sizeof(BrushEntry), 0)) return nullptr;
        BrushEntry e{colour, 0, makeBrush(colour)};
        if (a.SetAt(-1, &e) < 0) {
            delete e.brush;
            return nullptr;
        }
        return e.brush;
    }
    const int32_t at = a.FindInt(colour, 0);
    if (at >= 0) {
        BrushEntry e;
        a.GetAt(at, &e);
        return e.brush;
    }
    BrushEntry e{colour, 0, makeBrush(colour)};
    // A failed search returns the insertion position with the top bit set; masking it off,
    // 0x80000002 means insert at index 2.
    if (!a.InsertAt(at & 0x7FFFFFFF, &e)) {
        delete e.brush;
        return nullptr;
    }
    return e.brush;
}

void FreeLayoutBrushes()
{
    CSortedArray& a = cache();
    for (int32_t i = 0; i < a.GetCount(); ++i) {
        BrushEntry e;
        if (a.GetAt(i, &e)) delete e.brush;
    }
    if (a.GetBuffer()) a.RemoveAll(0);
}

int32_t LayoutBrushCount()
{
    return cache().GetCount();
}
