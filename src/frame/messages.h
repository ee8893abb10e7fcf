// Operator messages: the stand-in for the desktop's modal message box.
#pragma once

#include <cstdint>
#include <string>

#include "outcome.h"

namespace medsettle {

// Shows a text (CP936) without storing it.
void ShowMessage(const std::string &text);
// Stores the text in SettleContext.lastMessage, then shows it.
void ShowStoredMessage(const std::string &text);
// The card write and the refund, which still show as they go: the outcome's
// messages at once, and its status.
int32_t ShowNow(Outcome outcome);

}  // namespace medsettle
