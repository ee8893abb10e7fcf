#!/usr/bin/env python3
"""Writes the DDL of the insurance database for each backend from one table
list, so that the three files cannot drift apart. Run: python3 db/schema.py

Each file is the insurer's schema (the tables the library reads and writes,
with nothing added), then this library's extensions, each in a section that
begins with a line "-- extension: NAME". No export needs an extension:
  catalogue-names  the drug and treatment names (tbl_ypml.ypmc,
                   tbl_zlxmmx.zlmc) that the demo and the shell show;
                   created by medsettle db init
  intent-table     tbl_jzicyt, the central record of card writes for a site
                   where any desk may resolve another desk's open write;
                   created only by medsettle db upgrade
python3 db/schema.py --insurer BACKEND prints the insurer's schema alone."""
import os
import sys

# (table, [(column, kind)], [index columns...], unique key or None)
# kinds: tN varchar(N), int, amt (yuan, two decimals), ratio, price (four
# decimals used), qty, ts (date-time), date, id (identity), fen (a whole number of
# fen or a count, 64 bits)
TABLES = [
    ("tbl_xt", [("yydm", "t20")], [], None),
    ("tbl_ndcs", [("jzny", "t6"), ("csz", "t20"), ("dac", "t8")], [], None),
    ("tbl_qfbzcs", [("nd", "t4"), ("yydm", "t20"), ("ryxz", "t10"), ("zycs", "int"), ("qfje", "amt"),
                    ("zjbl", "ratio"), ("jdbl", "ratio"), ("dac", "t8"), ("tczgxe", "amt")],
     [("nd", "yydm", "ryxz")], None),
    ("tbl_fdjscs", [("yydm", "t20"), ("xzbj", "t2"), ("ryxz", "t10"), ("nd", "t4"), ("jfnx", "int"),
                    ("je", "amt"), ("zfbl", "ratio"), ("dac", "t8")],
     [("yydm", "xzbj", "ryxz", "nd")], None),
    ("tbl_gwycs", [("nd", "t4"), ("ryxz", "t10"), ("bz", "t40"), ("gwybl", "ratio")], [("nd", "ryxz")], None),
    ("tbl_ick", [("xh", "int"), ("zdmc", "t40"), ("qswz", "t10"), ("cd", "t10")], [("xh",)], None),
    ("tbl_hmd", [("grzh", "t20"), ("rq", "ts"), ("lb", "t10"), ("dac", "t20")], [("grzh",)], None),
    ("tbl_ypml", [("ypdm", "t20"), ("yplx", "int"), ("lbdm", "t10"), ("dj", "price"), ("dac", "t8"),
                  ("zyffbz", "t2"), ("ypmc", "t60", "catalogue-names")], [("ypdm",)], None),
    ("tbl_yplb", [("lbdm", "t10"), ("ryxz", "t10"), ("zfbl", "ratio"), ("dac", "t8")], [("lbdm", "ryxz")], None),
    ("tbl_zlxmmx", [("zldm", "t20"), ("lbdm", "t10"), ("dj", "price"), ("dac", "t8"), ("fpgbh", "int"),
                    ("zlmc", "t60", "catalogue-names")], [("zldm",)], None),
    ("tbl_zllb", [("lbdm", "t10"), ("ryxz", "t10"), ("zfbl", "ratio"), ("dac", "t8")], [("lbdm", "ryxz")], None),
    # Columns filled from the card take a whole card field (60 characters).
    ("tbl_brxx", [("kh", "t20"), ("bxh", "t60"), ("xm", "t20"), ("sfzh", "t60"), ("jgbm", "t20"), ("xb", "t60"),
                  ("csny", "t60"), ("mz", "t60"), ("cbxz", "t8"), ("dwmc", "t80"), ("dwdh", "t20"),
                  ("dwyb", "t10"), ("jtdz", "t80"), ("jtdh", "t20"), ("ryxz", "t60"), ("cbsj", "t60"),
                  ("cbny", "int"), ("zycs", "int"), ("fpje", "amt"), ("tcljzfje", "amt"), ("grzhje", "amt"),
                  ("tsbzljje", "amt"), ("gwyljje", "amt")],
     [("bxh",), ("kh",)], ("bxh", "jgbm")),
    ("tbl_jzxx", [("jzbj", "t2"), ("jzh", "t30"), ("tybz", "t1"), ("jzrq1", "ts"), ("jzrq2", "ts"),
                  ("jgbm", "t20"), ("scbm", "t60"), ("ks", "t40"), ("ch", "t20"), ("tsbzdm", "t10"),
                  ("zfje", "amt"), ("xjje", "amt"), ("kfje", "amt"), ("tcje", "amt"), ("jzje", "amt"),
                  ("gwybz", "amt"), ("dbjz", "amt"), ("je3", "amt"), ("je4", "amt"), ("je5", "amt"),
                  ("scrq", "date"), ("bz", "t40"), ("fysl", "int"), ("czy", "t20"), ("bbrq", "t20"),
                  ("clbj", "t1"), ("dac", "t8")],
     [("scbm", "jzh")], ("jzbj", "jzh", "tybz")),
    ("tbl_jzxmmx", [("jzbj", "t2"), ("jzh", "t30"), ("tybz", "t1"), ("xmbj", "t2"), ("xh", "int"),
                    ("yzrq", "ts"), ("xmdm", "t20"), ("xmmc", "t60"), ("fpgb", "int"), ("gg", "t40"),
                    ("dwmc", "t20"), ("dj", "price"), ("ckdj", "price"), ("sl", "qty"), ("zfbl", "ratio"),
                    ("zfje", "amt"), ("je", "amt"), ("bz", "t40"), ("ysxm", "t20"), ("clbj", "t1"),
                    ("czy", "t20"), ("dac", "t8")],
     [("jzbj", "jzh")], None),
    ("tbl_jzicxx", [("ID", "id"), ("BJ", "t1"), ("JZBJ", "t2"), ("JZH", "t30"), ("TYBZ", "t1"), ("SCBM", "t60"),
                    ("DWDM", "t10"), ("DWXZDM", "t10"), ("RYXZ", "t60"), ("RYBJ", "t8"), ("QFBZ", "amt"),
                    ("SZJFNX", "int"),
                    ("QZYCS", "int"), ("QFPLJJE", "amt"), ("QTCLJJE", "amt"), ("QGWYLJJE", "amt"), ("QTSBZLJ", "amt"),
                    ("ZZYCS", "int"), ("ZFPLJJE", "amt"), ("ZTCLJJE", "amt"), ("ZGWYLJJE", "amt"), ("ZTSBZLJ", "amt"),
                    ("HZYCS", "int"), ("HFPLJJE", "amt"), ("HTCLJJE", "amt"), ("HGWYLJJE", "amt"), ("HTSBZLJ", "amt"),
                    ("DAC", "t10")],
     [("SCBM", "JZH", "JZBJ", "BJ")], None),
    # An extension: see NOTES.
    ("tbl_jzicyt!intent-table",
     [("ID", "id"), ("ZT", "t1"), ("JZBJ", "t2"), ("JZH", "t30"), ("TYBZ", "t1"), ("SCBM", "t60"),
      ("KH", "t20"), ("XID", "int"), ("SRWB", "t400"), ("JE", "t20"), ("SJ", "t19"), ("ZD", "t16"),
      ("YEBJ", "t1"),
      ("QYE", "fen"), ("QTSBZLJ", "fen"), ("QGWYLJJE", "fen"), ("QZYCS", "fen"), ("QTCLJJE", "fen"),
      ("QFPLJJE", "fen"),
      ("ZYE", "fen"), ("ZTSBZLJ", "fen"), ("ZGWYLJJE", "fen"), ("ZZYCS", "fen"), ("ZTCLJJE", "fen"),
      ("ZFPLJJE", "fen")],
     [("SCBM", "JZH", "JZBJ", "TYBZ", "ZT"), ("ZD", "ZT")], None),
]

# Written above the table in each DDL file.
NOTES = {
    "catalogue-names": """\
The names of the drug and treatment items, for the demo and the shell; the
library never reads them.""",
    "tbl_jzicyt": """\
Optional, for the insurer's DBA (docs/reliability.md): the intent of every
card write, recorded through a connection of its own before the card is
touched (it commits nothing of the caller's work), so that a retry at any
desk tells from the card whether another desk's write reached it. Without
this table each desk keeps its intents in its own journal and the exports
behave the same. No other table changes: tbl_jzicxx keeps BJ 'N' (not
recorded as written) and 'Y' (written), and a reader of those rows never
needs this table.
ZT: 'A' attempted (the card call may or may not have happened), 'W' written
and recorded in the rows (the read-back to come), 'Y' complete, 'F' not
written. The library keeps at most one row per visit and kind in 'A' or 'W'.
TYBZ: as the exchange row's, '0' a settlement (ic_write, Purchase), '1' a
refund (mz_ty, Mod). XID: the settlement's exchange row (tbl_jzicxx.ID), 0
for a refund. SRWB: the text handed to the reader (the card-record text, or
the card-update text, which a retry sends again as it is). JE: the amount
text in fen handed to Purchase, or the refunded visit's kfje. Q* and Z*: the
card before and after the write, in fen (QYE and ZYE the balance, QZYCS and
ZZYCS the admissions count). YEBJ: '1' when QYE is the card's own balance,
'0' when the balance came from the card-data server (the witness then leaves
it out). SJ: local time of the intent. ZD: the desk (host and directory,
hashed) that made it.""",
}

TYPES = {
    "sqlite": {"int": "integer", "amt": "numeric(12,2)", "ratio": "numeric(7,4)", "price": "numeric(14,4)",
               "qty": "numeric(12,3)", "ts": "datetime", "date": "date",
               "id": "integer primary key autoincrement", "fen": "integer"},
    "postgresql": {"int": "integer", "amt": "numeric(12,2)", "ratio": "numeric(7,4)", "price": "numeric(14,4)",
                   "qty": "numeric(12,3)", "ts": "timestamp(0)", "date": "date", "id": "serial primary key",
                   "fen": "bigint"},
    "sqlserver": {"int": "int", "amt": "numeric(12,2)", "ratio": "numeric(7,4)", "price": "numeric(14,4)",
                  "qty": "numeric(12,3)", "ts": "datetime", "date": "datetime",
                  "id": "int identity(1,1) primary key", "fen": "bigint"},
}

HEAD = {
    "sqlite": "-- Insurance database schema for SQLite (the embedded default, SQLite3 ODBC driver).\n",
    "postgresql": "-- Insurance database schema for PostgreSQL (psqlODBC, client encoding GBK).\n",
    "sqlserver": "-- Insurance database schema for Microsoft SQL Server (FreeTDS or the vendor's driver).\n",
}

COMMON = """-- Written by db/schema.py from one table list; edit that, not this file.
-- The insurer's schema comes first, with nothing added; this library's
-- optional extensions follow, each after a line "-- extension: NAME"
-- (db/schema.py says which command creates which).
-- Column order is binding where the library inserts without a column list
-- (tbl_jzxx, tbl_jzxmmx: the visit, item and reversal rows).
-- Every lookup key has an index, so that no statement's cost grows with the
-- size of the visit tables.
"""


def column_type(kind, types):
    if kind.startswith("t") and kind[1:].isdigit():
        return f"varchar({kind[1:]})"
    return types[kind]


def ddl(backend, wanted):
    """The DDL of `backend`: the insurer's schema, then each extension section
    in `wanted` (None: all of them)."""
    types = TYPES[backend]
    insurer, sections = [], {}

    def section(ext):
        if ext not in sections:
            note = NOTES.get(ext, "")
            sections[ext] = [f"\n-- extension: {ext}\n" + "".join(f"-- {line}\n" for line in note.splitlines())]
        return sections[ext]

    for name, cols, indexes, unique in TABLES:
        name, _, ext = name.partition("!")
        out = section(ext) if ext else insurer
        if name in NOTES:
            out.append("".join(f"-- {line}\n" for line in NOTES[name].splitlines()))
        lines = [f"  {c[0]} {column_type(c[1], types)}" for c in cols if len(c) == 2]
        if unique:
            lines.append(f"  constraint uq_{name} unique ({', '.join(unique)})")
        out.append(f"{'' if ext else chr(10)}create table {name} (\n" + ",\n".join(lines) + "\n);\n")
        for i, ix in enumerate(indexes):
            out.append(f"create index ix_{name}_{i + 1} on {name} ({', '.join(ix)});\n")
        for c in cols:
            if len(c) == 3:
                section(c[2]).append(f"alter table {name} add {c[0]} {column_type(c[1], types)};\n")
    text = [HEAD[backend], COMMON] + insurer
    for ext, body in sections.items():
        if wanted is None or ext in wanted:
            text += body
    return "".join(text)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--insurer" and sys.argv[2] in TYPES:
        sys.stdout.write(ddl(sys.argv[2], []))
        return
    if len(sys.argv) != 1:
        sys.exit("usage: python3 db/schema.py [--insurer sqlite|postgresql|sqlserver]")
    here = os.path.dirname(os.path.abspath(__file__))
    for backend in TYPES:
        with open(os.path.join(here, f"{backend}.sql"), "w") as f:
            f.write(ddl(backend, None))


if __name__ == "__main__":
    main()
