// Emulated IC cards and the card-data server's state, as files.
//
// Shared by libcomm (the reader emulator) and the `medsettle card` command, so
// both read and write one format (docs/emulator.md). Everything here works on
// 8-bit text; the card never sees any other encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "card/card_fields.h"

namespace comm {

// Results of the reader functions. 0 and positive values are successes (101 is
// the server's "account lost or missing"); the negative ones are the reader's
// failures, passed through medsettle unchanged.
enum Status : int32_t {
  kOk = 0,
  kNoCard = -1,        // no card file at the card path
  kBadArgument = -2,   // a null or malformed text, an unknown operation code
  kInsufficient = -3,  // the balance would go below zero
  kWrongCard = -4,     // the text names a card other than the one in the reader
  kIoError = -5,       // the card or server file cannot be read or written
  kNoReader = -6,      // port (com) 0 or less
  kBadCard = -7,       // the card file is not a valid card
  kAccountLost = 101,  // server: account lost or not known
};

// The fields by number and how each holds its value, as medsettle reads
// them.
using enum medsettle::CardField;
using medsettle::FieldKind;
using medsettle::KindOf;
constexpr size_t kMaxCardNumber = medsettle::kCardNumberArea - 1;
constexpr size_t kMaxCardData = medsettle::kCardDataArea - 1;
constexpr size_t kMaxFields = medsettle::kMaxCardFields;
constexpr int kMaxFieldLength = medsettle::kMaxFieldLength;

struct Field {
  std::string name;  // zdmc
  int start = 0;     // qswz, counted from 0
  int length = 0;    // cd
};
using Layout = std::vector<Field>;

// The demo card layout; db/demo/tbl_ick.csv holds the same rows.
const Layout &DemoLayout();

// Reads "xh,zdmc,qswz,cd" rows (a header line is skipped) in ascending xh.
bool ParseLayoutCsv(const std::string &text, Layout *layout, std::string *error);
bool ValidateLayout(const Layout &layout, std::string *error);
// Index of the field named `name` (case-insensitive), or -1.
int FindField(const Layout &layout, const std::string &name);

struct Card {
  std::string number;  // kh
  std::string data;    // the card data text
  Layout layout;

  // The field as medsettle cuts it (out-of-range parts give an empty text).
  std::string Cut(size_t index) const;
  // Writes `text` into the field, space padded; extends the data text with
  // spaces when it is shorter than the field's start. False when the field
  // does not exist or the text does not fit.
  bool Put(size_t index, const std::string &text);
  // Writes a whole number zero padded to the field's length ("-" first when
  // negative). False when it does not fit.
  bool PutNumber(size_t index, long long value);
};

bool ValidCardNumber(const std::string &number);
bool ValidCardData(const std::string &data);

// The card path: $MEDSETTLE_CARD, else card.dat in the current directory.
std::string CardPath();
std::string ServerPath(const std::string &card_path);

// Load: kOk, kNoCard, kIoError or kBadCard (with the reason in *error).
int LoadCard(const std::string &path, Card *card, std::string *error);
std::string FormatCard(const Card &card);
bool ParseCard(const std::string &text, Card *card, std::string *error);
// kOk or kIoError; the card file is replaced atomically.
int SaveCard(const std::string &path, const Card &card, std::string *error);

// Writes `content` to a temporary file beside `path`, syncs it and renames it
// over `path`, so readers see the old file or the new one, never a torn one.
bool WriteFileAtomic(const std::string &path, const std::string &content, std::string *error);
// 0 read, 1 missing, -1 error.
int ReadWholeFile(const std::string &path, std::string *content, std::string *error);

// Decimal fen as written on a card or in a request: optional spaces, an
// optional '-', digits. False for anything else (an empty text is 0).
bool ParseFen(const std::string &text, long long *fen);

// The card-data server's state: accounts and the refund requests received.
struct Account {
  std::string number;
  long long balance = 0;  // fen
  long long carry = 0;    // fen, the carry-over amount
  bool lost = false;
};
struct Refund {
  std::string number;
  long long amount = 0;  // fen
  std::string time;      // yyyymmddhhmmss, local time of the request
  std::string request;   // the request text as received
};
struct ServerState {
  std::vector<Account> accounts;
  std::vector<Refund> refunds;

  Account *Find(const std::string &number);
  Account &Get(const std::string &number);  // adds the account when missing
};

// A missing file is an empty state. kOk, kIoError or kBadCard.
int LoadServer(const std::string &path, ServerState *state, std::string *error);
int SaveServer(const std::string &path, const ServerState &state, std::string *error);

}  // namespace comm
