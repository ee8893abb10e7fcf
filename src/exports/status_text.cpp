// medsettle_status_text: a short operator's text for every status, as
// sqlite3_errstr gives one for every SQLite result.
#include <string>

#include "frame/context.h"
#include "frame/status.h"
#include "frame/text.h"
#include "medsettle.h"

using namespace medsettle;

extern "C" {

MEDSETTLE_API const char *medsettle_status_text(int status) {
  try {
    switch (static_cast<Status>(status)) {
      case Status::kOk: return MEDSETTLE_CP936("成功").c_str();
      // -1 is also what a card reader returns for its own failures.
      case Status::kRefused: return MEDSETTLE_CP936("拒绝执行(未连接、不是最后读的卡或参数有误)").c_str();
      case Status::kDatabase: return MEDSETTLE_CP936("数据库错误或内部错误").c_str();
      case Status::kCode: return MEDSETTLE_CP936("校验码错误").c_str();
      case Status::kNotFound: return MEDSETTLE_CP936("缺少配置或数据").c_str();
      case Status::kBlacklisted: return MEDSETTLE_CP936("黑名单卡").c_str();
      case Status::kAccountLost: return MEDSETTLE_CP936("账户挂失或不存在").c_str();
    }
    // Any other negative value is a card-reader result passed back unchanged.
    std::string &text = Context().statusText;
    text = FormatRuntime(status < 0 ? MEDSETTLE_CP936("读卡器错误 %d") : MEDSETTLE_CP936("未知状态 %d"),
                         status);
    return text.c_str();
  } catch (...) {
    return "?";
  }
}

}  // extern "C"
