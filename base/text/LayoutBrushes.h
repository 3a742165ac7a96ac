// The text layout's solid-brush cache: one QBrush per colour, created on the
// first request and kept until FreeLayoutBrushes (called when the program
// exits). Kept in ascending colour order in a CSortedArray of 16-byte
// entries {u32 colour, u32 unused, QBrush*}. UI thread only.
#pragma once
#include <cstdint>

class QBrush;

// The cached solid brush of a COLORREF (0x00BBGGRR); nullptr only when the
// cache cannot get memory.
const QBrush* GetLayoutBrush(uint32_t colour);
// Deletes every brush of the cache and empties it.
void FreeLayoutBrushes();
// Brushes in the cache (for checks).
int32_t LayoutBrushCount();
