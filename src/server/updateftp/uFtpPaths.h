#pragma once
// FTP path strings mapped onto the served folder: every path resolves
// against the session's folder as RFC 959 has it, "/" being the served
// root. Nothing above the root is reached, by ".." or by a link.
#include <string>

// The absolute, normalised served path ("/" or "/a/b") of `argument` seen
// from `current`; "\" counts as a separator. False when ".." climbs above "/".
bool FtpResolvePath(const std::string& current, const std::string& argument, std::string& served);

// The file system path of a served path below `root` (an absolute folder
// without trailing "/"). False when the path or the deepest part of it that
// exists leads out of the root through a link.
bool FtpRealPath(const std::string& root, const std::string& served, std::string& real);

// The last component of a served path, "" for "/".
std::string FtpBaseName(const std::string& served);
