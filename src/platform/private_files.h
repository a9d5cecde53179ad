#pragma once

#include <optional>
#include <string>

namespace grelvane::platform {

// Files of the program folder and the user's config folder are written only under their own names: never through
// a symlink, which could point anywhere (another user's file, a file the user never meant to be overwritten).
// What they create is readable by the user alone (0600).

// Creates an empty file when nothing (not even a dangling link) has that name. True when the file was created.
bool createEmptyFile(const std::string& path);

// Appends the bytes in one write, creating the file when missing. False when the path is a symlink or any
// byte could not be written.
bool appendToFile(const std::string& path, const std::string& bytes);
// The same in two steps, for a file that takes many appends: a descriptor open for appending (-1 when the path is
// a symlink or cannot be opened), and one write of all the bytes to it.
int openForAppending(const std::string& path);
bool appendTo(int fd, const std::string& bytes);

// Takes the group's and others' rights away from an existing file or folder of the user; a symlink or a path of
// another owner is left alone. True when the path is private now, or does not exist.
bool makePrivate(const std::string& path);

// The whole content of a regular file; nothing when it is missing, not a regular file or cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Why the folder cannot hold what is the user's alone: it is missing, no real folder (a symlink included), another
// user's, or open to others; empty when it can.
std::string privateFolderProblem(const std::string& folder);

// Whether the path itself (not a link's target) is a symlink.
bool isSymlink(const std::string& path);

}  // namespace grelvane::platform
