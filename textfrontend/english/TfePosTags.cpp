/*
 * Holds the numbering of the English part-of-speech tags and of the ambiguity classes, which are
 * the sets of tags that go together under one class number. Callers come with a class or tag
 * number and get back a row, a name or a membership answer. The row lookup does the range check
 * for the membership test, while the two name lookups check their own index and fall back to the
 * null name. All data is constant, so the calls may come in any order and the returned pointers
 * stay valid for the whole run.
 */
#include "textfrontend/english/TfePosTags.h"

namespace Corvane::TextFrontEnd {

namespace {

// Indexed by tag number, with the null name at 0, which is why the array has one slot more than
// there are tags. The numbers follow the alphabetical order of the names. The rows of the class
// table store these same numbers, so inserting or moving a name here shifts the meaning of every
// later number there and the two tables have to change together.
constexpr const char* kTfeTagNames[kTfeTagCount + 1] = {
    "PoS_Null",
    "SM_E_CC",  // 1
    "SM_E_CD",  // 2
    "SM_E_DT",  // 3
    "SM_E_EX",  // 4
    "SM_E_FW",  // 5
    "SM_E_IN",  // 6
    "SM_E_JJ",  // 7
    "SM_E_JJR",  // 8
    "SM_E_JJS",  // 9
    "SM_E_MD",  // 10
    "SM_E_NN",  // 11
    "SM_E_NNP",  // 12
    "SM_E_NNPS",  // 13
    "SM_E_NNS",  // 14
    "SM_E_OF",  // 15
    "SM_E_PDT",  // 16
    "SM_E_POS",  // 17
    "SM_E_PRP",  // 18
    "SM_E_RB",  // 19
    "SM_E_RBR",  // 20
    "SM_E_RBS",  // 21
    "SM_E_RP",  // 22
    "SM_E_SYM",  // 23
    "SM_E_TO",  // 24
    "SM_E_UH",  // 25
    "SM_E_VB",  // 26
    "SM_E_VBD",  // 27
    "SM_E_VBG",  // 28
    "SM_E_VBN",  // 29
    "SM_E_VBZ",  // 30
    "SM_E_WDT",  // 31
    "SM_E_WP",  // 32
    "SM_E_WRB",  // 33
};

// Indexed by class number, so the position of a row is its identity and the trailing numbers must
// keep matching it. Each row holds the count of its tags, the tag numbers in ascending order, and
// their names joined by commas in that same order. Class and tag numbers are separate series:
// class 7 holds tag 19 (SM_E_RB), while tag 7 (SM_E_JJ) stands alone in class 2. Each of the tags
// 1 to 33 has a row of its own besides the rows that combine it with others. Unused tag slots are
// zero-filled, so readers must stop at the count.
constexpr TfeAmbiguityClass kTfeAmbiguityClasses[kTfeClassCount] = {
    {0, {0}, "PoS_Null"},  // 0
    {1, {11}, "SM_E_NN"},  // 1
    {1, {7}, "SM_E_JJ"},  // 2
    {1, {12}, "SM_E_NNP"},  // 3
    {1, {14}, "SM_E_NNS"},  // 4
    {1, {26}, "SM_E_VB"},  // 5
    {1, {27}, "SM_E_VBD"},  // 6
    {1, {19}, "SM_E_RB"},  // 7
    {1, {28}, "SM_E_VBG"},  // 8
    {1, {30}, "SM_E_VBZ"},  // 9
    {1, {13}, "SM_E_NNPS"},  // 10
    {1, {29}, "SM_E_VBN"},  // 11
    {2, {27, 29}, "SM_E_VBD,SM_E_VBN"},  // 12
    {2, {11, 26}, "SM_E_NN,SM_E_VB"},  // 13
    {2, {14, 30}, "SM_E_NNS,SM_E_VBZ"},  // 14
    {1, {8}, "SM_E_JJR"},  // 15
    {2, {11, 28}, "SM_E_NN,SM_E_VBG"},  // 16
    {2, {7, 11}, "SM_E_JJ,SM_E_NN"},  // 17
    {1, {25}, "SM_E_UH"},  // 18
    {2, {7, 12}, "SM_E_JJ,SM_E_NNP"},  // 19
    {1, {9}, "SM_E_JJS"},  // 20
    {2, {7, 29}, "SM_E_JJ,SM_E_VBN"},  // 21
    {2, {12, 14}, "SM_E_NNP,SM_E_NNS"},  // 22
    {2, {7, 28}, "SM_E_JJ,SM_E_VBG"},  // 23
    {3, {7, 27, 29}, "SM_E_JJ,SM_E_VBD,SM_E_VBN"},  // 24
    {2, {12, 13}, "SM_E_NNP,SM_E_NNPS"},  // 25
    {1, {6}, "SM_E_IN"},  // 26
    {1, {2}, "SM_E_CD"},  // 27
    {1, {5}, "SM_E_FW"},  // 28
    {1, {18}, "SM_E_PRP"},  // 29
    {2, {7, 19}, "SM_E_JJ,SM_E_RB"},  // 30
    {1, {1}, "SM_E_CC"},  // 31
    {2, {7, 26}, "SM_E_JJ,SM_E_VB"},  // 32
    {2, {12, 26}, "SM_E_NNP,SM_E_VB"},  // 33
    {1, {17}, "SM_E_POS"},  // 34
    {2, {7, 27}, "SM_E_JJ,SM_E_VBD"},  // 35
    {3, {7, 11, 26}, "SM_E_JJ,SM_E_NN,SM_E_VB"},  // 36
    {1, {20}, "SM_E_RBR"},  // 37
    {3, {7, 11, 28}, "SM_E_JJ,SM_E_NN,SM_E_VBG"},  // 38
    {2, {11, 14}, "SM_E_NN,SM_E_NNS"},  // 39
    {1, {10}, "SM_E_MD"},  // 40
    {2, {12, 28}, "SM_E_NNP,SM_E_VBG"},  // 41
    {3, {7, 12, 19}, "SM_E_JJ,SM_E_NNP,SM_E_RB"},  // 42
    {2, {8, 20}, "SM_E_JJR,SM_E_RBR"},  // 43
    {3, {7, 11, 19}, "SM_E_JJ,SM_E_NN,SM_E_RB"},  // 44
    {3, {12, 14, 30}, "SM_E_NNP,SM_E_NNS,SM_E_VBZ"},  // 45
    {1, {3}, "SM_E_DT"},  // 46
    {1, {33}, "SM_E_WRB"},  // 47
    {2, {11, 19}, "SM_E_NN,SM_E_RB"},  // 48
    {2, {12, 30}, "SM_E_NNP,SM_E_VBZ"},  // 49
    {2, {13, 30}, "SM_E_NNPS,SM_E_VBZ"},  // 50
    {3, {12, 13, 30}, "SM_E_NNP,SM_E_NNPS,SM_E_VBZ"},  // 51
    {1, {23}, "SM_E_SYM"},  // 52
    {2, {6, 19}, "SM_E_IN,SM_E_RB"},  // 53
    {2, {6, 22}, "SM_E_IN,SM_E_RP"},  // 54
    {2, {8, 12}, "SM_E_JJR,SM_E_NNP"},  // 55
    {2, {12, 19}, "SM_E_NNP,SM_E_RB"},  // 56
    {2, {12, 29}, "SM_E_NNP,SM_E_VBN"},  // 57
    {1, {22}, "SM_E_RP"},  // 58
    {1, {31}, "SM_E_WDT"},  // 59
    {1, {32}, "SM_E_WP"},  // 60
    {2, {5, 12}, "SM_E_FW,SM_E_NNP"},  // 61
    {2, {8, 11}, "SM_E_JJR,SM_E_NN"},  // 62
    {2, {9, 21}, "SM_E_JJS,SM_E_RBS"},  // 63
    {2, {26, 29}, "SM_E_VB,SM_E_VBN"},  // 64
    {3, {7, 12, 26}, "SM_E_JJ,SM_E_NNP,SM_E_VB"},  // 65
    {3, {26, 27, 29}, "SM_E_VB,SM_E_VBD,SM_E_VBN"},  // 66
    {2, {5, 11}, "SM_E_FW,SM_E_NN"},  // 67
    {2, {6, 7}, "SM_E_IN,SM_E_JJ"},  // 68
    {2, {7, 25}, "SM_E_JJ,SM_E_UH"},  // 69
    {2, {10, 11}, "SM_E_MD,SM_E_NN"},  // 70
    {2, {19, 22}, "SM_E_RB,SM_E_RP"},  // 71
    {2, {26, 27}, "SM_E_VB,SM_E_VBD"},  // 72
    {3, {6, 7, 19}, "SM_E_IN,SM_E_JJ,SM_E_RB"},  // 73
    {3, {6, 19, 22}, "SM_E_IN,SM_E_RB,SM_E_RP"},  // 74
    {3, {7, 12, 28}, "SM_E_JJ,SM_E_NNP,SM_E_VBG"},  // 75
    {3, {7, 19, 26}, "SM_E_JJ,SM_E_RB,SM_E_VB"},  // 76
    {3, {11, 27, 29}, "SM_E_NN,SM_E_VBD,SM_E_VBN"},  // 77
    {3, {12, 27, 29}, "SM_E_NNP,SM_E_VBD,SM_E_VBN"},  // 78
    {4, {7, 11, 19, 26}, "SM_E_JJ,SM_E_NN,SM_E_RB,SM_E_VB"},  // 79
    {4, {7, 12, 27, 29}, "SM_E_JJ,SM_E_NNP,SM_E_VBD,SM_E_VBN"},  // 80
    {1, {16}, "SM_E_PDT"},  // 81
    {1, {21}, "SM_E_RBS"},  // 82
    {1, {24}, "SM_E_TO"},  // 83
    {2, {1, 6}, "SM_E_CC,SM_E_IN"},  // 84
    {2, {3, 11}, "SM_E_DT,SM_E_NN"},  // 85
    {2, {7, 14}, "SM_E_JJ,SM_E_NNS"},  // 86
    {2, {11, 13}, "SM_E_NN,SM_E_NNPS"},  // 87
    {2, {11, 25}, "SM_E_NN,SM_E_UH"},  // 88
    {2, {11, 27}, "SM_E_NN,SM_E_VBD"},  // 89
    {2, {11, 30}, "SM_E_NN,SM_E_VBZ"},  // 90
    {2, {12, 27}, "SM_E_NNP,SM_E_VBD"},  // 91
    {3, {1, 6, 19}, "SM_E_CC,SM_E_IN,SM_E_RB"},  // 92
    {3, {7, 12, 29}, "SM_E_JJ,SM_E_NNP,SM_E_VBN"},  // 93
    {3, {11, 26, 27}, "SM_E_NN,SM_E_VB,SM_E_VBD"},  // 94
    {4, {6, 7, 11, 19}, "SM_E_IN,SM_E_JJ,SM_E_NN,SM_E_RB"},  // 95
    {4, {7, 11, 27, 29}, "SM_E_JJ,SM_E_NN,SM_E_VBD,SM_E_VBN"},  // 96
    {4, {11, 26, 27, 29}, "SM_E_NN,SM_E_VB,SM_E_VBD,SM_E_VBN"},  // 97
    {5, {7, 11, 26, 27, 29}, "SM_E_JJ,SM_E_NN,SM_E_VB,SM_E_VBD,SM_E_VBN"},  // 98
    {1, {4}, "SM_E_EX"},  // 99
    {1, {15}, "SM_E_OF"},  // 100
    {2, {1, 16}, "SM_E_CC,SM_E_PDT"},  // 101
    {2, {1, 26}, "SM_E_CC,SM_E_VB"},  // 102
    {2, {2, 12}, "SM_E_CD,SM_E_NNP"},  // 103
    {2, {4, 19}, "SM_E_EX,SM_E_RB"},  // 104
    {2, {5, 14}, "SM_E_FW,SM_E_NNS"},  // 105
    {2, {5, 19}, "SM_E_FW,SM_E_RB"},  // 106
    {2, {7, 8}, "SM_E_JJ,SM_E_JJR"},  // 107
    {2, {9, 11}, "SM_E_JJS,SM_E_NN"},  // 108
    {2, {9, 12}, "SM_E_JJS,SM_E_NNP"},  // 109
    {2, {10, 12}, "SM_E_MD,SM_E_NNP"},  // 110
    {2, {11, 29}, "SM_E_NN,SM_E_VBN"},  // 111
    {2, {12, 18}, "SM_E_NNP,SM_E_PRP"},  // 112
    {2, {12, 23}, "SM_E_NNP,SM_E_SYM"},  // 113
    {2, {12, 25}, "SM_E_NNP,SM_E_UH"},  // 114
    {2, {19, 20}, "SM_E_RB,SM_E_RBR"},  // 115
    {2, {19, 25}, "SM_E_RB,SM_E_UH"},  // 116
    {2, {26, 28}, "SM_E_VB,SM_E_VBG"},  // 117
    {2, {31, 32}, "SM_E_WDT,SM_E_WP"},  // 118
    {3, {1, 3, 19}, "SM_E_CC,SM_E_DT,SM_E_RB"},  // 119
    {3, {1, 6, 22}, "SM_E_CC,SM_E_IN,SM_E_RP"},  // 120
    {3, {1, 11, 33}, "SM_E_CC,SM_E_NN,SM_E_WRB"},  // 121
    {3, {2, 11, 26}, "SM_E_CD,SM_E_NN,SM_E_VB"},  // 122
    {3, {3, 5, 12}, "SM_E_DT,SM_E_FW,SM_E_NNP"},  // 123
    {3, {6, 7, 11}, "SM_E_IN,SM_E_JJ,SM_E_NN"},  // 124
    {3, {6, 11, 22}, "SM_E_IN,SM_E_NN,SM_E_RP"},  // 125
    {3, {6, 12, 19}, "SM_E_IN,SM_E_NNP,SM_E_RB"},  // 126
    {3, {7, 11, 27}, "SM_E_JJ,SM_E_NN,SM_E_VBD"},  // 127
    {3, {7, 11, 29}, "SM_E_JJ,SM_E_NN,SM_E_VBN"},  // 128
    {3, {7, 26, 27}, "SM_E_JJ,SM_E_VB,SM_E_VBD"},  // 129
    {3, {7, 26, 29}, "SM_E_JJ,SM_E_VB,SM_E_VBN"},  // 130
    {3, {8, 19, 20}, "SM_E_JJR,SM_E_RB,SM_E_RBR"},  // 131
    {3, {8, 20, 26}, "SM_E_JJR,SM_E_RBR,SM_E_VB"},  // 132
    {3, {9, 19, 21}, "SM_E_JJS,SM_E_RB,SM_E_RBS"},  // 133
    {3, {10, 11, 26}, "SM_E_MD,SM_E_NN,SM_E_VB"},  // 134
    {3, {11, 14, 30}, "SM_E_NN,SM_E_NNS,SM_E_VBZ"},  // 135
    {3, {12, 26, 30}, "SM_E_NNP,SM_E_VB,SM_E_VBZ"},  // 136
    {3, {13, 14, 30}, "SM_E_NNPS,SM_E_NNS,SM_E_VBZ"},  // 137
    {3, {14, 19, 30}, "SM_E_NNS,SM_E_RB,SM_E_VBZ"},  // 138
    {4, {6, 11, 19, 22}, "SM_E_IN,SM_E_NN,SM_E_RB,SM_E_RP"},  // 139
    {4, {7, 11, 25, 26}, "SM_E_JJ,SM_E_NN,SM_E_UH,SM_E_VB"},  // 140
    {4, {7, 11, 26, 27}, "SM_E_JJ,SM_E_NN,SM_E_VB,SM_E_VBD"},  // 141
    {4, {7, 11, 26, 29}, "SM_E_JJ,SM_E_NN,SM_E_VB,SM_E_VBN"},  // 142
};

}  // namespace

// Tells whether a class allows a tag. An unknown class, the null tag and a tag that the row does
// not list all give false, so a caller cannot tell these cases apart from the result. Class 24
// holds 7, 27 and 29: asking for 27 succeeds at the second entry, and asking for 26 runs through
// all three and fails.
bool TfeClassHasTag(uint32_t cls, uint32_t tag) {
  const TfeAmbiguityClass* row = TfeClassRow(cls);
  // The row must be tested before its count is read, because the lookup gives null for a class
  // number outside the table.
  if (row == nullptr || tag == kTfeTagNone) {
    return false;
  }
  // The count bounds the search, not the size of the array, so the zero filling of short rows is
  // never compared. Class 0 has a count of 0 and therefore contains no tag.
  for (uint32_t i = 0; i < row->count; ++i) {
    if (row->tags[i] == tag) {
      return true;
    }
  }
  return false;
}

// Gives a pointer into the constant table, which the caller must not free, or null when the number
// is out of range. Class 0 is in range and yields a real row with no tags, so a null check alone
// does not rule out the empty class.
const TfeAmbiguityClass* TfeClassRow(uint32_t cls) {
  return cls < kTfeClassCount ? &kTfeAmbiguityClasses[cls] : nullptr;
}

// An out-of-range class gets the same text as class 0, "PoS_Null", so the result can be printed
// without a null check but does not show whether the number was valid. The row lookup makes that
// distinction. For a class of several tags the text is the joined list, such as "SM_E_NN,SM_E_VB"
// for 13.
const char* TfeClassName(uint32_t cls) { return cls < kTfeClassCount ? kTfeAmbiguityClasses[cls].name : kTfeTagNames[0]; }

// The bound is inclusive, unlike the one for classes, because the name array has the extra null
// slot at 0: the highest tag number is itself a valid index. Larger numbers fall back to the null
// name.
const char* TfeTagName(uint32_t tag) { return tag <= kTfeTagCount ? kTfeTagNames[tag] : kTfeTagNames[0]; }

}  // namespace Corvane::TextFrontEnd
