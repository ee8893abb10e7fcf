/*
 * Collects C++ source paths by walking a directory tree depth first, and separately decodes one
 * quoted literal from a string the caller holds.
 */
#include "source_tree.h"

#include <dirent.h>

namespace testenv {
namespace {

bool IsSource(const std::string &name) {
  auto ends = [&](const char *tail) {
    const std::string t = tail;
    return name.size() > t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  return ends(".cpp") || ends(".h");
}

void Walk(const std::string &dir, std::vector<std::string> &files) {
  DIR *d = opendir(dir.c_str());
  // A directory that cannot be opened adds nothing, so a wrong path gives an empty list and no
  // error.
  if (!d) return;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (e->d_type == DT_DIR)
      Walk(path, files);
    else if (IsSource(name))
      files.push_back(path);
  }
  closedir(d);
}

}  // namespace

std::vector<std::string> SourceFiles(const std::string &dir) {
  std::vector<std::string> files;
  Walk(dir, files);
  return files;
}

std::string QuotedText(const std::string &s, size_t open, size_t &end) {
  std::string text;
  size_t i = open + 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    // Taking the escaped character here keeps an escaped quote from ending the literal: a\"b gives
    // a"b.
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      text.push_back(s[i] == 'n' ? '\n' : s[i]);
      continue;
    }
    text.push_back(s[i]);
  }
  end = i + 1;
  return text;
}

}  // namespace testenv
