// Subcommands of the medsettle tool; each lives in its own cmd_*.cpp.
#pragma once

namespace cli {

// Each takes the arguments after its own name and returns the exit status.
int CmdDb(int argc, char **argv);     // cmd_db.cpp: db init
int CmdShell(int argc, char **argv);  // cmd_shell.cpp: call the exports by hand
int CmdDemo(int argc, char **argv);   // cmd_demo.cpp: the counter walk-through
int CmdSeal(int argc, char **argv);   // cmd_seal.cpp: DES, MAC and row codes
int CmdCard(int argc, char **argv);   // cmd_card.cpp: emulated cards and server
int CmdPending(int argc, char **argv);  // cmd_pending.cpp: exchanges left pending
int CmdAudit(int argc, char **argv);    // cmd_audit.cpp: every row code verified
int CmdReport(int argc, char **argv);   // cmd_report.cpp: the day's settlements

}  // namespace cli
