/*
 * Reads and edits an ini file while keeping its comments, blank lines and order. The file is held
 * as a list of raw lines with the kind and name found in each; lookups go by kind and name, and a
 * save rebuilds the whole file from the raw texts. Outside an update, reads and edits of entries
 * first reload the lines if the file's stamp on disk has changed. Edits are saved at once, or by
 * the outermost EndUpdate, through a temporary file renamed over the old one. Code that saves
 * takes the object's lock first and the process-wide write mutex second.
 */
#include "uIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kv_ini_detail {

enum class TIniLineKind { Other, Section, Key };

struct TIniLine {
    std::string raw;  // without its line ending
    TIniLineKind kind = TIniLineKind::Other;
    std::string name;  // section name or key, trimmed
};

// Identity of the file as last read, to notice a change by another writer.
struct TIniFileStamp {
    // Stays false, with zeros in the other fields, when there is no file, so two looks at a
    // missing file compare equal.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const TIniFileStamp&) const = default;
};

}  // namespace kv_ini_detail

using namespace kv_ini_detail;

namespace {

// Read-modify-write of a file by two objects of this process must not
// interleave.
std::mutex& IniWriteMutex() {
    static std::mutex m;
    return m;
}

std::string IniTrim(const std::string& s) {
    const char* blanks = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Folds case for ASCII letters only; other bytes, such as those of accented letters in UTF-8, must
// match exactly.
bool IniSameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A line that is neither section nor key, such as a '[' without ']' or a leading '=', gets kind
// Other and is only carried along in raw. Text after the ']' does not count for the name: "[ Main
// ] x" is section Main.
TIniLine IniParseLine(std::string raw) {
    TIniLine line;
    const std::string t = IniTrim(raw);
    line.raw = std::move(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#') return line;
    if (t[0] == '[') {
        const auto close = t.find(']');
        if (close != std::string::npos) {
            line.kind = TIniLineKind::Section;
            line.name = IniTrim(t.substr(1, close - 1));
        }
        return line;
    }
    const auto eq = t.find('=');
    if (eq != std::string::npos && eq > 0) {
        line.kind = TIniLineKind::Key;
        line.name = IniTrim(t.substr(0, eq));
    }
    return line;
}

// The value of a key line: blanks around it go, and one pair of matching
// quotes around the whole value.
std::string IniLineValue(const std::string& raw) {
    // Splits at the first '=', so the value may hold more of them: a = "x=1" gives x=1. A ';'
    // after the value does not start a comment but belongs to it.
    std::string v = IniTrim(raw.substr(raw.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

TIniFileStamp IniStampOf(const std::string& path) {
    TIniFileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

bool IniHasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

// The lines and what is known of the file behind them. The cached members are mutable because
// const readers refresh them; callers hold lock around every method here.
struct TIniFile::TState {
    mutable std::mutex lock;
    mutable std::vector<TIniLine> lines;
    mutable TIniFileStamp stamp;
    mutable bool loaded = false;
    mutable bool bom = false;
    mutable std::string eol = "\n";
    // Nesting level of BeginUpdate; above 0, edits set dirty instead of saving.
    int updateDepth = 0;
    bool dirty = false;

    void Load(const std::string& path) const {
        lines.clear();
        bom = false;
        eol = "\n";
        // Taken before the read: if the file changes while it is being read, the next comparison
        // differs and it is loaded again.
        stamp = IniStampOf(path);
        loaded = true;
        if (!stamp.exists) return;
        std::ifstream in(path, std::ios::binary);
        if (!in) return;
        std::ostringstream buf;
        buf << in.rdbuf();
        std::string text = buf.str();
        size_t pos = 0;
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            bom = true;
            pos = 3;
        }
        const auto firstLf = text.find('\n', pos);
        // The first line break decides for the whole file, so mixed endings become uniform at the
        // next Save.
        if (firstLf != std::string::npos && firstLf > pos && text[firstLf - 1] == '\r') eol = "\r\n";
        while (pos < text.size()) {
            auto lf = text.find('\n', pos);
            // A last line without a line break is still taken, while text that ends in one adds no
            // empty line.
            if (lf == std::string::npos) lf = text.size();
            std::string raw = text.substr(pos, lf - pos);
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            lines.push_back(IniParseLine(std::move(raw)));
            pos = lf + 1;
        }
    }

    // While an update runs the lines in memory are the truth; otherwise they
    // follow the file.
    void Refresh(const std::string& path) const {
        if (updateDepth > 0 && loaded) return;
        // This costs one stat per access; the file is read again only when the stamp differs.
        if (!loaded || !(IniStampOf(path) == stamp)) Load(path);
    }

    // Index of the section line, or -1.
    long FindSection(const std::string& section) const {
        const std::string want = IniTrim(section);
        // The first match wins, so keys under a later section of the same name are not found by
        // FindKey.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == TIniLineKind::Section && IniSameName(lines[i].name, want))
                return static_cast<long>(i);
        return -1;
    }

    // One past the last line that belongs to the section at index s.
    size_t SectionEnd(long s) const {
        size_t i = static_cast<size_t>(s) + 1;
        while (i < lines.size() && lines[i].kind != TIniLineKind::Section) ++i;
        return i;
    }

    // Returns an index into lines, or -1. The index holds only until lines is edited or reloaded,
    // so callers use it under the same lock.
    long FindKey(const std::string& section, const std::string& key) const {
        const long s = FindSection(section);
        if (s < 0) return -1;
        const std::string want = IniTrim(key);
        const size_t end = SectionEnd(s);
        for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
            if (lines[i].kind == TIniLineKind::Key && IniSameName(lines[i].name, want))
                return static_cast<long>(i);
        return -1;
    }

    // Writes a complete new file beside the old one and renames it into place, so a reader opening
    // the path gets the old content or the new, not a part. Callers hold IniWriteMutex as well as
    // lock.
    void Save(const std::string& path) {
        std::string text;
        if (bom) text = "\xEF\xBB\xBF";
        for (const auto& l : lines) {
            text += l.raw;
            text += eol;
        }
        static std::atomic<unsigned> counter{0};
        // Process id and counter keep the names of simultaneous saves apart. Staying in the
        // target's folder matters because rename does not work across file systems.
        const std::string tmp =
            path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
        mode_t mode = 0644;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0) throw EIniFileException("cannot write " + path + ": " + std::strerror(errno));
        size_t done = 0;
        bool ok = true;
        // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
        // from done.
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
        const int savedErrno = errno;
        // open applies the umask, so the mode is set again here. fsync puts the content on disk
        // before the rename gives it the real name.
        if (ok) ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
        if (::close(fd) != 0) ok = false;
        if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
            const int err = ok ? errno : savedErrno;
            ::unlink(tmp.c_str());
            loaded = false;  // memory no longer matches the file
            throw EIniFileException("cannot write " + path + ": " + std::strerror(err));
        }
        // Without a new stamp the next access would take this write for a foreign one and load the
        // file again.
        stamp = IniStampOf(path);
        dirty = false;
    }

    void Changed(const std::string& path) {
        if (updateDepth > 0) {
            dirty = true;
            return;
        }
        Save(path);
    }
};

TIniFile::TIniFile(std::string fileName)
    : m_FileName(std::move(fileName)), m_State(std::make_unique<TState>()) {}

// Defined here because the unique_ptr needs the complete TState. It saves nothing, so the edits of
// an update need their EndUpdate first.
TIniFile::~TIniFile() = default;

bool TIniFile::FileExists() const {
    return IniStampOf(m_FileName).exists;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    std::lock_guard g(m_State->lock);
    m_State->Refresh(m_FileName);
    const long k = m_State->FindKey(section, key);
    if (k < 0) return defaultValue;
    return IniLineValue(m_State->lines[static_cast<size_t>(k)].raw);
}

// Takes an optional sign, then decimal digits, or hex digits after '$' or '0x'. value is set only
// when the whole text is a number in range.
bool TIniFile::ParseInteger(const std::string& text, int& value) {
    const std::string t = IniTrim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // The test after each digit keeps v from overflowing however long the text is. The decimal
        // limit is one above INT_MAX to let -2147483648 through; a positive 2147483648 fails at
        // the range test further down.
        v = v * base + d;
        // Hex texts may spell a 32-bit pattern such as a colour with the top bit set.
        if (v > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
    }
    if (base == 16 && !negative) {
        // $FF gives 255 and $FFFFFFFF gives -1. Signed hex goes on below, so -$10 gives -16.
        value = static_cast<int>(static_cast<uint32_t>(v));
        return true;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
    int v;
    std::lock_guard g(m_State->lock);
    m_State->Refresh(m_FileName);
    const long k = m_State->FindKey(section, key);
    if (k < 0) return defaultValue;
    // Text that is no integer gives the default, just as a missing key does.
    return ParseInteger(IniLineValue(m_State->lines[static_cast<size_t>(k)].raw), v) ? v : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    // Numbers other than 0 are true; a word such as yes is no number and gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // Names are checked first because a ']' in a section name, or a '=' or a leading '[', ';' or
    // '#' in a key, would be parsed back as something else.
    const std::string sec = IniTrim(section), k = IniTrim(key);
    if (sec.empty() || IniHasLineBreak(sec) || sec.find(']') != std::string::npos)
        throw EIniFileException("invalid section name for " + m_FileName);
    if (k.empty() || IniHasLineBreak(k) || k.find('=') != std::string::npos || k[0] == '[' || k[0] == ';' ||
        k[0] == '#')
        throw EIniFileException("invalid key name [" + sec + "] in " + m_FileName);
    if (IniHasLineBreak(value))
        throw EIniFileException("value of [" + sec + "] " + k + " holds a line break: " + m_FileName);

    std::lock_guard g(m_State->lock);
    std::lock_guard w(IniWriteMutex());
    TState& st = *m_State;
    st.Refresh(m_FileName);
    const long found = st.FindKey(sec, k);
    if (found >= 0) {
        TIniLine& line = st.lines[static_cast<size_t>(found)];
        // Keeps the text up to the '=', so indentation and the key's spelling stay: "Port = 80"
        // set to 90 becomes "Port =90".
        std::string raw = line.raw.substr(0, line.raw.find('=') + 1) + value;
        // An unchanged line skips the save, so the file keeps its stamp and other readers need not
        // reload.
        if (raw == line.raw) return;
        line.raw = std::move(raw);
    } else {
        TIniLine line;
        line.kind = TIniLineKind::Key;
        line.name = k;
        line.raw = k + "=" + value;
        const long s = st.FindSection(sec);
        if (s >= 0) {
            // After the section's last key, before the blank lines and
            // comments that lead to the next section.
            size_t at = static_cast<size_t>(s) + 1;
            const size_t end = st.SectionEnd(s);
            for (size_t i = at; i < end; ++i)
                if (st.lines[i].kind == TIniLineKind::Key) at = i + 1;
            st.lines.insert(st.lines.begin() + static_cast<long>(at), std::move(line));
        } else {
            // A blank line sets the new section off, unless the file is empty or already ends with
            // one.
            if (!st.lines.empty() && !IniTrim(st.lines.back().raw).empty())
                st.lines.push_back(IniParseLine(""));
            TIniLine head;
            head.kind = TIniLineKind::Section;
            head.name = sec;
            head.raw = "[" + sec + "]";
            st.lines.push_back(std::move(head));
            st.lines.push_back(std::move(line));
        }
    }
    st.Changed(m_FileName);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const {
    std::lock_guard g(m_State->lock);
    m_State->Refresh(m_FileName);
    return m_State->FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::lock_guard g(m_State->lock);
    m_State->Refresh(m_FileName);
    return m_State->FindKey(section, key) >= 0;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::lock_guard g(m_State->lock);
    m_State->Refresh(m_FileName);
    std::vector<std::string> out;
    for (const auto& l : m_State->lines)
        if (l.kind == TIniLineKind::Section) out.push_back(l.name);
    return out;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> out;
    // ReadSectionValues takes the lock itself; holding it here too would deadlock, as std::mutex
    // is not recursive.
    for (auto& kv : ReadSectionValues(section)) out.push_back(std::move(kv.first));
    return out;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    const std::string& section) const {
    std::lock_guard g(m_State->lock);
    m_State->Refresh(m_FileName);
    std::vector<std::pair<std::string, std::string>> out;
    const long s = m_State->FindSection(section);
    if (s < 0) return out;
    const size_t end = m_State->SectionEnd(s);
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i) {
        const auto& l = m_State->lines[i];
        // A repeated key is listed each time, while ReadString returns the first.
        if (l.kind == TIniLineKind::Key) out.emplace_back(l.name, IniLineValue(l.raw));
    }
    return out;
}

void TIniFile::EraseSection(const std::string& section) {
    std::lock_guard g(m_State->lock);
    std::lock_guard w(IniWriteMutex());
    TState& st = *m_State;
    st.Refresh(m_FileName);
    const long s = st.FindSection(section);
    if (s < 0) return;
    // Comments and blank lines up to the next section line go too. A later section of the same
    // name stays and is the one found from then on.
    st.lines.erase(st.lines.begin() + s, st.lines.begin() + static_cast<long>(st.SectionEnd(s)));
    st.Changed(m_FileName);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::lock_guard g(m_State->lock);
    std::lock_guard w(IniWriteMutex());
    TState& st = *m_State;
    st.Refresh(m_FileName);
    const long k = st.FindKey(section, key);
    if (k < 0) return;
    // Only the first match goes; a further line with the same key in this section becomes the one
    // that is read.
    st.lines.erase(st.lines.begin() + k);
    st.Changed(m_FileName);
}

void TIniFile::BeginUpdate() {
    std::lock_guard g(m_State->lock);
    if (m_State->updateDepth++ == 0) m_State->Refresh(m_FileName);
}

void TIniFile::EndUpdate() {
    std::lock_guard g(m_State->lock);
    // An unmatched call is ignored, which keeps the depth from falling below 0.
    if (m_State->updateDepth == 0) return;
    // Inner calls only count down; the outermost one saves if something changed, so many edits
    // cost one rewrite.
    if (--m_State->updateDepth > 0 || !m_State->dirty) return;
    std::lock_guard w(IniWriteMutex());
    m_State->Save(m_FileName);
}

// Returns the folder with its closing slash, so /opt/app/server gives /opt/app/, or "./" when the
// link cannot be read.
std::string ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    // readlink adds no terminating zero, so the length it returned bounds the string.
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string PathBesideProgram(const std::string& fileName) {
    return ProgramFolder() + fileName;
}
