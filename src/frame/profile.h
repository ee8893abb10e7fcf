// Private-profile (INI) files with the semantics of the desktop profile API
// that hospital.ini was written for: section and key names match without
// regard to case, values are trimmed and lose one pair of enclosing quotes,
// the first section and the first key of a name win, an absent key gives the
// caller's default, and integers follow the profile integer rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace medsettle {

class Profile {
 public:
  // Reads the file; nullopt when it cannot be opened.
  static std::optional<Profile> Load(const std::string &path);
  static Profile Parse(const std::string &content);

  // The value, or `fallback` when the key is absent, cut to `room` bytes.
  std::string GetString(const std::string &section, const std::string &key,
                        const std::string &fallback, size_t room) const;
  // The value read as an integer: leading white space, an optional sign,
  // then decimal digits (or hex digits after "0x"); no digits is 0. An absent
  // key or an empty value gives `fallback`.
  int32_t GetInt(const std::string &section, const std::string &key, int32_t fallback) const;

  const std::string *Find(const std::string &section, const std::string &key) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  std::vector<Section> sections_;
};

// The profile integer rule on its own.
int32_t ProfileInt(const std::string &text);

// Writes `key=value` into `section` of the profile at `path`, keeping every
// other line, atomically (temporary file in the same directory and rename).
// The file is created with `mode`. Returns false when it cannot be written.
bool WriteProfileString(const std::string &path, const std::string &section,
                        const std::string &key, const std::string &value, unsigned mode);

}  // namespace medsettle
