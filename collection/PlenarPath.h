// Path rules of the collection file's save: the main program's data folder
// is no place for a collection, and a collection file ends in ".pld".
#pragma once
#include <string>

// Whether path lies in the folder "Data" under startFolder or below it
// (compared without regard to ASCII case; both separators count).
bool IsInDataFolder(const std::string& path, const std::string& startFolder);
// Whether the path's extension is ext (with its dot), ignoring ASCII case.
bool HasExtensionNoCase(const std::string& path, const char* ext);
