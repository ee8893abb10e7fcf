/*
 * Holds the help texts of the shell's exports in one table and prints the entry asked for. Each
 * row has the export's name, a sentence on what it does and its arguments in calling order;
 * arguments that several exports share are defined once above the table. PrintExportHelp searches
 * the rows by name and converts the texts for the terminal as it prints, so the table itself stays
 * in UTF-8.
 */
#include "shell_help.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "admin/frame.h"
#include "terminal.h"

namespace cli {
namespace {

// name is the word shown in the usage line, meaning the explanation listed under it. Both point at
// string literals, so copying an Argument into a row copies no text.
struct Argument {
  const char *name, *meaning;
};

// The order of args is the order printed after the export's name, so it has to follow the order in
// which the export takes them. An empty list prints the name alone.
struct ExportHelp {
  const char *name, *what;
  std::vector<Argument> args;
};

// The arguments' pinyin names in words (docs/glossary.md has them all).
const Argument kJzbj{"JZBJ", "jzbj (jiùzhěn biāojì): visit kind, 10 outpatient, 20 inpatient"};
const Argument kJzh{"JZH", "jzh (jiùzhěn hào): the visit number, the HIS's own"};
// Shared by the exports that settle, pay or refund. in_jzxx takes the same number under the name
// SCBM and so has an entry of its own.
const Argument kBxh{"BXH", "bxh (bǎoxiǎn hào): the person's insurance number, of the last card read"};
const Argument kYydm{"YYDM", "yydm (yīyuàn dàimǎ): the hospital's code (tbl_xt)"};
// Used by both settlements, as the last argument of each.
const Argument kGrzhje{"GRZHJE", "grzhje (gèrén zhànghù jīn'é): the card balance in yuan, as ic_read shows it"};
const Argument kCzy{"CZY", "czy (cāozuòyuán): the operator"};
// This and kCbxz open the argument lists of both ratio lookups, so a change of wording here shows
// in the help of each.
const Argument kRyxz{"RYXZ", "ryxz (rényuán xìngzhì): the person category, as ic_read shows it"};
const Argument kCbxz{"CBXZ", "cbxz (cānbǎo xìngzhì): the eight insurance-category flags, as ic_read shows them"};

const std::vector<ExportHelp> &Table() {
  // Built on the first call and kept until the program ends, so the reference returned stays valid
  // and later calls cost nothing. A new export needs a row here to have any help.
  static const std::vector<ExportHelp> table = {
      {"connect_server", "reads hospital.ini of the current directory, connects and begins a transaction", {}},
      {"commit_hos",
       "ends the pending work and begins the next transaction",
       {{"FLAG", "1 commits what is pending, 0 rolls it back"}}},
      {"disconnect_server", "rolls back what is pending and closes the connection", {}},
      {"ic_read", "reads the card in the reader: the ten card items; the person becomes the last card read", {}},
      {"in_jzxx",
       "registers a visit (kept once a settlement or commit_hos 1 commits)",
       {kJzbj,
        kJzh,
        {"JZRQ1", "jzrq1 (jiùzhěn rìqī): the visit's date and time, 'yyyy-mm-dd hh:mm:ss'"},
        {"JGBM", "jgbm (jīgòu biānmǎ): the person's organisation code, as ic_read shows it"},
        {"SCBM", "scbm: the person's insurance number (bxh, as ic_read shows it)"},
        {"KS", "ks (kēshì): the department"},
        {"CH", "ch (chuáng hào): the bed, '' for an outpatient"},
        {"TSBZDM", "tsbzdm (tèshū bìngzhǒng dàimǎ): the special-disease code, '' for none"},
        kCzy}},
      {"in_jzmx",
       "enters a billed item of a registered visit, priced as get_ypzfbl or get_zlzfbl answered",
       {kJzbj,
        {"XH", "xh (xùhào): the item's sequence number in the visit, from 1"},
        kJzh,
        {"YZRQ", "yzrq (yīzhǔ rìqī): the date and time of the order, 'yyyy-mm-dd hh:mm:ss'"},
        {"XMDM", "xmdm (xiàngmù dàimǎ): the item's code in the drug or treatment catalogue"},
        {"XMMC", "xmmc (xiàngmù míngchēng): the item's name, '' for the catalogue's"},
        {"GG", "gg (guīgé): the item's strength or pack size, as the label gives it"},
        {"DWMC", "dwmc (dānwèi míngchēng): the unit of the quantity"},
        {"DJ", "dj (dānjià): the unit price in yuan"},
        {"CKDJ", "ckdj (cānkǎo dānjià): the reference price in yuan"},
        {"SL", "sl (shùliàng): the quantity"},
        {"ZFBL", "zfbl (zìfù bǐlì): the self-pay ratio, 0.15 for 15 %"},
        {"YSXM", "ysxm (yīshēng xìngmíng): the doctor"},
        kCzy,
        {"FPGB", "fpgb (fāpiào: invoice): the invoice category: a drug 1, or 2 when get_ypzfbl gave "
                 "yplx 2; a treatment the kind get_zlzfbl gave"}}},
      {"get_ypzfbl",
       "the self-pay ratio and price of a drug for this person",
       {kRyxz, kCbxz, {"YPDM", "ypdm (yàopǐn dàimǎ): the drug's code (tbl_ypml)"}}},
      {"get_zlzfbl",
       "the self-pay ratio and price of a treatment for this person",
       {kRyxz, kCbxz, {"ZLDM", "zldm (zhìliáo dàimǎ): the treatment's code (tbl_zlxmmx)"}}},
      {"mz_compute",
       "settles an outpatient visit (mén zhěn) and leaves a pending card exchange for ic_write",
       {kYydm, kJzh, kBxh, kGrzhje}},
      {"zy_compute",
       "settles an inpatient stay (zhù yuàn) and leaves a pending card exchange for ic_write",
       {kYydm, kJzh, kBxh, {"JSRQ", "jsrq (jiésuàn rìqī): the settlement date, yyyy-mm-dd"}, kGrzhje}},
      {"ic_write",
       "pays the card share of a settled visit and writes the new totals to the card",
       {{"HEAD1", "the start of the card record, the HIS's own text, written as given ('' for none)"},
        {"HEAD2", "written after HEAD1, as given"},
        kJzh,
        kBxh,
        {"PAY", "the amount the card pays, in yuan: kfje (kǎ fù jīn'é) of the settlement"},
        {"RECORD_AMOUNT", "the amount the card record shows, in yuan (the settlement's kfje)"},
        {"JZRQ2", "jzrq2 (jiùzhěn rìqī): the settlement time, 'yyyy-mm-dd hh:mm:ss'"},
        kJzbj}},
      {"mz_ty",
       "the refund of an outpatient visit (tuì yào: drugs returned): credits the card",
       {kYydm,
        {"RESERVE", "not used; any text"},
        kBxh,
        kJzh,
        {"TFJE", "tfje (tuì fèi jīn'é): the amount returned, in yuan, taken off the invoice totals"},
        {"KFJE", "kfje (kǎ fù jīn'é): what the card paid for the visit, in yuan, as the settlement gave it"}}},
  };
  return table;
}

}  // namespace

// Looks for an exact match, upper and lower case told apart, and name must not be null. Nothing is
// printed when no row matches, which leaves the message to the caller.
bool PrintExportHelp(const char *name) {
  for (const ExportHelp &h : Table()) {
    // strcmp gives nonzero for different names, so this skips every row but the one wanted.
    if (std::strcmp(h.name, name)) continue;
    std::printf("%s", h.name);
    // Builds the usage line from the row: commit_hos comes out as "commit_hos FLAG".
    for (const Argument &a : h.args) std::printf(" %s", a.name);
    // The text is UTF-8 and goes through CP936 before ToTerminal. The export and argument names
    // are plain ASCII and are printed directly.
    std::printf("\n  %s\n", ToTerminal(medsettle::Utf8ToCp936(h.what)).c_str());
    // Names are padded to 14 columns so that the meanings line up; the longest, RECORD_AMOUNT, has
    // 13 letters. A longer name would push its own meaning to the right.
    for (const Argument &a : h.args)
      std::printf("  %-14s %s\n", a.name, ToTerminal(medsettle::Utf8ToCp936(a.meaning)).c_str());
    return true;
  }
  return false;
}

}  // namespace cli
