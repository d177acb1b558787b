#pragma once

#include <fstream>
#include <ios>
#include <string>

// Paths are UTF-8 strings with the platform's separator between folder names ("\\" on
// Windows, "/" elsewhere). Folder paths built here end in the separator. File names reach the
// system through its wide (UTF-16) calls on Windows, so any Unicode name works. Text files for
// users end their lines in kTextLineEnd, as the system's text mode writes them: CR LF on
// Windows, LF elsewhere.

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kPathSeparatorString = "\\";
inline constexpr const char* kTextLineEnd = "\r\n";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparatorString = "/";
inline constexpr const char* kTextLineEnd = "\n";
#endif

// --- Folders (never fail: each falls back as described) ---------------------------------

// Windows: the user's roaming application-data folder from the shell, else the machine's
// "ProgramFilesDir", else "C:\Program Files". Elsewhere: $XDG_DATA_HOME, else
// $HOME/.local/share. No trailing separator.
std::string appDataFolder();
// Windows: the user's documents folder from the shell, else "C:\My Documents". Elsewhere: the
// XDG documents folder named in user-dirs.dirs, else ~/Documents when it exists, else the home
// folder. No trailing separator.
std::string documentsFolder();
// $XDG_CONFIG_HOME, else $HOME/.config (on Windows the application-data folder); no trailing
// separator. Home of the settings store that stands in for the registry off Windows.
std::string configFolder();
// The user's home folder: $HOME, else the password database, else "/tmp" (on Windows the
// profile folder from the shell).
std::string homeFolder();

// appDataFolder + "/Quorvanta/" + subFolder + "/" (with the platform's separator).
std::string makerAppDataFolder(const std::string& subFolder);
// documentsFolder + "/Quorvanta/Presets/" + productName + "/" (with the platform's separator).
std::string defaultPresetFolder(const std::string& productName);

// True when the folder exists or could be created with its missing parents; false when a
// file stands in the way.
bool createDirectories(const std::string& path);

// --- What a path names (links are followed unless said otherwise) -----------------------

// A regular file (not a folder).
bool isExistingFile(const std::string& path);
bool isExistingFolder(const std::string& path);
// The path itself is a symbolic link (on Windows: any reparse point, junctions included).
bool isSymbolicLink(const std::string& path);

// Replaces the file at `path` with `bytes`: they are written to a temporary file in the same
// folder, which is then renamed over the original. A failure at any step leaves the original
// untouched (and removes the temporary file); answers whether the file was replaced. The
// permissions of an existing file are kept.
bool replaceFileContents(const std::string& path, const std::string& bytes);

// --- Paths (pure string functions) ------------------------------------------------------

// From the last "." of the file name to the end, dot included; empty without a dot.
std::string fileExtension(const std::string& path);
// The file name without folder and extension.
std::string fileBaseName(const std::string& path);
// Up to and including the last separator; empty without one.
std::string fileFolder(const std::string& path);
// Cuts at the last "." of the whole path (a dot in a folder name counts when the file name
// has none).
std::string removeExtension(const std::string& path);
// "Knob.png" -> "Knob_2x.png", "Knob" -> "Knob_2x".
std::string hiResImageName(const std::string& name);

// --- Streams ----------------------------------------------------------------------------

// A new, caller-owned file stream. A file that cannot be opened gives a stream in the failed
// state, never null.
std::fstream* openFileStream(const std::string& path, std::ios::openmode mode);

// --- Text encoding ----------------------------------------------------------------------

// Both stop at the first NUL character and answer an empty text when the input is not valid
// UTF-8 (respectively UTF-16).
std::u16string utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::u16string& text);
