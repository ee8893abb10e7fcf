#include "boundary.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "frame/context.h"
#include "frame/errors.h"
#include "frame/messages.h"
#include "frame/shown_statement.h"
#include "frame/text.h"
#include "frame/transaction.h"

namespace medsettle {
namespace {

// A message that cannot be built or shown (no memory left) is given up: the
// status still reaches the caller.
template <typename F>
void Say(F text) noexcept {
  try {
    ShowMessage(text());
  } catch (...) {
  }
}

}  // namespace

LinkMark EnterBoundary(const char *exportName) {
  ForgetShownStatement();
  Seam("export", exportName);
  // connect_server and disconnect_server replace or close the connection
  // themselves.
  const std::string_view name = exportName;
  if (name == "connect_server" || name == "disconnect_server") return LinkMark{};
  return ReviveLink(exportName);
}

bool RerunAfterLinkLoss(const LinkMark &mark) {
  if (!ReconnectForRerun(mark)) return false;
  ForgetShownStatement();
  return true;
}

int32_t FailedAtBoundary(OnFailure rule) noexcept {
  try {
    throw;
  } catch (const ProgrammingError &e) {
    Say([&] { return MEDSETTLE_CP936("程序错误!") + e.message(); });
  } catch (const LinkDown &e) {
    ReportLinkLoss(e);
    const std::string statement = TakeShownStatement(e);
    if (!statement.empty()) Say([&] { return statement; });
  } catch (const DbError &e) {
    Say([&] { return e.message(); });
    const std::string statement = TakeShownStatement(e);
    if (!statement.empty()) Say([&] { return statement; });
  } catch (const std::bad_alloc &) {
    Say([] { return MEDSETTLE_CP936("内存不足!"); });
  } catch (const std::exception &e) {
    Say([&] { return MEDSETTLE_CP936("内部错误!") + e.what(); });
  } catch (...) {
    Say([] { return MEDSETTLE_CP936("内部错误!"); });
  }
  if (rule == OnFailure::kRollBack) RollBackWork(Context().database);
  return +Status::kDatabase;
}

}  // namespace medsettle
