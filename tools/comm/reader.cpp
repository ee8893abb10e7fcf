// The five reader functions over the card file and the server state file.
//
// Every call: count it and apply an injected fault, check the port, load the
// card, check the texts, change a copy of the card and save it atomically, and
// trace what it got and gave. A failure leaves the card byte for byte as it was.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cardfile.h"
#include "comm.h"
#include "faults.h"
#include "trace.h"

namespace {

using namespace comm;

constexpr size_t kStatusArea = 4;
constexpr size_t kCardNumberArea = 20;
constexpr size_t kCardDataArea = 328;
constexpr size_t kResultArea = 12;
constexpr size_t kLongResultArea = 16;

// Fixed tails of the texts medsettle sends, counted from the end.
constexpr size_t kRecordTail = 8 + 8 + 8 + 2 + 8 + 8 + 14;  // totals and time
constexpr size_t kUpdateTail = 5 * 8;                       // five amounts
constexpr size_t kEraseTail = 6 + 8;                        // year-month, zeros
constexpr size_t kRequestTail = 8 + 6;                      // balance/amount, ym/zeros

// Copies at most size - 1 bytes so that the ending zero fits: a 4-byte area takes three characters
// and longer text is cut. A null area is skipped, so a caller may leave an output out.
void PutArea(char *area, size_t size, const std::string &text) {
  if (!area) return;
  size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(area, text.data(), n);
  area[n] = '\0';
}

// "000" on success, otherwise the result's magnitude in three digits.
void PutStatus(char *status, int32_t result) {
  // Widened before the negation, since the lowest int32_t has no positive counterpart of its own
  // type. A result of -7 gives "007", and magnitudes above 999 show as "999".
  long v = result < 0 ? -static_cast<long>(result) : result;
  char text[8];
  std::snprintf(text, sizeof text, "%03ld", v > 999 ? 999 : v);
  PutArea(status, kStatusArea, text);
}

std::string Int(long long v) { return std::to_string(v); }

// Refuses signs, blanks and the empty text, so a text that passes can't stand for a negative
// number.
bool Digits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool Printable(const char *s) {
  // Read as unsigned, so bytes from 0x80 up pass; as signed chars they would compare below the
  // space and be refused.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p)
    if (*p < ' ' || *p == 0x7f) return false;
  return true;
}

bool EndsWith(const std::string &s, const std::string &tail) {
  // The length test must come first: with a longer tail the unsigned subtraction would wrap round.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An 8-character amount as "%08.0f" prints fen.
bool Amount8(const std::string &text, long long *fen) {
  // Exactly eight characters without blanks; ParseFen then decides whether they form a number. The
  // sign is not checked here, so callers that need a non-negative value test it themselves.
  return text.size() == 8 && text.find(' ') == std::string::npos && ParseFen(text, fen);
}

// One reader call: its fault, its trace line.
class Call {
 public:
  // The fault is drawn here, once per object, so a call counts towards the rule ordinals even when
  // its arguments are later refused.
  Call(const char *name, std::string args)
      : name_(name), args_(std::move(args)), fault_(NextFault(name)) {}

  // True when a fault replaces the call; aborts the process for "abort".
  bool Injected(int32_t *result) {
    if (fault_.kind == Fault::kAbort) {
      Trace(Head() + " = abort");
      std::abort();
    }
    // A kill-after-write fault returns false here, so the real work runs first and Done acts on
    // the fault afterwards.
    if (fault_.kind != Fault::kResult) return false;
    *result = fault_.result;
    injected_ = true;
    return true;
  }
  // Reads the area as a zero-ended string at once, so it must be filled before this call. The
  // trace shows outputs in the order they were added.
  void Out(const char *name, const char *area) {
    if (area) outs_ += std::string(" ") + name + "=" + Quote(area);
  }
  void Error(const std::string &why) { outs_ += " error=" + Quote(why.c_str()); }

  int32_t Done(int32_t result) {
    std::string line = Head() + " = " + Int(result);
    if (injected_) line += " injected";
    // The trace line goes out before SIGKILL, as nothing in the process runs after it. The kill
    // follows whatever result the call had, a failed one included.
    if (fault_.kind == Fault::kKillAfterWrite) {
      Trace(line + " killed" + outs_);
      ::kill(::getpid(), SIGKILL);
    }
    Trace(line + outs_);
    return result;
  }

 private:
  std::string Head() const { return name_ + "(" + args_ + ")"; }
  std::string name_, args_, outs_;
  Fault fault_;
  bool injected_ = false;
};

// Loads the card in the reader; on failure records why in the trace.
int32_t Load(Call &call, Card *card) {
  std::string error;
  int32_t r = LoadCard(CardPath(), card, &error);
  if (r != kOk) call.Error(error);
  return r;
}

// MEDSETTLE_COMM_DELAY_MS: how long a card write takes, as with a real
// reader (a few hundred milliseconds). The card file changes half-way
// through, so that a process killed during the call may find the card
// written or not.
long WriteDelayMs() {
  const char *v = std::getenv("MEDSETTLE_COMM_DELAY_MS");
  if (!v || !*v) return 0;
  char *end = nullptr;
  long ms = std::strtol(v, &end, 10);
  // Text after the number, zero and negative values mean no delay. "300" gives 300, "300ms" gives
  // 0 and "90000" is held to 60000.
  return *end == '\0' && ms > 0 ? (ms > 60000 ? 60000 : ms) : 0;
}

void SleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep leaves the remaining time in t when a signal interrupts it, so the loop sleeps only
  // the rest and the full delay is kept.
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Writes the card; with a write delay, half of it before and half after.
int32_t Save(Call &call, const Card &card) {
  const long delay = WriteDelayMs();
  SleepMs(delay / 2);
  std::string error;
  int32_t r = SaveCard(CardPath(), card, &error);
  if (r != kOk) call.Error(error);
  // Subtracting the first half keeps an odd delay whole: 301 ms is split into 150 and 151. This
  // half is also slept when the save failed.
  SleepMs(delay - delay / 2);
  return r;
}

// Writing needs every field medsettle reads.
int32_t NeedLayout(Call &call, const Card &card) {
  // Must pass before layout or a field is used by index, as DoPurchase does with the last-time
  // field.
  if (card.layout.size() >= kFieldsUsed) return kOk;
  call.Error("the card's layout has fewer than 25 fields");
  return kBadCard;
}

std::string Now14() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

// Both areas are filled only after every check and the load have succeeded, so a failed call
// leaves the caller's buffers as they were.
int32_t DoGetNew(Call &call, int32_t com, char *card_no, char *card_data) {
  if (com <= 0) return kNoReader;
  if (!card_no || !card_data) return kBadArgument;
  Card card;
  if (int32_t r = Load(call, &card)) return r;
  PutArea(card_no, kCardNumberArea, card.number);
  PutArea(card_data, kCardDataArea, card.data);
  call.Out("card_no", card_no);
  call.Out("card_data", card_data);
  return kOk;
}

// Takes the amount off the card's own balance, while the totals are overwritten with the figures
// in the record. Everything is checked against the loaded copy first; the card is saved last, and
// the result areas are filled only after that.
int32_t DoPurchase(Call &call, int32_t com, const char *record, const char *amount, char *result1,
                   char *result2, char *result3) {
  if (com <= 0) return kNoReader;
  if (!record || !amount) return kBadArgument;
  Card card;
  if (int32_t r = Load(call, &card)) return r;
  if (int32_t r = NeedLayout(call, card)) return r;

  long long fen;
  std::string amount_text = amount;
  // Digits rules out a minus sign, which would otherwise raise the balance. Eleven digits is the
  // longest text that result2's 12-byte area holds with its ending zero.
  if (!Digits(amount_text) || amount_text.size() > 11 || !ParseFen(amount_text, &fen)) {
    call.Error("amount is not whole fen");
    return kBadArgument;
  }
  std::string text = record;
  if (text.size() < kRecordTail) {
    call.Error("card-record text too short");
    return kBadArgument;
  }
  // The split counts from the end because the front part has no fixed length here. The length
  // check above keeps the subtraction from wrapping.
  std::string head = text.substr(0, text.size() - kRecordTail);
  std::string tail = text.substr(text.size() - kRecordTail);
  long long special, civil, record_amount, pooled, invoice;
  // Offsets within the 56-character tail: amounts at 0, 8 and 16, admissions at 24, amounts at 26
  // and 34, time at 42. They must stay in step with the sum in kRecordTail.
  std::string admissions = tail.substr(24, 2), time = tail.substr(42, 14);
  if (!Amount8(tail.substr(0, 8), &special) || !Amount8(tail.substr(8, 8), &civil) ||
      !Amount8(tail.substr(16, 8), &record_amount) || !Digits(admissions) ||
      !Amount8(tail.substr(26, 8), &pooled) || !Amount8(tail.substr(34, 8), &invoice) ||
      !Digits(time)) {
    call.Error("card-record text does not end in totals and a 14-digit time");
    return kBadArgument;
  }
  // Only the end of the front part is compared, so whatever stands before the card number is
  // accepted unchecked.
  if (!EndsWith(head, card.number)) {
    call.Error("card-record text is for another card");
    return kWrongCard;
  }
  long long balance;
  if (!ParseFen(card.Cut(kFieldBalance), &balance)) {
    call.Error("the card's balance field is not a number");
    return kBadCard;
  }
  // Spending the balance down to zero is allowed: with 500 fen on the card an amount of 500 passes
  // and 501 is refused.
  if (balance - fen < 0) {
    call.Error("balance " + Int(balance) + " below the amount");
    return kInsufficient;
  }
  balance -= fen;
  // The chain stops at the first value that does not fit. The fields already changed are only in
  // the local copy, which is dropped when the function returns without saving.
  bool fits = card.PutNumber(kFieldSpecialTotal, special) &&
              card.PutNumber(kFieldCivilTotal, civil) &&
              card.PutNumber(kFieldPooledTotal, pooled) &&
              card.PutNumber(kFieldInvoiceTotal, invoice) &&
              card.PutNumber(kFieldBalance, balance);
  // An outpatient record carries "00" admissions: the stay count on the card
  // is not an outpatient's to reset.
  if (admissions != "00") fits = fits && card.PutNumber(kFieldAdmissions, std::stoll(admissions));
  // A card whose time field is shorter than 14 characters keeps its old time, and the purchase
  // still goes through.
  if (card.layout[kFieldLastTime].length >= 14) card.Put(kFieldLastTime, time);
  if (!fits) {
    call.Error("a value does not fit its card field");
    return kBadArgument;
  }
  // Saved before the results are filled, so a caller never receives a new balance that the save
  // reported as not written.
  if (int32_t r = Save(call, card)) return r;
  PutArea(result1, kResultArea, Int(balance));
  PutArea(result2, kResultArea, Int(fen));
  PutArea(result3, kLongResultArea, time);
  call.Out("result1", result1);
  call.Out("result2", result2);
  call.Out("result3", result3);
  return kOk;
}

// Starts a new period on the card: the year-month is stored and five running totals go to zero,
// while the balance field is left alone.
int32_t DoEraseInfo(Call &call, int32_t com, const char *request) {
  if (com <= 0) return kNoReader;
  if (!request) return kBadArgument;
  Card card;
  if (int32_t r = Load(call, &card)) return r;
  if (int32_t r = NeedLayout(call, card)) return r;
  std::string text = request;
  // The length is tested first so that the substr start can't wrap. For card "123" and January
  // 2024 the text is "12320240100000000".
  if (text.size() < kEraseTail || !EndsWith(text, "00000000") ||
      !Digits(text.substr(text.size() - kEraseTail, 6))) {
    call.Error("request is not card number, year-month and 00000000");
    return kBadArgument;
  }
  // The whole front part must equal the card number here, unlike in DoPurchase, where other text
  // may precede it.
  if (text.substr(0, text.size() - kEraseTail) != card.number) {
    call.Error("request is for another card");
    return kWrongCard;
  }
  bool fits = card.Put(kFieldPeriod, text.substr(text.size() - kEraseTail, 6));
  for (int f : {kFieldSpecialTotal, kFieldCivilTotal, kFieldAdmissions, kFieldPooledTotal,
                kFieldInvoiceTotal})
    fits = fits && card.PutNumber(f, 0);
  if (!fits) {
    call.Error("the year-month does not fit its card field");
    return kBadCard;
  }
  return Save(call, card);
}

// Overwrites four totals and the balance with absolute values from the update; nothing is added to
// or taken from what the card held.
int32_t DoMod(Call &call, int32_t com, const char *update) {
  if (com <= 0) return kNoReader;
  if (!update) return kBadArgument;
  Card card;
  if (int32_t r = Load(call, &card)) return r;
  if (int32_t r = NeedLayout(call, card)) return r;
  std::string text = update;
  long long v[5];
  bool parsed = text.size() >= kUpdateTail;
  // Stops at the first bad amount, and v is read only when all five parsed. For i = 4 the start is
  // size - 40 + 32, the last eight characters.
  for (size_t i = 0; parsed && i < 5; ++i)
    parsed = Amount8(text.substr(text.size() - kUpdateTail + 8 * i, 8), &v[i]);
  if (!parsed) {
    call.Error("update is not a card number and five 8-character amounts");
    return kBadArgument;
  }
  if (text.substr(0, text.size() - kUpdateTail) != card.number) {
    call.Error("update is for another card");
    return kWrongCard;
  }
  // Only the balance is tested for its sign here; the totals are passed on to PutNumber as parsed.
  if (v[4] < 0) {
    call.Error("negative balance");
    return kInsufficient;
  }
  // Order of the update: special-disease, civil-servant, pooled-fund and
  // invoice totals, balance.
  const int fields[5] = {kFieldSpecialTotal, kFieldCivilTotal, kFieldPooledTotal,
                         kFieldInvoiceTotal, kFieldBalance};
  // fields[i] takes v[i], so the array above must keep the order of the amounts in the text. A
  // misfit part way through returns before the save.
  for (int i = 0; i < 5; ++i)
    if (!card.PutNumber(fields[i], v[i])) {
      call.Error("a value does not fit its card field");
      return kBadArgument;
    }
  return Save(call, card);
}

// Answers from the server state and never writes the card, which is loaded only for its number; so
// no layout check is needed. Code 3 records a refund, 0 reads the carry amount and 1 reads the
// balance.
int32_t DoDown(Call &call, int32_t com, const char *request, int32_t code, char *results[5]) {
  if (com <= 0) return kNoReader;
  if (!request || !Printable(request)) return kBadArgument;
  if (code != 0 && code != 1 && code != 3) {
    call.Error("unknown operation code");
    return kBadArgument;
  }
  Card card;
  if (int32_t r = Load(call, &card)) return r;
  std::string text = request;
  if (text.size() < kRequestTail) {
    call.Error("request too short");
    return kBadArgument;
  }
  // hospital code + "0001" + card number + 14 characters
  std::string head = text.substr(0, text.size() - kRequestTail);
  std::string tail = text.substr(text.size() - kRequestTail);
  // Joining "0001" and the number into one tail means both must be right and adjacent; the
  // hospital code before them is not checked.
  if (!EndsWith(head, "0001" + card.number)) {
    call.Error("request is not for the card in the reader");
    return kWrongCard;
  }
  std::string error;
  std::string path = ServerPath(CardPath());
  ServerState state;
  if (int32_t r = LoadServer(path, &state, &error)) {
    call.Error(error);
    return r;
  }
  // Empties all five areas, so that a result a given code does not fill reads as an empty string
  // and not as old buffer contents.
  auto clear = [&] {
    for (int i = 0; i < 5; ++i) PutArea(results[i], i == 4 ? kLongResultArea : kResultArea, "");
  };
  if (code == 3) {
    long long fen;
    // The 14-character tail is an amount in the first eight places and six zeros after it:
    // "00001500000000" asks for 1500 fen.
    if (tail.substr(8) != "000000" || !Amount8(tail.substr(0, 8), &fen)) {
      call.Error("refund request does not end in an amount and 000000");
      return kBadArgument;
    }
    // The refund is added to the loaded state and the whole state is written back, so a failed
    // save drops the entry with the local copy. No account is looked up, so a lost or unknown
    // account does not stop a refund.
    state.refunds.push_back(Refund{card.number, fen, Now14(), text});
    if (SaveServer(path, state, &error) != kOk) {
      call.Error(error);
      return kIoError;
    }
    clear();
    return kOk;
  }

  // Cleared before the lookup, so a refused query leaves empty results. Failures further up return
  // with the areas untouched.
  clear();
  const Account *account = state.Find(card.number);
  if (!account || account->lost) {
    call.Error(account ? "account lost" : "no account for this card");
    return kAccountLost;
  }
  if (code == 0) {
    PutArea(results[3], kResultArea, Int(account->carry));
    call.Out("result4", results[3]);
  } else {
    PutArea(results[1], kResultArea, Int(account->balance));
    call.Out("result2", results[1]);
  }
  return kOk;
}

}  // namespace

extern "C" {

// The entry points share one order: build the Call, run the work unless a fault replaces it, fill
// and trace status, then finish through Done. Status is set from an injected result too, so it
// agrees with the return value. The timeout is only traced.
COMM_API int32_t GetNew(int32_t com, char *status, char *card_no, char *card_data,
                        int32_t timeout) {
  Call call("GetNew", Int(com) + ", " + Int(timeout));
  int32_t r;
  if (!call.Injected(&r)) r = DoGetNew(call, com, card_no, card_data);
  PutStatus(status, r);
  call.Out("status", status);
  return call.Done(r);
}

// The server address, port and timeout go into the trace and nowhere else; the answer comes from
// the local state file.
COMM_API int32_t Down(int32_t com, const char *request, const char *server_ip, int32_t port,
                      int32_t code, char *status, char *result1, char *result2, char *result3,
                      char *result4, char *result5, int32_t timeout) {
  Call call("Down", Int(com) + ", " + Quote(request) + ", " + Quote(server_ip) + ", " + Int(port) +
                        ", " + Int(code) + ", " + Int(timeout));
  char *results[5] = {result1, result2, result3, result4, result5};
  int32_t r;
  if (!call.Injected(&r)) r = DoDown(call, com, request, code, results);
  PutStatus(status, r);
  call.Out("status", status);
  return call.Done(r);
}

COMM_API int32_t EraseInfo(int32_t com, const char *request, char *status, int32_t timeout) {
  Call call("EraseInfo", Int(com) + ", " + Quote(request) + ", " + Int(timeout));
  int32_t r;
  if (!call.Injected(&r)) r = DoEraseInfo(call, com, request);
  PutStatus(status, r);
  call.Out("status", status);
  return call.Done(r);
}

// Has no status area, so the return value alone tells the outcome. An injected result skips
// DoPurchase and leaves the three result areas as they were.
COMM_API int32_t Purchase(int32_t com, const char *record, const char *amount, char *result1,
                          char *result2, char *result3, int32_t timeout) {
  Call call("Purchase",
            Int(com) + ", " + Quote(record) + ", " + Quote(amount) + ", " + Int(timeout));
  int32_t r;
  if (!call.Injected(&r)) r = DoPurchase(call, com, record, amount, result1, result2, result3);
  return call.Done(r);
}

COMM_API int32_t Mod(int32_t com, const char *update, char *status, int32_t timeout) {
  Call call("Mod", Int(com) + ", " + Quote(update) + ", " + Int(timeout));
  int32_t r;
  if (!call.Injected(&r)) r = DoMod(call, com, update);
  PutStatus(status, r);
  call.Out("status", status);
  return call.Done(r);
}

}  // extern "C"
