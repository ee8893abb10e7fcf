// The day report of a counter's database: the settlements and refunds of a
// day from tbl_jzxx, summed by visit kind and reversal, the refunds one by
// one, the card exchanges left pending and the visits registered that day
// and not settled. Amounts are summed in whole fen, so that both backends
// give the same figures whatever type their sums come back as.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/odbc.h"

namespace medsettle::admin {

// The money columns of a visit row, in fen. total is what the payers paid
// together: cash (which holds the self-pay part) + card + pooled fund +
// account + relief + subsidy, that is the items' total of the visit.
struct VisitMoney {
  long long total = 0, selfPay = 0, card = 0, cash = 0, pooled = 0, account = 0, relief = 0, subsidy = 0;
  void Add(const VisitMoney &o);
};

struct DaySum {
  int64_t count = 0;
  VisitMoney money;
};

struct RefundLine {
  std::string jzbj, jzh, scbm;
  std::string refunded;  // the refund's time, or its settlement's (byCardWrite false)
  std::string settled;   // the settlement time the reversal row copied
  bool byCardWrite = false;
  VisitMoney money;
};

// A card exchange still to be written (tbl_jzicxx BJ 'N'), or a card write
// begun and not finished (tbl_jzicyt) with no such row.
struct PendingLine {
  enum class State {
    NotWritten,  // computed, waiting for ic_write
    WriteOpen,   // a card write was begun: medsettle pending decides it
    Superseded,  // a newer exchange row of the visit took its place
  };
  std::string id;  // the exchange row's ID; empty for an open write without one
  std::string jzbj, jzh, tybz, scbm;
  std::string registered;  // the visit's jzrq1
  std::string card;        // the visit row's kfje, two decimals
  std::string begun;       // of an open write without an exchange row
  State state = State::NotWritten;
  std::string intent;  // the open write's ID, when there is one
};

struct UnsettledLine {
  std::string jzbj, jzh, scbm, registered;
};

struct DayReport {
  std::string day;  // yyyy-mm-dd
  // By visit kind (jzbj) and reversal (tybz); '10' and '20' always present.
  std::map<std::pair<std::string, std::string>, DaySum> sums;
  std::vector<RefundLine> refunds;
  std::vector<PendingLine> pending;
  std::vector<UnsettledLine> unsettled;

  DaySum All() const;
  // Pending lines that need someone (not superseded).
  int64_t Open() const;
};

// True when `text` is a calendar date yyyy-mm-dd; *next gets the day after.
bool ParseDay(const std::string &text, std::string *next);
// The local date, yyyy-mm-dd.
std::string Today();

// Reads the report of `day` (yyyy-mm-dd). Throws DbError.
DayReport BuildDayReport(medsettle::Database &db, const std::string &day);

// "1234.50", "-20.00".
std::string Yuan(long long fen);
const char *KindName(const std::string &jzbj);
const char *StateName(PendingLine::State state);

}  // namespace medsettle::admin
