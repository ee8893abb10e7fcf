#include "card_read.h"

#include <cstring>
#include <vector>

#include "blacklist.h"
#include "card_decode.h"
#include "card_layout.h"
#include "frame/caller_area.h"
#include "frame/context.h"
#include "frame/errors.h"
#include "frame/person_row.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "person_record.h"
#include "reader_binding.h"

namespace medsettle {
namespace {

constexpr char kHospitalCodeSql[] = "select yydm from tbl_xt";
// All columns, read by position (jzny, the value, the code): a site may name
// the second one otherwise.
constexpr char kAnnualRowSql[] = "select * from tbl_ndcs";

struct AnnualRow {
  std::string jzny, csz, dac;
};

bool ReadAnnualRow(CRecordsetEx &rs, AnnualRow &row) {
  if (rs.IsEOF()) return false;
  row.jzny = ColumnText(rs, 0);
  row.csz = ColumnText(rs, 1);
  row.dac = ColumnText(rs, 2);
  return true;
}

}  // namespace

CardReadQueries::CardReadQueries(Database &db, const ExpectedCard *card) : batch(db) {
  hospital = batch.Add({kHospitalCodeSql, {}});
  // Without a reader only the hospital code is read (nor is anything else
  // locked).
  if (Context().com <= 0) return;
  layout = batch.Add({kCardLayoutSql, {}});
  if (card) {
    early = true;
    expected = *card;
    blacklist = batch.Add(BlacklistQuery(card->kh));
    person = batch.Add(PersonOfCardQuery(card->bxh, card->jgbm));
  }
  annual = batch.Add({kAnnualRowSql, {}});
}

Outcome ReadCard(CardReadItems &out) {
  CardReadQueries reads(Context().database, nullptr);
  return ReadCard(out, reads, nullptr);
}

Outcome ReadCard(CardReadItems &out, CardReadQueries &reads, QueryBatch *afterStore) {
  SettleContext &ctx = Context();
  out = CardReadItems{};
  {
    // The parameter rows of a card read, each read where it is needed, in
    // one round trip where the driver takes several queries.
    QueryBatch &parameters = reads.batch;

    // Hospital code: the first column of tbl_xt's first row.
    std::string yydm;
    {
      CRecordsetEx &rs = parameters.Take(reads.hospital);
      if (rs.IsEOF()) return Outcome::Shown(Status::kNotFound, MEDSETTLE_CP936("找不到医院代码!"));
      yydm = ColumnText(rs, 0);
    }

    // No card reader: the dummy person, nothing read or written.
    if (ctx.com <= 0) {
      out.items[0] = kNoReaderBxh;
      out.count = 1;
      ctx.cardBxh = kNoReaderBxh;
      return Status::kOk;
    }

    // Read the card.
    const GetNewResult got = ReaderGetNew();
    if (got.rc < 0) return Outcome::Reader(got.rc);

    // Cut the fields and decode them.
    const std::vector<CardFieldSpan> layout = CardLayoutOf(parameters.Take(reads.layout));
    if (layout.empty()) return Outcome::Shown(Status::kNotFound, MEDSETTLE_CP936("找不到IC卡的配置信息"));
    CardRecord card = DecodeCardRecord(got.cardNumber, CutCardFields(got.cardData, layout));

    // Blacklist, and whether the person has a row (bxh and jgbm are in
    // their final form as decoded): looked up with the parameter rows where
    // this is the card expected, else in one round trip of their own where
    // the driver takes several queries.
    const bool expected = reads.early && got.cardNumber == reads.expected.kh && card.bxh == reads.expected.bxh &&
                          card.jgbm == reads.expected.jgbm;
    QueryBatch cardRows(ctx.database);
    QueryBatch &rows = expected ? parameters : cardRows;
    QueryBatch::Handle blacklistRow = reads.blacklist, personRow = reads.person;
    if (!expected) {
      blacklistRow = cardRows.Add(BlacklistQuery(got.cardNumber));
      personRow = cardRows.Add(PersonRowQuery(card));
    }
    if (Outcome verdict = BlacklistVerdictOfCard(rows.Take(blacklistRow), "10", card.bxh); !verdict.ok())
      return verdict;
    const bool personRowFound = PersonRowFound(rows.Take(personRow));
    cardRows.Close();

    // Annual parameters.
    AnnualRow annual;
    const bool annualFound = ReadAnnualRow(parameters.Take(reads.annual), annual);
    parameters.Close();
    if (!annualFound) return Outcome::Shown(Status::kNotFound, MEDSETTLE_CP936("找不到年度结转参数!"));
    if (ctx.dac != 0) {
      const std::string input = AnnualRowInput(annual.jzny, annual.csz);
      if (ctx.checkedCodes.Check(ctx.deskey, input, annual.dac) != 0)
        return Outcome::Stored(Status::kCode, FormatRuntime(MEDSETTLE_CP936("年度结转参数校验错误!in=%s,dac=%s"),
                                                            input.c_str(), annual.dac.c_str()));
    }

    // A card of another period is carried over before anything is read
    // from its annual totals.
    const bool serverAccount = card.LastFlag() == '1';
    if (card.jzny != annual.jzny) {
      if (serverAccount && ctx.load == 1) {
        const DownResult carried = ReaderDown(
            CardServerRequest(yydm, got.cardNumber, card.grzhyeField, card.jzny), kDownCarryOver);
        if (carried.rc < 0) return Outcome::Reader(carried.rc);
        card.gwyljje = FenToYuan(carried.r4);
      } else if (serverAccount) {
        return Outcome::Shown(Status::kRefused, MEDSETTLE_CP936("请先做年度结转!"));
      } else {
        std::string status;
        const int32_t erased = ReaderEraseInfo(EraseRequest(got.cardNumber, annual.jzny), status);
        if (erased < 0) return Outcome::Reader(erased);
        card.gwyljje = Format("%.2f", 0.0);
      }
      card.tsbzljje = card.tcljzfje = card.fpje = "0";
      card.zycs = 0;
    }

    // The server holds the balance of its accounts. A failed request is
    // a reader failure like any other, not a zero balance.
    if (serverAccount && ctx.load == 1) {
      const DownResult balance = ReaderDown(
          CardServerRequest(yydm, got.cardNumber, card.grzhyeField, annual.jzny), kDownBalance);
      if (balance.rc == kAccountLost)
        return Outcome::Shown(Status::kAccountLost, MEDSETTLE_CP936("后台此帐户挂失或不存在"));
      if (balance.rc < 0) return Outcome::Reader(balance.rc);
      card.grzhje = FenToYuan(balance.r2);
    }

    // The stored form, into the person's row, committed.
    FinishCardRecord(card);
    StorePersonRecord(card, personRowFound, afterStore);

    // The items, and the last card read.
    out.items = {card.bxh, card.xm,   card.sfzh, card.jgbm, card.xb,
                 card.csny, card.dwmc, card.ryxz, card.cbxz, card.grzhje};
    out.count = out.items.size();
    ctx.cardBxh = card.bxh;
    return Status::kOk;
  }
}

Outcome IcRead(char *const outputs[10]) {
  CardReadItems read;
  Outcome outcome = ReadCard(read);
  if (!outcome.ok()) return outcome;
  for (size_t i = 0; i < read.count; ++i) WriteCallerArea(outputs[i], read.items[i], kCardItemRoom);
  return outcome;
}

Outcome IcReadScratch(CardReadQueries &reads, QueryBatch *afterStore) {
  CardReadItems read;
  return StatusOnDatabaseError([&] { return ReadCard(read, reads, afterStore); });
}

}  // namespace medsettle
