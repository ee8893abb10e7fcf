// medsettle card: make, show and change the emulated IC cards of libcomm and
// the state of its card-data server. The file formats are libcomm's own
// (tools/comm/cardfile.h, docs/emulator.md).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "admin/card_view.h"
#include "cardfile.h"
#include "commands.h"
#include "admin/frame.h"
#include "terminal.h"

namespace cli {

namespace {

using comm::Card;
using comm::FieldKind;

// Goes to stdout with status 0 when help is asked for, and to stderr with status 2 when the
// subcommand is missing or unknown. The exit statuses promised here are the return values of the
// subcommand functions, so a change to either must be made in both.
const char kUsage[] =
    "usage: medsettle card new    [--file PATH] [--layout CSV] [--force] --kh CARDNO --bxh NUMBER\n"
    "                             [--FIELD VALUE]... [FIELD=VALUE]...\n"
    "       medsettle card show   [--file PATH]\n"
    "       medsettle card set    [--file PATH] [--raw] FIELD=VALUE...\n"
    "       medsettle card server [--file PATH] balance CARDNO YUAN | carry CARDNO YUAN\n"
    "                             | lost CARDNO | found CARDNO | show\n"
    "\n"
    "Emulated IC cards for libcomm. A card is a file (default $MEDSETTLE_CARD, else\n"
    "card.dat); the card-data server's state is the file beside it named CARD.server.\n"
    "\n"
    "options:\n"
    "  --file PATH    the card file\n"
    "  --layout CSV   card layout as xh,zdmc,qswz,cd rows (default: the demo layout,\n"
    "                 the rows of db/demo/tbl_ick.csv)\n"
    "  --force        replace an existing card file\n"
    "  --raw          VALUE is the field's card text itself, not its meaning\n"
    "\n"
    "FIELD is a field name of the card's layout or one of these:\n"
    "  name xm, sex xb, birth csny, ethnicity mz, flags cbxz (eight 0/1 flags),\n"
    "  period jzny (carry-over year-month), org jgbm, id sfzh, category ryxz,\n"
    "  months cbny, enrolled cbsj, special tsbzlj, employer dwmc, civil gwylj,\n"
    "  admissions zycs, pooled tclj, invoice fplj, time jysj, balance grzhye.\n"
    "Names are given in the terminal's encoding and stored as CP936; amounts are\n"
    "yuan with at most two decimals.\n"
    "\n"
    "exit status: 0 done; 1 the card or server file could not be read or written,\n"
    "or a value was refused (nothing is saved); 2 a usage error\n"
    "\n"
    "examples:\n"
    "  medsettle card new --kh 1001 --bxh 330100001\n"
    "  medsettle card new --file /tmp/c.dat --kh 1002 --bxh 330100002 --name 李四 \\\n"
    "      --flags 00000001 --period 202401 --balance 500\n"
    "  medsettle card show\n"
    "  medsettle card set balance=88.50 admissions=2 period=202401\n"
    "  medsettle card server balance 1002 500.00\n"
    "  medsettle card server lost 1002\n";

// Fields by their meaning, whatever the layout calls them.
const struct {
  // Compared without regard to letter case, so Balance and balance name the same field.
  const char *alias;
  // Position in the layout, counted from 0. FieldIndex checks it against the layout's size, since
  // a layout given with --layout may have fewer rows.
  int index;
} kAliases[] = {
    {"name", medsettle::kFieldName},
    {"sex", medsettle::kFieldSex},
    {"birth", medsettle::kFieldBirth},
    {"ethnicity", medsettle::kFieldEthnicity},
    {"flags", medsettle::kFieldFlags},
    {"period", medsettle::kFieldPeriod},
    {"org", medsettle::kFieldOrganisation},
    {"id", medsettle::kFieldIdCard},
    {"category", medsettle::kFieldCategory},
    {"months", medsettle::kFieldMonths},
    {"enrolled", medsettle::kFieldEnrolled},
    {"special", medsettle::kFieldSpecialTotal},
    {"employer", medsettle::kFieldEmployer},
    {"civil", medsettle::kFieldCivilTotal},
    {"admissions", medsettle::kFieldAdmissions},
    {"pooled", medsettle::kFieldPooledTotal},
    {"invoice", medsettle::kFieldInvoiceTotal},
    {"time", medsettle::kFieldLastTime},
    {"balance", medsettle::kFieldBalance},
};

// The layout's own names are tried first, so a layout that calls some field "time" wins over the
// alias of that spelling. An alias whose index lies past the end of the layout is skipped, which
// keeps the result usable as an index into card.layout. Returns -1 when neither lookup finds the
// field; test for that before indexing.
int FieldIndex(const Card &card, const std::string &name) {
  int i = comm::FindField(card.layout, name);
  if (i >= 0) return i;
  for (const auto &a : kAliases)
    if (!strcasecmp(a.alias, name.c_str()) && a.index < static_cast<int>(card.layout.size()))
      return a.index;
  return -1;
}

// ---- text encodings ---------------------------------------------------------

std::string ShowCp936(const std::string &bytes) {
  if (auto shown = medsettle::ConvertExactly(bytes, "CP936", TerminalCodeset())) return *shown;
  std::string hex;  // not CP936: show what is there
  // The unsigned type matters: as a negative signed char, the byte 0xD5 would print as \xFFFFFFD5
  // and overrun the eight characters of h. Here it prints as \xD5, while 0x20 to 0x7E stay
  // readable as they are.
  for (unsigned char c : bytes) {
    char h[8];
    std::snprintf(h, sizeof h, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02X", c);
    hex += h;
  }
  return hex;
}

// ---- encoding values into card text ----------------------------------------

bool ParseYuan(const std::string &s, long long *fen) {
  // Works digit by digit rather than through floating point, so the fen are exact: "88.50" gives
  // 8850, "-0.05" gives -5, ".5" gives 50 and "7." gives 700. An empty string, a lone sign or
  // point, and trailing characters are refused. *fen is written only on success.
  size_t i = 0;
  bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  long long whole = 0, cents = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    // Twelve whole digits at most, leading zeros included. The largest amount, 999999999999.99,
    // makes 99999999999999 fen, well within a long long.
    if (digits >= 12) return false;
    whole = whole * 10 + (s[i] - '0');
  }
  size_t decimals = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++decimals)
      if (decimals < 2) cents = cents * 10 + (s[i] - '0');
    // The loop counts further decimals without adding them, so "1.234" is refused here instead of
    // being cut to 1.23.
    if (decimals > 2) return false;
    // A single decimal means tenths: in "88.5" the cents read as 5 and must become 50.
    if (decimals == 1) cents *= 10;
  }
  if (i != s.size() || digits + decimals == 0) return false;
  *fen = (whole * 100 + cents) * (negative ? -1 : 1);
  return true;
}

// Digits only, with no sign, point or space. The limit of 12 characters keeps atoll in range, and
// refusing the empty string keeps a forgotten value from turning into 0.
bool ParseWhole(const std::string &s, long long *v) {
  if (s.empty() || s.size() > 12) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *v = std::atoll(s.c_str());
  return true;
}

// The card text for `value` (in `charset` where it is a name); false with
// *error when the value is not of the field's kind or does not fit.
bool Encode(const Card &card, size_t index, const std::string &value, const std::string &charset,
            std::string *text, std::string *error) {
  // The kind of a field follows from its index alone; the layout supplies only the length. The
  // index must be below card.layout.size(). Each case builds the text in its own way, and the
  // checks after the switch then apply to all kinds alike.
  const comm::Field &f = card.layout[index];
  size_t length = static_cast<size_t>(f.length);
  char buf[64];
  long long n;
  switch (comm::KindOf(index)) {
    case FieldKind::kGbkHex: {
      const std::optional<std::string> converted = medsettle::ConvertExactly(value, charset.c_str(), "CP936");
      if (!converted) {
        *error = "cannot convert '" + value + "' from " + charset + " to CP936";
        return false;
      }
      const std::string &bytes = *converted;
      std::string hex;
      // Each CP936 byte becomes two hex digits, and the room left is filled with 20, the hex code
      // of a space: "AB" in a field of 8 characters becomes 41422020.
      for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        hex += buf;
      }
      while (hex.size() + 2 <= length) hex += "20";
      *text = hex;
      break;
    }
    case FieldKind::kFlags: {
      // One card character holds four flags, the first as the highest bit: a field of 2 characters
      // takes 8 flags, and "10100001" becomes "A1". The exact size check is also what lets the
      // loop below read up to value[i + 3].
      if (value.size() != length * 4 || value.find_first_not_of("01") != std::string::npos) {
        *error = "expected " + std::to_string(length * 4) + " flags of 0 and 1";
        return false;
      }
      text->clear();
      for (size_t i = 0; i < value.size(); i += 4) {
        int d = (value[i] - '0') * 8 + (value[i + 1] - '0') * 4 + (value[i + 2] - '0') * 2 +
                (value[i + 3] - '0');
        *text += "0123456789ABCDEF"[d];
      }
      break;
    }
    case FieldKind::kIdCard:
      // The terminator added below takes up one character of the field, so a number of 18
      // characters needs a length of 19.
      if (value.find('B', 1) != std::string::npos) {
        *error = "an identity-card number cannot hold 'B' (the card's terminator)";
        return false;
      }
      *text = value + "B";
      break;
    case FieldKind::kHexInt:
      if (!ParseWhole(value, &n)) {
        *error = "expected a whole number";
        return false;
      }
      // The width pads with zeros but does not cut: 120 in a field of 4 becomes 0078, while a
      // number too large for the field comes out longer and is caught by the length check after
      // the switch.
      std::snprintf(buf, sizeof buf, "%0*llX", f.length, n);
      *text = buf;
      break;
    case FieldKind::kInt:
      if (!ParseWhole(value, &n)) {
        *error = "expected a whole number";
        return false;
      }
      std::snprintf(buf, sizeof buf, "%0*lld", f.length, n);
      *text = buf;
      break;
    case FieldKind::kFen:
      if (!ParseYuan(value, &n)) {
        *error = "expected an amount in yuan with at most two decimals";
        return false;
      }
      // Amounts are stored in fen: 88.50 in a field of 8 becomes 00008850. A minus sign uses one
      // of the characters, so -0.05 becomes -0000005.
      std::snprintf(buf, sizeof buf, "%0*lld", f.length, n);
      *text = buf;
      break;
    case FieldKind::kText: {
      // The length is counted in CP936 bytes, so a Chinese character takes two. Unlike the hex
      // form, the text gets no padding here.
      const std::optional<std::string> converted = medsettle::ConvertExactly(value, charset.c_str(), "CP936");
      if (!converted) {
        *error = "cannot convert '" + value + "' to CP936";
        return false;
      }
      *text = *converted;
      break;
    }
  }
  // Measures the finished text, so hex doubling and the terminator count too: a name of five bytes
  // makes 10 hex characters and is refused by a field of 8.
  if (text->size() > length) {
    *error = "too long for its " + std::to_string(length) + " characters";
    return false;
  }
  if (!comm::ValidCardData(*text)) {
    *error = "control characters are not card text";
    return false;
  }
  return true;
}

// Applies FIELD=VALUE (or a name and a value) to the card.
bool Assign(Card *card, const std::string &name, const std::string &value, bool raw) {
  // Changes the card in memory only; the caller saves once all its assignments have succeeded. On
  // false the reason has already been printed, so the caller just picks the exit status.
  int index = FieldIndex(*card, name);
  if (index < 0) {
    std::fprintf(stderr, "medsettle card: no field '%s' on this card\n", name.c_str());
    return false;
  }
  std::string text = value, error;
  if (!raw && !Encode(*card, index, value, TerminalCodeset(), &text, &error)) {
    std::fprintf(stderr, "medsettle card: %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  // Raw text bypasses Encode and with it the check for control characters, so the check is made
  // again here.
  if (raw && !comm::ValidCardData(text)) {
    std::fprintf(stderr, "medsettle card: %s: control characters are not card text\n",
                 name.c_str());
    return false;
  }
  // Encode has measured its own text, but raw text has not been measured yet; for --raw this is
  // where an overlong value is stopped.
  if (!card->Put(index, text)) {
    std::fprintf(stderr, "medsettle card: %s: '%s' does not fit %d characters\n", name.c_str(),
                 text.c_str(), card->layout[index].length);
    return false;
  }
  return true;
}

bool SplitAssignment(const std::string &arg, std::string *name, std::string *value) {
  // Splits at the first '=', so the value may hold more of them: "dwmc=a=b" gives "a=b". An empty
  // value is accepted, an empty name is not.
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *name = arg.substr(0, eq);
  *value = arg.substr(eq + 1);
  return true;
}

// ---- subcommands -----------------------------------------------------------

struct Args {
  // The server subcommand does not read this file itself but derives the path of its state file
  // from it.
  std::string file;
  // What is left after the subcommand name and --file, in the order given.
  std::vector<std::string> rest;
};

// Takes --file PATH (or --file=PATH) out of the arguments.
bool TakeFile(int argc, char **argv, Args *args) {
  // The default stands until a --file replaces it, and the last --file wins. The option may come
  // anywhere after the subcommand, because the other words keep their order, on which the server
  // subcommand depends.
  args->file = comm::CardPath();
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--file") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "medsettle card: --file needs a path\n");
        return false;
      }
      args->file = argv[++i];
    } else if (a.rfind("--file=", 0) == 0) {
      args->file = a.substr(7);
    } else {
      args->rest.push_back(a);
    }
  }
  return true;
}

// Prints the library's own message, so callers only return a status. After false the card must not
// be used.
bool LoadOrSay(const std::string &path, Card *card) {
  std::string error;
  if (comm::LoadCard(path, card, &error) == comm::kOk) return true;
  std::fprintf(stderr, "medsettle card: %s\n", error.c_str());
  return false;
}

bool SaveOrSay(const std::string &path, const Card &card) {
  std::string error;
  if (comm::SaveCard(path, card, &error) == comm::kOk) return true;
  std::fprintf(stderr, "medsettle card: %s\n", error.c_str());
  return false;
}

// Defaults of a new card, in UTF-8, by field index.
std::string DefaultValue(size_t index) {
  // These are meanings as a user would type them, not card text: New passes them through Encode,
  // which turns the flags into hex digits and pads the numbers.
  char period[16];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Always January of the current local year: 202401 throughout 2024.
  std::snprintf(period, sizeof period, "%04d01", tm.tm_year + 1900);
  using namespace medsettle;
  switch (index) {
    case kFieldName: return "张三";
    case kFieldSex: return "1";
    case kFieldBirth: return "19800101";
    case kFieldEthnicity: return "01";
    case kFieldFlags: return "00000000";
    case kFieldPeriod: return period;  // the annual carry-over of this year
    case kFieldOrganisation: return "000001";
    case kFieldIdCard: return "330100198001010000";
    case kFieldCategory: return "11";
    case kFieldMonths: return "120";
    case kFieldEnrolled: return "200001";
    case kFieldEmployer: return "示例单位";
    case kFieldLastTime: return "00000000000000";
    // Given by number because they have no named constant in use here. Two cases of equal value do
    // not compile, so these cannot silently collide with a named field.
    case 6: return "0000";  // spare fields
    case 8: case 11: case 13: case 14: return "00";
    case kFieldSpecialTotal: case kFieldCivilTotal: case kFieldAdmissions: case kFieldPooledTotal:
    case kFieldInvoiceTotal: case kFieldBalance: return "0";
    // Number and flag kinds refuse an empty value, and New then leaves the field blank.
    default: return "";
  }
}

int New(const Args &args) {
  Card card;
  card.layout = comm::DemoLayout();
  bool force = false;
  // Field values wait here until the whole command line is read, because a later --layout can
  // still change which names exist.
  std::vector<std::pair<std::string, std::string>> sets;
  const std::vector<std::string> &r = args.rest;
  for (size_t i = 0; i < r.size(); ++i) {
    std::string name, value;
    if (r[i] == "--force") {
      force = true;
      continue;
    }
    if (r[i].rfind("--", 0) == 0) {
      // Accepts --name=X and, below, --name X; a word without dashes must be name=X. The two-word
      // form takes the next word whatever it looks like.
      if (!SplitAssignment(r[i].substr(2), &name, &value)) {
        if (i + 1 >= r.size()) {
          std::fprintf(stderr, "medsettle card new: %s needs a value\n", r[i].c_str());
          return 2;
        }
        name = r[i].substr(2);
        value = r[++i];
      }
    } else if (!SplitAssignment(r[i], &name, &value)) {
      std::fprintf(stderr, "medsettle card new: expected FIELD=VALUE, got '%s'\n", r[i].c_str());
      return 2;
    }
    if (name == "layout") {
      std::string text, error;
      int rr = comm::ReadWholeFile(value, &text, &error);
      if (rr != 0 || !comm::ParseLayoutCsv(text, &card.layout, &error)) {
        std::fprintf(stderr, "medsettle card new: %s: %s\n", value.c_str(),
                     rr == 1 ? "no such file" : error.c_str());
        return 1;
      }
    } else if (name == "kh") {
      // The card number is kept beside the card data, not in a field of the layout, so it does not
      // pass through Assign.
      card.number = value;
    } else {
      sets.emplace_back(name, value);
    }
  }
  if (!comm::ValidCardNumber(card.number)) {
    std::fprintf(stderr, "medsettle card new: --kh CARDNO (1 to 19 characters) is required\n");
    return 2;
  }
  bool have_bxh = false;
  // Tested by position, so the number counts under whatever name the layout gives index 1. An
  // unknown name yields -1 here and is reported later by Assign.
  for (const auto &[name, value] : sets) have_bxh |= FieldIndex(card, name) == 1;
  if (!have_bxh) {
    std::fprintf(stderr, "medsettle card new: --bxh NUMBER (the insurance number) is required\n");
    return 2;
  }
  // Defaults that do not fit a foreign layout are left blank.
  for (size_t i = 0; i < card.layout.size(); ++i) {
    // The defaults are UTF-8 literals whatever the terminal uses, so TerminalCodeset() would be
    // wrong here. The error text is dropped, since the user did not type the value.
    std::string text, error;
    if (!Encode(card, i, DefaultValue(i), "UTF-8", &text, &error) || !card.Put(i, text))
      card.Put(i, "");
  }
  // Runs after the defaults so that given values replace them, and in command-line order so that
  // the last of a repeated field stands.
  for (const auto &[name, value] : sets)
    if (!Assign(&card, name, value, false)) return 1;

  if (!force) {
    std::string text, error;
    // Only result 1, no such file, lets the write go ahead. Any other result, a read error
    // included, counts as an existing file.
    if (comm::ReadWholeFile(args.file, &text, &error) != 1) {
      std::fprintf(stderr, "medsettle card new: %s exists (use --force to replace it)\n",
                   args.file.c_str());
      return 1;
    }
  }
  if (!SaveOrSay(args.file, card)) return 1;
  std::printf("card %s written to %s\n", card.number.c_str(), args.file.c_str());
  return 0;
}

int Show(const Args &args) {
  if (!args.rest.empty()) {
    std::fprintf(stderr, "medsettle card show: unexpected '%s'\n", args.rest[0].c_str());
    return 2;
  }
  Card card;
  if (!LoadOrSay(args.file, &card)) return 1;
  std::printf("file  %s\nkh    %s\ndata  %s\n\n", args.file.c_str(), card.number.c_str(),
              card.data.c_str());
  std::printf("%3s  %-8s %4s %4s  %-42s  %s\n", "#", "field", "pos", "len", "card text", "value");
  for (size_t i = 0; i < card.layout.size(); ++i) {
    const comm::Field &f = card.layout[i];
    // The cut text is shown in brackets so that leading and trailing spaces can be seen, next to
    // the value decoded from it.
    const medsettle::admin::CardFieldView field = medsettle::admin::ViewCardField(card.data, f.start, f.length, i);
    std::printf("%3zu  %-8s %4d %4d  %-42s  %s\n", i, f.name.c_str(), f.start, f.length,
                ("[" + field.cut + "]").c_str(), ShowCp936(field.value).c_str());
  }
  return 0;
}

int Set(const Args &args) {
  // The flag is collected before anything is assigned, so --raw covers all assignments wherever it
  // stands among them.
  bool raw = false;
  std::vector<std::string> assignments;
  for (const std::string &a : args.rest) {
    if (a == "--raw")
      raw = true;
    else
      assignments.push_back(a);
  }
  if (assignments.empty()) {
    std::fprintf(stderr, "medsettle card set: nothing to set (FIELD=VALUE...)\n");
    return 2;
  }
  Card card;
  if (!LoadOrSay(args.file, &card)) return 1;
  // All assignments go to one copy in memory, and the file is written once after the last. If the
  // third of three fails, the first two are lost with it and the file stays as it was.
  for (const std::string &a : assignments) {
    std::string name, value;
    if (!SplitAssignment(a, &name, &value)) {
      std::fprintf(stderr, "medsettle card set: expected FIELD=VALUE, got '%s'\n", a.c_str());
      return 2;
    }
    if (!Assign(&card, name, value, raw)) return 1;  // nothing is saved
  }
  return SaveOrSay(args.file, card) ? 0 : 1;
}

std::string Yuan(long long fen) {
  // The sign is printed separately because integer division drops it for small amounts: -5 / 100
  // is 0, yet -5 fen must show as -0.05.
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", fen < 0 ? "-" : "", (fen < 0 ? -fen : fen) / 100,
                (fen < 0 ? -fen : fen) % 100);
  return text;
}

int Server(const Args &args) {
  const std::vector<std::string> &r = args.rest;
  std::string path = comm::ServerPath(args.file), error;
  comm::ServerState state;
  // Loaded before the operation is looked at, so an unreadable state file gives status 1 even when
  // the operation is misspelt.
  if (comm::LoadServer(path, &state, &error) != comm::kOk) {
    std::fprintf(stderr, "medsettle card server: %s\n", error.c_str());
    return 1;
  }
  std::string op = r.empty() ? "" : r[0];
  if (op == "show" && r.size() == 1) {
    std::printf("server  %s\n\n%-20s %14s %14s  %s\n", path.c_str(), "account", "balance",
                "carry-over", "state");
    for (const comm::Account &a : state.accounts)
      std::printf("%-20s %14s %14s  %s\n", a.number.c_str(), Yuan(a.balance).c_str(),
                  Yuan(a.carry).c_str(), a.lost ? "lost" : "ok");
    if (!state.refunds.empty()) {
      std::printf("\n%-20s %14s  %-14s  %s\n", "refund", "amount", "time", "request");
      for (const comm::Refund &f : state.refunds)
        std::printf("%-20s %14s  %-14s  %s\n", f.number.c_str(), Yuan(f.amount).c_str(),
                    f.time.c_str(), f.request.c_str());
    }
    return 0;
  }
  bool with_amount = op == "balance" || op == "carry";
  // The counts include the operation itself: balance 1002 500.00 is three words, lost 1002 is two.
  // An empty command line has an empty op and ends here too.
  if (!(with_amount || op == "lost" || op == "found") || r.size() != (with_amount ? 3u : 2u)) {
    std::fprintf(stderr, "medsettle card server: expected balance CARDNO YUAN | carry CARDNO YUAN"
                         " | lost CARDNO | found CARDNO | show\n");
    return 2;
  }
  if (!comm::ValidCardNumber(r[1])) {
    std::fprintf(stderr, "medsettle card server: bad card number '%s'\n", r[1].c_str());
    return 2;
  }
  // A reference, so the assignments below change the state that SaveServer writes.
  comm::Account &a = state.Get(r[1]);
  long long fen = 0;
  // ParseYuan accepts a minus sign, which card fields may carry, so negative amounts are refused
  // here. Returning before SaveServer leaves the file unchanged.
  if (with_amount && (!ParseYuan(r[2], &fen) || fen < 0)) {
    std::fprintf(stderr, "medsettle card server: expected an amount in yuan, got '%s'\n",
                 r[2].c_str());
    return 2;
  }
  // Each operation sets one member and leaves the others: reporting a card lost keeps its balance
  // and carry-over.
  if (op == "balance") a.balance = fen;
  if (op == "carry") a.carry = fen;
  if (op == "lost") a.lost = true;
  if (op == "found") a.lost = false;
  if (comm::SaveServer(path, state, &error) != comm::kOk) {
    std::fprintf(stderr, "medsettle card server: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// argv[0] is the subcommand, not the program name. Returns the exit status described in kUsage.
int CmdCard(int argc, char **argv) {
  if (argc < 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string sub = argv[0];
  if (sub == "--help" || sub == "-h" || sub == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A help option anywhere after the subcommand wins before a card or server file is touched, even
  // where it would have been another option's value.
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  Args args;
  if (!TakeFile(argc - 1, argv + 1, &args)) return 2;
  if (sub == "new") return New(args);
  if (sub == "show") return Show(args);
  if (sub == "set") return Set(args);
  if (sub == "server") return Server(args);
  std::fprintf(stderr, "medsettle card: unknown subcommand '%s'\n\n%s", sub.c_str(), kUsage);
  return 2;
}

}  // namespace cli
