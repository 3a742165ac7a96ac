// Kestrin's pictures, drawn in code: the application icon (a vermilion seal
// with 句) and the tool-bar pictures (32 x 26).
#pragma once
#include <QIcon>

QIcon MakeApplicationIcon();
// The picture of a tool-bar command; a null icon for another id.
QIcon ToolBarIcon(int id);
