// The font list of the option and print settings dialogs: the installed
// outline fonts that cover Japanese, each family once, sorted by their
// names' bytes (the first 64 compared), without a leading at sign.
//
// Faces here have no vertical "@" twins: a dialog that offers a face for
// vertical text puts the at sign in front itself ("@%s"), and the text
// layer draws "@X" as X written vertically. Names beginning with "$" are
// left out.
//
// Built on the main thread; GetFontName's texts stay valid until the next
// build.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/font/FontFaces.h"

// Rebuilds the list and returns its count. The argument is not used: screen
// and printer draw with the same installed faces, so one list serves both;
// pass null.
int32_t BuildFontNameList(const void* deviceContext = nullptr);
// The name at that index; null outside the list.
const char* GetFontName(int32_t index);

// Where the faces come from (null: fontconfig through platform/font).
using FontFaceSource = bool (*)(std::vector<pfont::FontFace>& out);
void SetFontFaceSource(FontFaceSource source);
