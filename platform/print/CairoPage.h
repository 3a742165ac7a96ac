// A recorded page (PagePicture.h) drawn with cairo, for the PDF documents
// of print jobs: glyph runs become text with their characters (cairo's
// clusters give the PDF's ToUnicode map and, where one glyph stands for
// other text than its font says, ActualText) in the embedded face they were
// shaped with, but for text the page keeps as outlines, which is filled
// outlines; images are written from pixels no more than their targets
// cover on the page, or keep the JPEG files they came from; a call with a
// singular transform draws nothing.
#pragma once
#include <cairo.h>

#include "platform/print/PagePicture.h"

namespace printq {

// Draws page onto cr; base maps the page's device pixels to cr's user
// space. With grey, every colour and every image's pixels go in as their
// grey levels (the colour's luminance, a grey keeping its own level) and a
// JPEG file is kept only when it is grey itself and opaque; a translucent
// picture (pixels with alpha, or a painter's opacity below 1) gets the
// greys that the colour page beneath it, mixed with it and then greyed,
// comes out in, as a queue greys a colour page. cr's state is left as it
// was.
void PlayOnCairo(const PagePicture& page, cairo_t* cr, const cairo_matrix_t& base, bool grey);

}  // namespace printq
