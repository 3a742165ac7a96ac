// Zooming a picture for the picture frame.
//
// CZoomResampler makes the zoomed copy of a CDibImage: a 1-bit source
// becomes an 8-bit grey image (the value counts the share of 1 bits, the
// palette turns it into the right grey), a 24-bit source a 24-bit image.
// Shrinking averages areas, enlarging interpolates linearly. Rows are
// computed only when a band of them is asked for, each row once per scale.
//
// CZoomView keeps the scale (per mille, 30 to 4000), the fit mode and the
// scroll arithmetic, and renders the visible part of the zoomed picture into
// its own CDibImage, which the frame draws 1:1. It measures the source's
// owner window (DibOwnerWindow) for the fit modes.
//
// Neither class owns the source; it must outlive the binding.
#pragma once
#include "dib/DibImage.h"

#include <cstdint>

// Entries of the run table: the largest zoomed side, and the largest source
// side the resampler takes.
inline constexpr int kZoomTableSize = 32128;

class CZoomResampler {
public:
    CZoomResampler();
    ~CZoomResampler();
    CZoomResampler(const CZoomResampler&) = delete;
    CZoomResampler& operator=(const CZoomResampler&) = delete;

    // Allocates the tables when missing, clears them, frees the destination
    // and binds source (NULL unbinds).
    void Bind(const CDibImage* source);
    // 0 ok; 10 a zoomed side of 0; 11 a zoomed side above 32128 (or a source
    // side above 32128); 12 / 13 creating the destination failed (1 / 2);
    // 99 a source depth other than 1 and 24; 1 no source; 2 empty source;
    // 14 no memory for the tables.
    int SetScale(int scale);
    // Computes the destination rows of the band y .. y + h - 1 that are not
    // done. 1 no source, 2 empty source, 3 scale 0, 99 depth neither 1 nor
    // 24, 14 no memory for the work rows, else 0.
    int Render(int x, int y, int w, int h);
    int RenderAll();

    CDibImage& Destination() { return dest_; }
    const CDibImage& Destination() const { return dest_; }
    const CDibImage* Source() const { return source_; }
    int Scale() const { return scale_; }
    // The run table (kZoomTableSize entries), for inspection.
    const int32_t* RunTable() const { return runs_; }
    // How many destination rows have been computed since SetScale.
    int RowsComputed() const { return rowsComputed_; }

private:
    int Prepare(int depth);
    bool EnsureWork();
    void ShrinkRgb(int first, int last);
    void ShrinkMono(int first, int last);
    void EnlargeRgb(int first, int last);
    void EnlargeMono(int first, int last);

    CDibImage dest_;
    int32_t* runs_ = nullptr;
    uint8_t* done_ = nullptr;
    int32_t* work_[6] = {};
    int32_t bitTable_[256][8];
    const CDibImage* source_ = nullptr;
    int scale_ = 0;
    int rowsComputed_ = 0;
};

class CZoomView {
public:
    CZoomView();
    ~CZoomView();
    CZoomView(const CZoomView&) = delete;
    CZoomView& operator=(const CZoomView&) = delete;

    // Frees the visible part, binds the source, then re-applies the fit mode
    // (or the scale).
    void SetSource(CDibImage* source);
    // mode 0 fit the whole picture, 1 fit the width, 2 fit the height, 3
    // actual size, any other value a scale in per mille. 1 no source, 2
    // empty source; else the resampler's SetScale result, or 1000 when a
    // 24-bit source is shown at 1000 per mille from itself.
    int SetZoom(int mode, int* scaleOut = nullptr);
    // Renders the visible part (x, y, w, h) of the zoomed picture. 1 no
    // source, 2 empty, 3 scale 0, the resampler's error, 4 / 5 the copy gave
    // 1 / 2, 99 a copy depth neither 24 nor 8, else 0.
    int RenderVisible(int x, int y, int w, int h);
    int GetScale() const { return scale_; }
    // 1 no source, 2 empty source, 3 the zoomed copy is needed but empty.
    int GetZoomedSize(int* w, int* h) const;
    // The client rectangle the picture covers, centred when smaller.
    int GetVisibleRect(DibRect* rect, DibPoint* offset, int clientW, int clientH) const;
    void SetDragOrigin(int mouseX, int mouseY, int scrollX, int scrollY);
    // The clamped scroll position for the pointer. Returns as GetZoomedSize.
    int DragTo(DibPoint* out, int mouseX, int mouseY);
    // Renders around the remembered centre and gives its scroll position.
    int Recentre(DibPoint* out);

    void SetScrollBarAllowance(int allowance) { allowance_ = allowance; }
    int GetFitMode() const { return fitMode_; }
    CDibImage& VisiblePart() { return visible_; }
    const CDibImage& VisiblePart() const { return visible_; }
    CZoomResampler& Resampler() { return resampler_; }
    DibPoint Centre() const { return centre_; }

private:
    bool ShowsSourceItself() const;
    void ClientSize(int* w, int* h) const;

    CDibImage visible_;
    CDibImage* source_ = nullptr;
    CZoomResampler resampler_;
    DibPoint dragMouse_{0, 0};
    DibPoint dragScroll_{0, 0};
    DibPoint centre_{0, 0};
    int scale_ = 1000;
    int fitMode_ = 0;
    int allowance_ = 16;
};
