/*
 * Cuts one field from the card text and decodes that cut by the field's index.
 */
#include "card_view.h"

#include "card/card_decode.h"

namespace medsettle::admin {

CardFieldView ViewCardField(std::string_view data, int32_t start, int32_t length, size_t index) {
  CardFieldView v;
  v.cut = CutCardField(data, start, length);
  v.value = DecodeCardField(index, v.cut);
  return v;
}

}  // namespace medsettle::admin
