// The triphone lookup: the special codes without a table, the table index
// (left x 51 + centre) x 51 + right with context 50 read as 0, and codes
// outside the table refused, which covers a background phone other than
// 0, 1, 50, 51 and 52.
#include <gtest/gtest.h>

#include <vector>

#include "evaluation/decoder/YatTriphoneIndex.h"

using namespace Corvane::Evaluation;

namespace {

// The size is 51 x 51 x 51 = 132651, one entry for each left, centre and right. The modulo keeps
// every value below the 30000 given to the table and within int16_t.
struct Table {
  // Entry i holds i % 30000: each entry tells its own index.
  Table() : entries(132651) {
    for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint16_t>(i % 30000);
    // The table only borrows the vector's storage, so entries must not be resized after this.
    table = YatTriphoneTable{entries.data(), 30000};
  }
  std::vector<uint16_t> entries;
  YatTriphoneTable table;
};

TEST(YatTriphoneIndex, SpecialCodesAndTheirModels) {
  const Table t;
  struct Case {
    uint16_t centre;
    int16_t model;
  } cases[] = {{0, 0}, {1, 1}, {50, 2}, {51, -1}, {52, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre);
    // 51 and 0xFFFF are refused as contexts of a table phone, so passing them here shows that the
    // special codes ignore their context.
    for (uint16_t context : {0, 7, 50, 51, 0xFFFF}) {
      int16_t model = 99;
      EXPECT_EQ(YatTriphoneIndex(c.centre, context, context, &t.table, &model), qvORVU_OK);
      EXPECT_EQ(model, c.model);
      // Reset to a value no case expects, so the call without a table must write the model itself.
      model = 99;
      EXPECT_EQ(YatTriphoneIndex(c.centre, context, 3, nullptr, &model), qvORVU_OK);
      EXPECT_EQ(model, c.model);
    }
    int16_t model = 99;
    EXPECT_EQ(YatBackgroundModel(c.centre, &model), qvORVU_OK);
    EXPECT_EQ(model, c.model);
  }
}

// The first two cases share entry 357, as context 50 and context 0 must land on the same place.
// For centre 2, left 3, right 4 the index is (153 + 2) x 51 + 4 = 7909. The last case gives
// 127600, which the table stores as 7600.
TEST(YatTriphoneIndex, TableEntries) {
  const Table t;
  struct Case {
    uint16_t centre, left, right;
    uint32_t entry;
  } cases[] = {
      {7, 50, 50, 357},  // 7 x 51
      {7, 0, 0, 357},
      {2, 3, 4, (3 * 51 + 2) * 51 + 4},
      {49, 50, 49, (0 * 51 + 49) * 51 + 49},
      {49, 49, 50, (49 * 51 + 49) * 51 + 0},
      {2, 49, 49, (49 * 51 + 2) * 51 + 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centre << " " << c.left << " " << c.right);
    int16_t model = -7;
    EXPECT_EQ(YatTriphoneIndex(c.centre, c.left, c.right, &t.table, &model), qvORVU_OK);
    EXPECT_EQ(model, static_cast<int16_t>(c.entry % 30000));
  }
}

// Each refusal must also leave the output alone, which the preset 123 shows.
TEST(YatTriphoneIndex, OutsideTheTableIsRefused) {
  const Table t;
  struct Case {
    const char* what;
    uint16_t centre, left, right;
    bool withTable;
  } cases[] = {
      {"left 51", 7, 51, 0, true},         {"right 52", 7, 0, 52, true},
      {"centre 53", 53, 0, 0, true},       {"centre 0xFFFF", 0xFFFF, 0, 0, true},
      {"no-context lookup", 7, 0xFFFF, 0xFFFF, true},
      {"table phone without a table", 7, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t model = 123;
    EXPECT_EQ(YatTriphoneIndex(c.centre, c.left, c.right, c.withTable ? &t.table : nullptr, &model),
              qvORVU_ERR_ARGUMENT);
    EXPECT_EQ(model, 123);
  }
  // Phones 2, 7 and 49 are valid centres in the table lookup, but the background lookup takes no
  // context and accepts only the special codes.
  for (uint16_t phone : {2, 7, 49, 53, 0xFFFF}) {
    SCOPED_TRACE(phone);
    int16_t model = 123;
    EXPECT_EQ(YatBackgroundModel(phone, &model), qvORVU_ERR_ARGUMENT);
    EXPECT_EQ(model, 123);
  }
  // Centre 0 works without a table, so the null output pointer alone causes this refusal.
  EXPECT_EQ(YatTriphoneIndex(0, 0, 0, nullptr, nullptr), qvORVU_ERR_ARGUMENT);
}

}  // namespace
