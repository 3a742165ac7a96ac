// Path rules of the collection file's save: the main program's data folder
// is no place for a collection, and a collection file ends in ".pld".
#pragma once
#include <string>

// Whether path lies in the folder "Data" under startFolder or below it
// (compared without regard to ASCII case; both separators count).
bool IsInDataFolder(const std::string& path, const std::string& startFolder);
// Whether the path's extension is ext (with its dot), ignoring ASCII case.
bool HasExtensionNoCase(const std::string& path, const char* ext);

// The command line of a collection program's start: the arguments after the
// program's name joined by spaces and converted from the file system's
// encoding to CP932; false when a character cannot be held in CP932.
bool CollectionCommandLine(int argc, char** argv, std::string* commandLine);
