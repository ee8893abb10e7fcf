// hospital.ini as anyone may have edited it: names looked up without regard
// to case, values cut to the caller's room, integers by the profile rule.
#include "frame/profile.h"
#include "fuzz_input.h"

using namespace medsettle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const std::string section(in.Piece()), key(in.Piece());
  const size_t room = static_cast<size_t>(in.Int(0, 80));
  const Profile p = Profile::Parse(std::string(in.Rest()));
  for (const auto &[s, k] : {std::pair{section, key}, std::pair<std::string, std::string>{"database1", "DSN"},
                             std::pair<std::string, std::string>{"DATABASE1", "deskey"}}) {
    const std::string v = p.GetString(s, k, "fallback", room);
    fuzz::Require(v.size() <= room);
    const std::string *found = p.Find(s, k);
    if (!found) fuzz::Require(v == std::string("fallback").substr(0, room));
    (void)p.GetInt(s, k, -7);
  }
  (void)ProfileInt(key);
  return 0;
}
