#pragma once
// Settings files in the Windows profile form: "[Section]" lines and
// "key=value" lines, UTF-8. The file is kept line by line, so a write changes
// only the line of its key; sections, other keys, comments, blank lines and
// their order stay as they were. Every write replaces the file through a
// temporary file and a rename, so a reader never sees half a file.
//
// Section and key names match without regard to ASCII case and surrounding
// blanks; the first of several equal sections or keys is the one read and
// written. One object may be shared by threads.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Raised when a write cannot be done: the file cannot be written, or a name or
// value cannot be stored in the file's form (line breaks, "=" in a key, "]" in
// a section name). The file is unchanged then.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return m_FileName; }
    bool FileExists() const;

    // Reads give the default when the file, the section or the key is missing;
    // an integer or flag whose text is no number reads as the default too.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // True for any non-zero number.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // The integer of a text as ReadInteger takes it: decimal with sign, or hex
    // as "0x1F" or "$1F"; false when it is none or does not fit.
    static bool ParseInteger(const std::string& text, int& value);

    // Creates the file, the section or the key when missing.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    // "1" or "0".
    void WriteBool(const std::string& section, const std::string& key, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The section names in file order.
    std::vector<std::string> ReadSections() const;
    // The key names of a section in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // The key/value pairs of a section in file order.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;

    // Removes the section with its keys and the comments inside it.
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

    // Writes between BeginUpdate and the matching EndUpdate are kept in memory
    // and reach the file once, at EndUpdate: saving many keys costs one
    // replacement of the file. EndUpdate raises when that write fails.
    void BeginUpdate();
    void EndUpdate();

private:
    struct TState;
    std::string m_FileName;
    std::unique_ptr<TState> m_State;
};

// The folder of the running program, with a trailing "/".
std::string ProgramFolder();
// A file of that name in the program's folder.
std::string PathBesideProgram(const std::string& fileName);
