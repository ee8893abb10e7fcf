// The card's fields as ic_read cuts and decodes them, for the command that
// shows a card: what `medsettle card show` prints is what the library reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace medsettle::admin {

struct CardFieldView {
  std::string cut;    // the field's card text, as the layout row cuts it
  std::string value;  // its meaning, CP936
};

// Field `index` of the card data, cut by its layout row (start, length).
CardFieldView ViewCardField(std::string_view data, int32_t start, int32_t length, size_t index);

}  // namespace medsettle::admin
