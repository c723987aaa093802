/*
 * Picks the acoustic model id for a phone, either from a fixed mapping or from the triphone table.
 * Special centres are settled before contexts or table are looked at, which is what lets
 * YatBackgroundModel pass neither.
 */
#include "evaluation/decoder/YatTriphoneIndex.h"

namespace Corvane::Evaluation {

namespace {

// The fixed model of a special centre code, or false for a table phone.
bool SpecialModel(uint16_t centre, int16_t* model) {
  // Having no model is a valid answer here: kYatPhoneNone returns true with kYatNoModel.
  switch (centre) {
    case kYatPhoneSilence:
      *model = 0;
      return true;
    case kYatPhoneSilence2:
      *model = 1;
      return true;
    case kYatPhonePause:
      *model = 2;
      return true;
    case kYatPhoneNone:
      *model = kYatNoModel;
      return true;
    case kYatPhoneSpecial:
      *model = 4;
      return true;
    default:
      return false;
  }
}

}  // namespace

OrvuCode YatTriphoneIndex(uint16_t centre, uint16_t left, uint16_t right, const YatTriphoneTable* table,
                          int16_t* outModel) {
  if (outModel == nullptr) return qvORVU_ERR_ARGUMENT;
  int16_t model = 0;
  if (SpecialModel(centre, &model)) {
    *outModel = model;
    return qvORVU_OK;
  }
  if (left == kYatPhonePause) left = 0;
  if (right == kYatPhonePause) right = 0;
  // kYatNoContext is refused here too, being far above the table's codes.
  if (table == nullptr || table->entries == nullptr || centre >= kYatTriphoneCodes || left >= kYatTriphoneCodes ||
      right >= kYatTriphoneCodes) {
    return qvORVU_ERR_ARGUMENT;
  }
  // Left 3, centre 10, right 20 gives (3 x 51 + 10) x 51 + 20 = 8333.
  const uint32_t index = (uint32_t{left} * kYatTriphoneCodes + centre) * kYatTriphoneCodes + right;
  // Entries are validated below modelCount <= 32767 at load.
  *outModel = static_cast<int16_t>(table->entries[index]);
  return qvORVU_OK;
}

OrvuCode YatBackgroundModel(uint16_t phone, int16_t* outModel) {
  return YatTriphoneIndex(phone, kYatNoContext, kYatNoContext, nullptr, outModel);
}

}  // namespace Corvane::Evaluation
