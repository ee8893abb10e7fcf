// The counter's own journal of card writes: the intent of each write on the
// disk (fdatasync) before the card is touched, then its outcome. It lives
// with the operating-system user's state, never beside the daily log or in
// the insurer's database:
//   $XDG_STATE_HOME/medsettle/cardwrites-<desk>.journal
//   (else $HOME/.local/state/medsettle/...), the directory 0700, the file
//   0600; <desk> is DeskId of the counter's directory.
// One line per record, the intent as it stands after each step; the last
// line of an intent is its state. A line whose check sum does not match (a
// crash while it was written, before its sync) is passed over. A write that
// ends with no other intent open empties the file; one that leaves others
// open appends its last line, and the file is rewritten with the open
// intents alone once it passes kCompactAt; more than kMaxOpen open intents
// refuse the next write. Format and rotation: docs/reliability.md. It holds
// no password and no key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "writeback/intent.h"

namespace medsettle {

inline constexpr size_t kJournalCompactAt = 64 * 1024;
inline constexpr size_t kJournalMaxOpen = 32;

// One file descriptor from the first read or write to the end of the
// object's life (an export: the path found once, the file opened once).
class Journal {
 public:
  // The journal of the counter whose directory is `counterDir`; an empty
  // path when neither XDG_STATE_HOME nor HOME is set.
  static std::string PathFor(const std::string &counterDir);
  // The counter's journal and its desk (DeskId), the directory asked once.
  static Journal OfCounter(const std::string &counterDir);
  explicit Journal(std::string path, std::string desk = std::string())
      : path_(std::move(path)), desk_(std::move(desk)) {}
  ~Journal();
  Journal(const Journal &) = delete;
  Journal &operator=(const Journal &) = delete;
  const std::string &path() const { return path_; }
  const std::string &desk() const { return desk_; }

  // The intents whose last record is open, oldest first (none when there is
  // no file yet). False with `problem` when the file is there and cannot be
  // read.
  bool ReadOpen(std::vector<CardIntent> &open, std::string &problem) const;
  // Appends `x` as it stands; a new intent (seq 0) is numbered first.
  // `synced`: on the disk, the directory entry of a new file included,
  // before it returns. False with `problem`, the operator's message (CP936),
  // when it could not.
  bool Record(CardIntent &x, bool synced, std::string &problem);
  // Whether an intent other than `seq` is open (a journal that cannot be
  // read counts as yes).
  bool OthersOpen(uint64_t seq) const;
  // Empties the file, allocating nothing: the last write closed and no
  // other open. False when it could not.
  bool Empty() const noexcept;
  // Appends a line made beforehand (JournalLine and its end), not synced,
  // allocating nothing: for the record that follows a commit, which must
  // not fail for want of memory once the rows say done. False when it could
  // not be written.
  bool AppendLine(const std::string &line) const noexcept;

 private:
  bool Compact(const std::vector<CardIntent> &open, std::string &problem);
  // The file open (for appending too with `write`): false with errno when
  // it could not be (ENOENT: there is none yet). Allocates nothing.
  bool Opened(bool write) const noexcept;
  bool ReadAll(std::map<uint64_t, CardIntent> &all, size_t &size, std::string &problem) const;
  std::string path_;
  std::string desk_;
  mutable int fd_ = -1;
  mutable bool writable_ = false;
};

// The line of a record and a record from its line (tests, the command).
std::string JournalLine(const CardIntent &x);
bool ParseJournalLine(const std::string &line, CardIntent &x);

}  // namespace medsettle
