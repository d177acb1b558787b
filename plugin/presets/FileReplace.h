#pragma once

#include <string>

// Replaces the file at `path` with `bytes`: they are written to a temporary file in the same
// folder, which is then renamed over the original. A failure at any step leaves the original
// untouched (and removes the temporary file); answers whether the file was replaced. The
// permissions of an existing file are kept.
bool replaceFileContents(const std::string& path, const std::string& bytes);

// Whether a regular file (not a folder) exists at `path`; symbolic links are followed.
bool isExistingFile(const std::string& path);
