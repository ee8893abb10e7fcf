// A counter desk for the inpatient settlement: signed parameter rows, a
// person, a visit and its items, and zy_compute called through its export.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desk.h"
#include "frame/context.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "medsettle.h"

namespace inpatient_test {

using medsettle::Param;
using testenv::Backend;
using testenv::Desk;

inline constexpr char kHospital[] = "H0001";
inline constexpr char kYear[] = "2026";

struct Messages {
  std::vector<std::string> texts;
};

inline void Capture(const char *text, const char *, void *user) {
  static_cast<Messages *>(user)->texts.push_back(text);
}

struct Outputs {
  char zfje[64] = "ZZ", kfje[64] = "ZZ", xjje[64] = "ZZ", tcje[64] = "ZZ", jzje[64] = "ZZ",
       dbjz[64] = "ZZ", gwybz[64] = "ZZ", qfbz[64] = "ZZ", tczgxe[64] = "ZZ", tzbz[64] = "ZZ",
       qfzf[64] = "ZZ", fdzf[64] = "ZZ";
};

struct Person {
  std::string bxh, kh, ryxz = "11", cbxz = "00000000", cbsj = "202001";
  int cbny = 12, zycs = 0;
  double fpje = 0, tcljzfje = 100, gwyljje = 50, tsbzljje = 20;
};

class InpatientDesk : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    desk = std::make_unique<Desk>(GetParam());
    medsettle_set_message_handler(Capture, &messages);
    medsettle::Context().lastMessage.clear();
    medsettle::Context().cardBxh.clear();
    desk->InsertStartupRows();
  }
  void TearDown() override {
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    medsettle::Context().cardBxh.clear();
    desk.reset();
  }

  void Connect(const std::map<std::string, std::string> &keys = {}) {
    desk->WriteHospitalIni(keys);
    desk->CacheRightPassword();
    ASSERT_EQ(connect_server(), 1) << (messages.texts.empty() ? "" : messages.texts.back());
  }

  // dac "" signs the row.
  void Deductible(const std::string &ryxz, int zycs, double qfje, double zjbl = 0.5,
                  const std::string &dac = "") {
    const std::string code =
        dac.empty() ? testenv::Signed(medsettle::Format("%s%s%s%d%.0f%.0f", kYear, ryxz.c_str(), kHospital, zycs,
                                             qfje * 100, zjbl * 1000))
                    : dac;
    desk->Exec("insert into tbl_qfbzcs (nd, yydm, ryxz, zycs, qfje, zjbl, jdbl, dac, tczgxe) "
               "values (?, ?, ?, ?, ?, ?, 0, ?, 60000)",
               {Param::Text(kYear), Param::Text(kHospital), Param::Text(ryxz), Param::Int(zycs),
                Param::Double(qfje), Param::Double(zjbl), Param::Text(code)});
  }

  void Band(const std::string &xzbj, const std::string &ryxz, int jfnx, double je, double zfbl,
            const std::string &dac = "") {
    const std::string code =
        dac.empty() ? testenv::Signed(medsettle::Format("%s%.0f%s%d%s%.0f", kYear, je * 100, ryxz.c_str(), jfnx,
                                             xzbj.c_str(), zfbl * 1000))
                    : dac;
    desk->Exec("insert into tbl_fdjscs (yydm, xzbj, ryxz, nd, jfnx, je, zfbl, dac) "
               "values (?, ?, ?, ?, ?, ?, ?, ?)",
               {Param::Text(kHospital), Param::Text(xzbj), Param::Text(ryxz), Param::Text(kYear),
                Param::Int(jfnx), Param::Double(je), Param::Double(zfbl), Param::Text(code)});
  }

  // Deductibles 1000, 800, 600 from the first, second and third admission;
  // the worked bands from 0 months, gentler ones from 120; the worked relief.
  void Scheme(const std::string &ryxz, bool relief = true) {
    Deductible(ryxz, 1, 1000);
    Deductible(ryxz, 2, 800);
    Deductible(ryxz, 3, 600);
    Band("10", ryxz, 0, 0, 0.20);
    Band("10", ryxz, 0, 10000, 0.15);
    Band("10", ryxz, 0, 30000, 0.10);
    Band("10", ryxz, 120, 0, 0.10);
    Band("10", ryxz, 120, 10000, 0.05);
    Band("10", ryxz, 120, 30000, 0);
    if (relief) {
      Band("12", ryxz, 0, 30000, 0.30);
      Band("12", ryxz, 0, 60000, 0.20);
      Band("12", ryxz, 0, 100000, 0);
    }
  }

  void CivilRatio(const std::string &ryxz, double r) {
    desk->Exec("insert into tbl_gwycs values (?, ?, 'x', ?)",
               {Param::Text(kYear), Param::Text(ryxz), Param::Double(r)});
  }

  void InsertPerson(const Person &p) {
    desk->Exec("insert into tbl_brxx (kh, bxh, xm, jgbm, cbxz, ryxz, cbsj, cbny, zycs, fpje, tcljzfje, "
               "grzhje, tsbzljje, gwyljje) values (?, ?, 'x', 'J1', ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)",
               {Param::Text(p.kh), Param::Text(p.bxh), Param::Text(p.cbxz), Param::Text(p.ryxz),
                Param::Text(p.cbsj), Param::Int(p.cbny), Param::Int(p.zycs), Param::Double(p.fpje),
                Param::Double(p.tcljzfje), Param::Double(p.tsbzljje), Param::Double(p.gwyljje)});
  }

  void Visit(const std::string &jzh, const std::string &bxh, int fysl = 0) {
    desk->Exec("insert into tbl_jzxx (jzbj, jzh, tybz, scbm, fysl, dac) values ('20', ?, '0', ?, ?, ?)",
               {Param::Text(jzh), Param::Text(bxh), Param::Int(fysl),
                Param::Text(medsettle::kPlaceholderRowCode)});
  }

  void Item(const std::string &jzh, int xh, const std::string &xmdm, const std::string &xmmc, int fpgb,
            double dj, double sl, double zfbl, double zfje, double je) {
    desk->Exec("insert into tbl_jzxmmx (jzbj, jzh, tybz, xmbj, xh, xmdm, xmmc, fpgb, dj, sl, zfbl, zfje, "
               "je, dac) values ('20', ?, '0', '10', ?, ?, ?, ?, ?, ?, ?, ?, ?, '88888888')",
               {Param::Text(jzh), Param::Int(xh), Param::Text(xmdm), Param::Text(xmmc), Param::Int(fpgb),
                Param::Double(dj), Param::Double(sl), Param::Double(zfbl), Param::Double(zfje),
                Param::Double(je)});
  }

  // Items totalling `total` of which `self` is the patient's own.
  void Bill(const std::string &jzh, double total, double self) {
    if (total - self > 0) Item(jzh, 1, "ZL01", "covered", 1, total - self, 1, 0, 0, total - self);
    if (self > 0) Item(jzh, 2, "ZL02", "own", 1, self, 1, 1, self, self);
  }

  // A person with a visit of the given bill, ready to settle.
  void Stay(const Person &p, const std::string &jzh, double total, double self) {
    InsertPerson(p);
    Visit(jzh, p.bxh);
    Bill(jzh, total, self);
  }

  int Run(Outputs &o, const std::string &bxh, const std::string &jzh, const std::string &grzhje = "0",
          const std::string &jsrq = "2026-06-30") {
    return zy_compute(kHospital, jzh.c_str(), bxh.c_str(), jsrq.c_str(), grzhje.c_str(), o.zfje, o.kfje,
                      o.xjje, o.tcje, o.jzje, o.dbjz, o.gwybz, o.qfbz, o.tczgxe, o.tzbz, o.qfzf, o.fdzf);
  }

  bool HasExchangeRow(const std::string &jzh) {
    return !desk->Query("select ID from tbl_jzicxx where JZH = ?", {Param::Text(jzh)}).empty();
  }

  std::unique_ptr<Desk> desk;
  Messages messages;
};

inline std::string Cp(const char *utf8) { return medsettle::Utf8ToCp936(utf8); }

}  // namespace inpatient_test
