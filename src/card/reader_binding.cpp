/*
 * Turns each reader call into owned strings. A wrapper sets up zeroed areas, hands them to the C
 * function and copies them out through Text and AreaText whatever the return code, so the texts of
 * a failed call reach the caller too. The wrappers that send a request or change the card first
 * raise readerChanges in the shared context; ReaderGetNew leaves it alone. A bad code is returned
 * as it came, without a retry.
 */
#include "reader_binding.h"

#include <array>
#include <cstring>

#include "comm.h"
#include "frame/context.h"

namespace medsettle {

// One area per call, zero-filled so that whatever the reader leaves unwritten
// reads as empty text.
template <size_t N>
using Area = std::array<char, N>;

std::string AreaText(const char *area, size_t size) {
  if (area == nullptr) return std::string();
  // The search stops at `size`: an area of 12 bytes with no zero gives 12 characters, one that
  // starts with "ab" and a zero gives 2.
  const void *end = std::memchr(area, '\0', size);
  size_t n = end ? static_cast<size_t>(static_cast<const char *>(end) - area) : size;
  return std::string(area, n);
}

// N comes from the area's own type, so the bound cannot drift from the buffer the reader was
// given.
template <size_t N>
static std::string Text(const Area<N> &a) {
  return AreaText(a.data(), N);
}

GetNewResult ReaderGetNew() {
  Area<kStatusArea> status{};
  Area<kCardNumberArea> number{};
  Area<kCardDataArea> data{};
  GetNewResult r;
  r.rc = GetNew(Context().com, status.data(), number.data(), data.data(), kReaderTimeout);
  r.status = Text(status);
  r.cardNumber = Text(number);
  r.cardData = Text(data);
  return r;
}

DownResult ReaderDown(const std::string &request, int32_t code) {
  const SettleContext &ctx = Context();
  Area<kStatusArea> status{};
  Area<kResultArea> r1{}, r2{}, r3{}, r4{};
  Area<kLongResultArea> r5{};
  DownResult r;
  // Counted before the call, so a request whose outcome stays unknown, as after a time-out, still
  // counts as a change.
  ++Context().readerChanges;
  r.rc = Down(ctx.com, request.c_str(), ctx.serverip.c_str(), kCardServerPort, code, status.data(),
              r1.data(), r2.data(), r3.data(), r4.data(), r5.data(), kReaderTimeout);
  r.status = Text(status);
  r.r1 = Text(r1);
  r.r2 = Text(r2);
  r.r3 = Text(r3);
  r.r4 = Text(r4);
  r.r5 = Text(r5);
  return r;
}

int32_t ReaderEraseInfo(const std::string &request, std::string &status) {
  Area<kStatusArea> area{};
  ++Context().readerChanges;
  int32_t rc = EraseInfo(Context().com, request.c_str(), area.data(), kReaderTimeout);
  status = Text(area);
  return rc;
}

PurchaseResult ReaderPurchaseAreas(const std::string &record, const std::string &amount) {
  Area<kResultArea> r1{}, r2{};
  Area<kLongResultArea> r3{};
  PurchaseResult r;
  ++Context().readerChanges;
  r.rc = Purchase(Context().com, record.c_str(), amount.c_str(), r1.data(), r2.data(), r3.data(),
                  kReaderTimeout);
  r.r1 = Text(r1);
  r.r2 = Text(r2);
  r.r3 = Text(r3);
  return r;
}

// Drops the three result texts; the change is counted inside ReaderPurchaseAreas and must not be
// counted again here.
int32_t ReaderPurchase(const std::string &record, const std::string &amount) {
  return ReaderPurchaseAreas(record, amount).rc;
}

int32_t ReaderMod(const std::string &update, std::string &status) {
  Area<kStatusArea> area{};
  ++Context().readerChanges;
  int32_t rc = Mod(Context().com, update.c_str(), area.data(), kReaderTimeout);
  status = Text(area);
  return rc;
}

}  // namespace medsettle
