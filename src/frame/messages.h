// Operator messages: the stand-in for the desktop's modal message box.
#pragma once

#include <string>

namespace medsettle {

// Shows a text (CP936) without storing it.
void ShowMessage(const std::string &text);
// Stores the text in SettleContext.lastMessage, then shows it.
void ShowStoredMessage(const std::string &text);

}  // namespace medsettle
