-- Insurance database schema for PostgreSQL (psqlODBC, client encoding GBK).
-- Written by db/schema.py from one table list; edit that, not this file.
-- The insurer's schema comes first, with nothing added; this library's
-- optional extensions follow, each after a line "-- extension: NAME"
-- (db/schema.py says which command creates which).
-- Column order is binding where the library inserts without a column list
-- (tbl_jzxx, tbl_jzxmmx: the visit, item and reversal rows).
-- Every lookup key has an index, so that no statement's cost grows with the
-- size of the visit tables.

create table tbl_xt (
  yydm varchar(20)
);

create table tbl_ndcs (
  jzny varchar(6),
  csz varchar(20),
  dac varchar(8)
);

create table tbl_qfbzcs (
  nd varchar(4),
  yydm varchar(20),
  ryxz varchar(10),
  zycs integer,
  qfje numeric(12,2),
  zjbl numeric(7,4),
  jdbl numeric(7,4),
  dac varchar(8),
  tczgxe numeric(12,2)
);
create index ix_tbl_qfbzcs_1 on tbl_qfbzcs (nd, yydm, ryxz);

create table tbl_fdjscs (
  yydm varchar(20),
  xzbj varchar(2),
  ryxz varchar(10),
  nd varchar(4),
  jfnx integer,
  je numeric(12,2),
  zfbl numeric(7,4),
  dac varchar(8)
);
create index ix_tbl_fdjscs_1 on tbl_fdjscs (yydm, xzbj, ryxz, nd);

create table tbl_gwycs (
  nd varchar(4),
  ryxz varchar(10),
  bz varchar(40),
  gwybl numeric(7,4)
);
create index ix_tbl_gwycs_1 on tbl_gwycs (nd, ryxz);

create table tbl_ick (
  xh integer,
  zdmc varchar(40),
  qswz varchar(10),
  cd varchar(10)
);
create index ix_tbl_ick_1 on tbl_ick (xh);

create table tbl_hmd (
  grzh varchar(20),
  rq timestamp(0),
  lb varchar(10),
  dac varchar(20)
);
create index ix_tbl_hmd_1 on tbl_hmd (grzh);

create table tbl_ypml (
  ypdm varchar(20),
  yplx integer,
  lbdm varchar(10),
  dj numeric(14,4),
  dac varchar(8),
  zyffbz varchar(2)
);
create index ix_tbl_ypml_1 on tbl_ypml (ypdm);

create table tbl_yplb (
  lbdm varchar(10),
  ryxz varchar(10),
  zfbl numeric(7,4),
  dac varchar(8)
);
create index ix_tbl_yplb_1 on tbl_yplb (lbdm, ryxz);

create table tbl_zlxmmx (
  zldm varchar(20),
  lbdm varchar(10),
  dj numeric(14,4),
  dac varchar(8),
  fpgbh integer
);
create index ix_tbl_zlxmmx_1 on tbl_zlxmmx (zldm);

create table tbl_zllb (
  lbdm varchar(10),
  ryxz varchar(10),
  zfbl numeric(7,4),
  dac varchar(8)
);
create index ix_tbl_zllb_1 on tbl_zllb (lbdm, ryxz);

create table tbl_brxx (
  kh varchar(20),
  bxh varchar(60),
  xm varchar(20),
  sfzh varchar(60),
  jgbm varchar(20),
  xb varchar(60),
  csny varchar(60),
  mz varchar(60),
  cbxz varchar(8),
  dwmc varchar(80),
  dwdh varchar(20),
  dwyb varchar(10),
  jtdz varchar(80),
  jtdh varchar(20),
  ryxz varchar(60),
  cbsj varchar(60),
  cbny integer,
  zycs integer,
  fpje numeric(12,2),
  tcljzfje numeric(12,2),
  grzhje numeric(12,2),
  tsbzljje numeric(12,2),
  gwyljje numeric(12,2),
  constraint uq_tbl_brxx unique (bxh, jgbm)
);
create index ix_tbl_brxx_1 on tbl_brxx (bxh);
create index ix_tbl_brxx_2 on tbl_brxx (kh);

create table tbl_jzxx (
  jzbj varchar(2),
  jzh varchar(30),
  tybz varchar(1),
  jzrq1 timestamp(0),
  jzrq2 timestamp(0),
  jgbm varchar(20),
  scbm varchar(60),
  ks varchar(40),
  ch varchar(20),
  tsbzdm varchar(10),
  zfje numeric(12,2),
  xjje numeric(12,2),
  kfje numeric(12,2),
  tcje numeric(12,2),
  jzje numeric(12,2),
  gwybz numeric(12,2),
  dbjz numeric(12,2),
  je3 numeric(12,2),
  je4 numeric(12,2),
  je5 numeric(12,2),
  scrq date,
  bz varchar(40),
  fysl integer,
  czy varchar(20),
  bbrq varchar(20),
  clbj varchar(1),
  dac varchar(8),
  constraint uq_tbl_jzxx unique (jzbj, jzh, tybz)
);
create index ix_tbl_jzxx_1 on tbl_jzxx (scbm, jzh);

create table tbl_jzxmmx (
  jzbj varchar(2),
  jzh varchar(30),
  tybz varchar(1),
  xmbj varchar(2),
  xh integer,
  yzrq timestamp(0),
  xmdm varchar(20),
  xmmc varchar(60),
  fpgb integer,
  gg varchar(40),
  dwmc varchar(20),
  dj numeric(14,4),
  ckdj numeric(14,4),
  sl numeric(12,3),
  zfbl numeric(7,4),
  zfje numeric(12,2),
  je numeric(12,2),
  bz varchar(40),
  ysxm varchar(20),
  clbj varchar(1),
  czy varchar(20),
  dac varchar(8)
);
create index ix_tbl_jzxmmx_1 on tbl_jzxmmx (jzbj, jzh);

create table tbl_jzicxx (
  ID serial primary key,
  BJ varchar(1),
  JZBJ varchar(2),
  JZH varchar(30),
  TYBZ varchar(1),
  SCBM varchar(60),
  DWDM varchar(10),
  DWXZDM varchar(10),
  RYXZ varchar(60),
  RYBJ varchar(8),
  QFBZ numeric(12,2),
  SZJFNX integer,
  QZYCS integer,
  QFPLJJE numeric(12,2),
  QTCLJJE numeric(12,2),
  QGWYLJJE numeric(12,2),
  QTSBZLJ numeric(12,2),
  ZZYCS integer,
  ZFPLJJE numeric(12,2),
  ZTCLJJE numeric(12,2),
  ZGWYLJJE numeric(12,2),
  ZTSBZLJ numeric(12,2),
  HZYCS integer,
  HFPLJJE numeric(12,2),
  HTCLJJE numeric(12,2),
  HGWYLJJE numeric(12,2),
  HTSBZLJ numeric(12,2),
  DAC varchar(10)
);
create index ix_tbl_jzicxx_1 on tbl_jzicxx (SCBM, JZH, JZBJ, BJ);

-- extension: catalogue-names
-- The names of the drug and treatment items, for the demo and the shell; the
-- library never reads them.
alter table tbl_ypml add ypmc varchar(60);
alter table tbl_zlxmmx add zlmc varchar(60);

-- extension: intent-table
-- Optional, for the insurer's DBA (docs/reliability.md): the intent of every
-- card write, recorded through a connection of its own before the card is
-- touched (it commits nothing of the caller's work), so that a retry at any
-- desk tells from the card whether another desk's write reached it. Without
-- this table each desk keeps its intents in its own journal and the exports
-- behave the same. No other table changes: tbl_jzicxx keeps BJ 'N' (not
-- recorded as written) and 'Y' (written), and a reader of those rows never
-- needs this table.
-- ZT: 'A' attempted (the card call may or may not have happened), 'W' written
-- and recorded in the rows (the read-back to come), 'Y' complete, 'F' not
-- written. The library keeps at most one row per visit and kind in 'A' or 'W'.
-- TYBZ: as the exchange row's, '0' a settlement (ic_write, Purchase), '1' a
-- refund (mz_ty, Mod). XID: the settlement's exchange row (tbl_jzicxx.ID), 0
-- for a refund. SRWB: the text handed to the reader (the card-record text, or
-- the card-update text, which a retry sends again as it is). JE: the amount
-- text in fen handed to Purchase, or the refunded visit's kfje. Q* and Z*: the
-- card before and after the write, in fen (QYE and ZYE the balance, QZYCS and
-- ZZYCS the admissions count). YEBJ: '1' when QYE is the card's own balance,
-- '0' when the balance came from the card-data server (the witness then leaves
-- it out). SJ: local time of the intent. ZD: the desk (host and directory,
-- hashed) that made it.
create table tbl_jzicyt (
  ID serial primary key,
  ZT varchar(1),
  JZBJ varchar(2),
  JZH varchar(30),
  TYBZ varchar(1),
  SCBM varchar(60),
  KH varchar(20),
  XID integer,
  SRWB varchar(400),
  JE varchar(20),
  SJ varchar(19),
  ZD varchar(16),
  YEBJ varchar(1),
  QYE bigint,
  QTSBZLJ bigint,
  QGWYLJJE bigint,
  QZYCS bigint,
  QTCLJJE bigint,
  QFPLJJE bigint,
  ZYE bigint,
  ZTSBZLJ bigint,
  ZGWYLJJE bigint,
  ZZYCS bigint,
  ZTCLJJE bigint,
  ZFPLJJE bigint
);
create index ix_tbl_jzicyt_1 on tbl_jzicyt (SCBM, JZH, JZBJ, TYBZ, ZT);
create index ix_tbl_jzicyt_2 on tbl_jzicyt (ZD, ZT);
