/*
 * Turns the path a client sends into a file system path in two steps. FtpResolvePath works on the
 * text alone and removes dots and doubled separators; FtpRealPath then puts the root in front and
 * asks the file system where links lead. The second step needs the normalised result of the first,
 * because it simply joins the two strings.
 */
#include "uFtpPaths.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// realpath() of the deepest existing prefix of `path`, with the rest appended unresolved.
std::string FtpCanonicalPrefix(const std::string& path) {
    std::string head = path;
    std::string tail;
    for (;;) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(head.c_str(), nullptr), &std::free);
        if (resolved) return std::string(resolved.get()) + tail;
        const auto slash = head.rfind('/');
        if (slash == std::string::npos || slash == 0) return path;
        // If only /srv/a exists, /srv/a/new/x moves "/x" and then "/new" to the tail, and the
        // result is the resolved /srv/a plus "/new/x".
        tail = head.substr(slash) + tail;
        head = head.substr(0, slash);
    }
}

bool FtpInside(const std::string& root, const std::string& path) {
    // The slash after the prefix matters: without it /srv/ftp2 would count as inside /srv/ftp.
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

}  // namespace

bool FtpResolvePath(const std::string& current, const std::string& argument, std::string& served) {
    std::string arg = argument;
    for (char& c : arg)
        if (c == '\\') c = '/';
    const std::string joined = !arg.empty() && arg[0] == '/' ? arg : current + "/" + arg;
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= joined.size()) {
        // Without a further slash this is the end of the string, so the last part is taken and the
        // loop then stops.
        const std::size_t next = std::min(joined.find('/', at), joined.size());
        const std::string part = joined.substr(at, next - at);
        at = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // From "/a", "../b" gives "/b", but "../../b" finds no part left to remove and fails.
            if (parts.empty()) return false;
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    served.clear();
    for (const std::string& part : parts) served += "/" + part;
    if (served.empty()) served = "/";
    return true;
}

bool FtpRealPath(const std::string& root, const std::string& served, std::string& real) {
    // Filled in before the checks, so a caller must go by the return value and not by this string.
    real = served == "/" ? root : root + served;
    // A link that leads nowhere could still be written through: refused.
    struct stat own {};
    std::unique_ptr<char, decltype(&std::free)> target(::realpath(real.c_str(), nullptr), &std::free);
    if (!target && ::lstat(real.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return false;
    // The root is resolved too, since it may itself lie behind a link and would then never match a
    // resolved path.
    const std::string canonicalRoot = FtpCanonicalPrefix(root);
    // A link at the end of the path is judged by where it leads; so are links on the way.
    return FtpInside(canonicalRoot, FtpCanonicalPrefix(real));
}

std::string FtpBaseName(const std::string& served) {
    const auto slash = served.rfind('/');
    return slash == std::string::npos ? served : served.substr(slash + 1);
}
