#include "context.h"

namespace medsettle {

// The function-local static gives all callers the same record.
SettleContext &Context() {
  static SettleContext context;
  return context;
}

}  // namespace medsettle
