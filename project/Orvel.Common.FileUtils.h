// Files shared by the whole environment: the file-name extensions, searching
// folders by mask, tests on file names, the name a project item is known by,
// paths read from documents, and whole text files (read by byte-order mark,
// written as UTF-8 without one through a temporary file renamed into place).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// ---------------------------------------------------------------------------
// Extensions, with the leading dot; every comparison with them ignores case.

inline constexpr const char* ExtLegacyProject = ".kpp";
inline constexpr const char* ExtProject = ".kproj";
inline constexpr const char* ExtProgram = ".kpr";
inline constexpr const char* ExtPackage = ".kpk";
inline constexpr const char* ExtPascal = ".pas";
inline constexpr const char* ExtInclude = ".inc";
inline constexpr const char* ExtForm = ".kfm";
inline constexpr const char* ExtLegacyForm = ".dfm";
inline constexpr const char* ExtBackup = ".bak";
inline constexpr const char* ExtCss = ".css";
inline constexpr const char* ExtHtm = ".htm";
inline constexpr const char* ExtHtml = ".html";
inline constexpr const char* ExtJs = ".js";

// ---------------------------------------------------------------------------
// Names. Both "\" and "/" separate folders in names given to these functions.

// Equal ignoring case (Unicode simple case folding).
bool SameText(std::string_view a, std::string_view b);
inline bool SameFileName(std::string_view a, std::string_view b) { return SameText(a, b); }
// Only A to Z lowered: for keywords and names of a fixed table.
std::string LowerCaseAscii(std::string_view text);
// The part after the last "\" or "/" (the whole text when there is neither).
std::string ExtractFileNameEx(std::string_view path);
// The extension of the name part with its dot ("" when none; a leading dot
// of the name starts no extension).
std::string ExtractFileExt(std::string_view path);
// The name's extension equals ext ignoring case.
bool HasFileExt(std::string_view path, std::string_view ext);
// The path with the name's extension replaced (ext with its dot, or "" to remove it).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The path up to and including its last separator ("" when none).
std::string ExtractFilePath(std::string_view path);
// Every "\" as "/".
std::string NormalizePathSeparators(std::string_view path);
// The text with a "/" at its end ("/" alone for an empty text stays "").
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

bool IsImageFile(std::string_view fileName); // .jpg .jpeg .png .gif .bmp
bool IsMediaFile(std::string_view fileName); // an image, or .mp3 .vob .ogg .mp4 .mpg .mpeg .avi
bool IsWebFile(std::string_view fileName);   // .htm .html .css .js
// The name of a project item or unit: the file name without its extension,
// except that web files keep theirs ("Unit1.pas" is Unit1, "app.css" app.css).
std::string ExtractItemName(std::string_view path);

// A path read from a document: "\" read as "/". When that names nothing on
// disk, each part is looked up ignoring case, so a project written on a
// system that ignores case still finds "Units/Main.pas" as "units/main.pas".
// Answers the path as found, else the path with normalised separators.
std::string ResolveFileName(std::string_view path);

// ---------------------------------------------------------------------------
// Containment. Files that a project names are read and written only inside
// the folders they belong to, whatever symbolic links lie on the way.

// Whether path, with every symbolic link resolved, lies inside folder (also
// resolved). A path that does not exist yet is resolved as far as it does.
bool IsInsideFolder(const std::string& path, const std::string& folder);
// The first existing part of path below folder (the folder itself not
// counted) that is a symbolic link; empty when there is none. path must be
// written below folder.
std::string FindLinkBelow(const std::string& folder, const std::string& path);

// ---------------------------------------------------------------------------
// Folder search. Results are full names (folder + name); entries of a
// folder are taken in name order, so results do not depend on the file
// system. A folder that cannot be listed contributes nothing.

// Called for each folder (with its trailing "/") before it is listed; Skip
// leaves out that folder and everything below it.
using TFolderCallback = std::function<void(const std::string& folder, bool& skip)>;

// Every file under folder whose name matches mask ("*", "?", "[...]",
// ignoring case). Sub-folders are searched at once when found (their files
// come before the folder's later files). skipDotFolders passes over
// folders named with a leading "." in the top folder only.
void FindFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
               bool recursive = false, const TFolderCallback& callback = {}, bool skipDotFolders = false);
// The first file FindFiles finds; false and an empty name when there is none
// or the folder is empty.
bool FindFile(const std::string& folder, const std::string& mask, std::string& fileName, bool recursive = false,
              bool skipDotFolders = false);
bool LocateFile(const std::string& folder, const std::string& mask, bool recursive, bool skipDotFolders,
                std::string& fileName);
// Files matching any of the ";"-separated masks (empty pieces ignored): per
// folder the matches of the first mask, then the second, ..., then the
// sub-folders. A mask with a plain extension also requires the file's
// extension to be exactly that one, ignoring case. Below the top folder,
// dot-folders are always passed over.
void FindFilesByMasks(std::vector<std::string>& list, const std::string& folder, const std::string& masks,
                      bool recursive = false, bool skipDotFolders = false);

enum class TEnumerateKind { Files = 0, Folders = 16 };
// Files or folders matching a path mask ("folder/*.*"), as names relative to
// the folder or full paths, optionally descending up to maxDepth levels of
// folders (1: the folder alone; 0: no limit). skipDotFolders leaves out
// folders named with a leading "." at every level.
std::vector<std::string> EnumerateFiles(const std::string& pathMask, TEnumerateKind kind = TEnumerateKind::Files,
                                        bool fullPaths = true, bool recursive = false, int maxDepth = 0,
                                        bool skipDotFolders = false);

// ---------------------------------------------------------------------------
// Text files.

// UTF-8 text of bytes decoded by their byte-order mark (UTF-8, UTF-16 LE or
// BE; none: UTF-8, malformed sequences as U+FFFD).
std::string DecodeText(const void* bytes, std::size_t count);
// False when the file does not exist; other failures raise zod::EOSError.
bool TryLoadTextFile(const std::string& fileName, std::string& text);
// The text of the file; a missing file raises zod::EOSError.
std::string LoadTextFile(const std::string& fileName);
// UTF-8 without byte-order mark, through a temporary file beside the target
// renamed into place: a failed write leaves the old file whole.
void SaveTextFile(const std::string& fileName, std::string_view text);

} // namespace orvel
