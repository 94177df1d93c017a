#pragma once
// The registry store: what registered modules and classes leave behind for
// hosts to find them, in one text file (TAVREL_REGISTRY, else
// $XDG_CONFIG_HOME/tavrel/registry, else ~/.config/tavrel/registry).
//
// Each line is `key<TAB>name<TAB>value`; keys are paths separated by '/', an
// empty name is the key's default value. Backslash, tab, CR and LF inside a
// field are written as \\ \t \r \n. Entries are kept sorted by key and name;
// lines the reader cannot take (another tool's, a damaged one) are kept as they
// are, where they are, so a change and its undo leave the file byte-identical.
//
// Changes are built whole in memory and written in one step: a temporary file,
// fsync, rename over the store, all under an flock of `<store>.lock`, so
// concurrent writers take turns and a failure leaves the old file. A store
// left without lines is removed. Qt-free.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::platform {

struct RegistryLine {
    std::string text;       // the line as read or written, without its end
    bool hasNewline = true; // false only for a last line that had none
    bool readable = false;  // the fields below hold its entry
    std::string key, name, value;
};

// The store's contents: its lines in file order.
class RegistryContents {
  public:
    // Reads a store's text; never fails (unreadable lines are kept).
    static RegistryContents Parse(std::string_view text);
    // The text that Parse read, with changes applied.
    std::string Format() const;

    std::optional<std::string> Get(std::string_view key, std::string_view name) const;
    // Sets a value, in place when the entry exists, else at its sorted place.
    void Set(std::string_view key, std::string_view name, std::string_view value);
    // Removes the key's entries and those of every key below it
    // (`key/...`); the number of entries removed.
    std::size_t RemoveTree(std::string_view key);
    bool HasKey(std::string_view key) const;

    const std::vector<RegistryLine>& Lines() const { return m_lines; }

  private:
    std::vector<RegistryLine> m_lines;
};

// Writes a field with its escapes, and reads one back (nothing for a field
// with an unknown escape).
std::string EscapeRegistryField(std::string_view field);
std::optional<std::string> UnescapeRegistryField(std::string_view field);

// The store's path from the environment (see above); empty when neither
// TAVREL_REGISTRY, XDG_CONFIG_HOME nor HOME is set.
std::string RegistryPath();

enum class RegistryStatus {
    Ok,
    Unchanged,     // the change left the contents as they were; nothing written
    ChangeRefused, // the change said no; nothing written
    LockFailed,    // the folder or lock could not be made or taken
    ReadFailed,
    WriteFailed, // the temporary file could not be written, synced or renamed
};

// Reads the store at `path` (a missing file is empty).
RegistryStatus ReadRegistry(const std::string& path, RegistryContents& contents);

// Applies `change` to the store at `path` under its lock and writes the result
// as one replacement. `change` returns false to refuse, leaving the store as
// it was. TAVREL_FAULTS registry-lock, registry-write, registry-fsync and
// registry-rename make those steps fail.
RegistryStatus UpdateRegistry(const std::string& path,
                              const std::function<bool(RegistryContents&)>& change);

} // namespace tavrel::platform
