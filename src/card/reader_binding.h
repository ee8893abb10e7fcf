// The binding of the card-reader library (comm.h): one thin wrapper per
// reader function. Every wrapper passes the port `com` of SettleContext first
// and the time-out 15 last, hands the reader zero-filled areas of exactly the
// sizes it expects, and reads each area back only up to its first zero byte
// or its end, whichever comes first, so a reader that fills an area to the
// last byte without a terminator is never read past.
//
// The wrappers show no message: a reader failure is the caller's to pass back
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "card_fields.h"

namespace medsettle {

inline constexpr int32_t kCardServerPort = 8003;

// Down operation codes.
inline constexpr int32_t kDownCarryOver = 0;
inline constexpr int32_t kDownBalance = 1;
inline constexpr int32_t kDownRefund = 3;

// The card-data server's "account lost or missing".
inline constexpr int32_t kAccountLost = 101;

// The text of an area the reader filled: up to the first zero byte, never
// beyond `size` bytes.
std::string AreaText(const char *area, size_t size);

struct GetNewResult {
  int32_t rc = 0;
  std::string status;
  std::string cardNumber;  // at most 19 characters
  std::string cardData;    // at most 327 characters
};
GetNewResult ReaderGetNew();

struct DownResult {
  int32_t rc = 0;
  std::string status;
  std::string r1, r2, r3, r4, r5;  // 11, 11, 11, 11 and 15 characters at most
};
// Sends `request` to the card-data server at SettleContext.serverip, port 8003.
DownResult ReaderDown(const std::string &request, int32_t code);

// Resets the card's annual totals; request: card number, year-month,
// "00000000".
int32_t ReaderEraseInfo(const std::string &request, std::string &status);

struct PurchaseResult {
  int32_t rc = 0;
  std::string r1, r2, r3;  // 11, 11 and 15 characters at most
};
// Debits `amount` (fen, "%08.0f") and writes the card-record text's totals.
PurchaseResult ReaderPurchaseAreas(const std::string &record, const std::string &amount);
int32_t ReaderPurchase(const std::string &record, const std::string &amount);

// The refund's card update: card number and five amounts in fen.
int32_t ReaderMod(const std::string &update, std::string &status);

}  // namespace medsettle
