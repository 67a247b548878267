// The rules of single fields: Delimited splitting, the checks by field type, number
// cleaning, and every getter's check and conversion.
#include <vector>

#include "host/amounts.h"
#include "interchange/import_test_fixture.h"
#include "values/field_types.h"

namespace interchange {
namespace {

std::vector<std::string> SplitAll(std::string_view record, int fields) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::string text;
  for (int i = 0; i < fields; ++i) {
    TakeDelimitedField(record, pos, text);
    out.push_back(text);
  }
  return out;
}

TEST(DelimitedField, QuotingAndMissingFields) {
  using V = std::vector<std::string>;
  struct Case {
    const char* record;
    V fields;
  } cases[] = {
      {R"(a,"b,c",'d')", {"a", "b,c", "d"}},
      {R"( a , "  b " ,  c  )", {"a", R"("  b ")", "c"}},  // a quote after a blank is a character
      {R"("say ""hi""",x)", {R"(say "hi")", "x"}},   // a quote written twice is one quote
      {R"("""",x)", {R"(")", "x"}},
      {R"("",x)", {"", "x"}},
      {R"("ab"cd,e)", {"ab", "e"}},                   // a lone quote ends the text; the rest is skipped
      {R"('it''s',e)", {"it", "e"}},                   // only double quotes are doubled
      {R"('a,b' junk,c)", {"a,b", "c"}},
      {R"("unterminated, to the end)", {"unterminated, to the end", ""}},
      {"a,b", {"a", "b", "", ""}},                     // fewer fields than asked: empty texts
      {"a,,b,", {"a", "", "b", ""}},
      {"", {"", ""}},
      {R"(O'Brien,x)", {"O'Brien", "x"}},            // a quote inside an unquoted field is a character
  };
  for (const Case& c : cases) EXPECT_EQ(SplitAll(c.record, static_cast<int>(c.fields.size())), c.fields) << c.record;
}

TEST(DelimitedField, LongFieldsKeep255CharactersAndSkipTheRest) {
  std::string longText(300, 'x');
  for (std::string record : {longText + ",next", "\"" + longText + "\",next"}) {
    auto fields = SplitAll(record, 2);
    EXPECT_EQ(fields[0], std::string(255, 'x'));
    EXPECT_EQ(fields[1], "next");
  }
}

TEST(FieldCheck, ByFieldType) {
  struct Case {
    const char* text;
    std::uint8_t type;
    bool delimited;
    bool passes;
  } cases[] = {
      {"", values::kShort, false, true},
      {"  ", values::kDate, false, true},
      {"$1,234.50-", values::kDollar, false, true},
      {"1.5E2", values::kShort, false, true},
      {"15%", values::kLong, false, true},
      {"+-.eE", values::kLong, false, true},  // the check looks at characters only
      {"12 34", values::kLong, false, false},
      {"12a", values::kDollar, false, false},
      {"0x10", values::kShort, false, false},
      {"T", values::kLogical, false, true},
      {"yes", values::kLogical, false, true},
      {"0", values::kLogical, false, true},
      {"?", values::kLogical, true, true},
      {"?", values::kLogical, false, false},
      {"X", values::kLogical, true, false},
      {"1000-01-000", values::kGLAccount, false, true},
      {"1000-01-0001", values::kGLAccount, false, false},  // ten digits, the account has nine
      {"acct 12", values::kGLAccount, false, true},
      {"anything at all", values::kText, false, true},
      {"12/31/87", values::kDate, false, true},
      {"02/29/00", values::kDate, false, true},
      {"02/29/01", values::kDate, false, false},
      {"13/01/87", values::kDate, false, false},
      {"00/10/87", values::kDate, false, false},
      {"1/01/87", values::kDate, false, false},   // one character short
      {"12/31/8a", values::kDate, false, false},
      {"12-31-87", values::kDate, false, true},   // characters outside M, D and Y are not compared
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImportTextPasses(c.text, c.type, c.delimited, "MM/DD/YY", 9), c.passes)
        << '"' << c.text << "\" type " << int(c.type);
}

TEST(NumberCleaning, RemovesSignsOfMoneyAndAppliesExponents) {
  struct Case {
    const char* text;
    const char* cleaned;
  } cases[] = {
      {"$1,234.50", "1234.50"},
      {" 15 % ", "15"},
      {"1.5E2", "150"},
      {"1.5e2", "150"},
      {"1.25E1", "12.5"},
      {"1.5E+3", "1500"},
      {"-2.5E2", "-250"},
      {"12.5E-1", "1.25"},
      {"1.5E-3", ".0015"},
      {"15E2", "1500"},     // no point: the point stands after the digits
      {"15E-3", ".015"},
      {"1.5E0", "1.5"},
      {"1E2E1", "1E20"},    // the last E counts; what precedes it is not a number
      {"1.5E", "1.5E"},     // no exponent value: left to fail its conversion
      {"1.5E2.5", "1.5E2.5"},
      {"1E9999", "1E9999"},  // an exponent beyond any field is not applied
  };
  for (const Case& c : cases) EXPECT_EQ(CleanImportNumber(c.text), c.cleaned) << c.text;
}

// Each getter on a one-field record of a Delimited (or Fixed-Field) file.
class Getters : public testing::ImportFixture {
 protected:
  void OpenOne(std::string_view fieldText, std::int16_t format = kImportDelimited, std::string_view picture = "") {
    std::string record(fieldText);
    std::string layout = "F," + std::to_string(std::max<std::size_t>(record.size(), 1));
    if (!picture.empty()) layout += "," + std::string(picture);
    host::Status status;
    CloseImport(status);
    Open(record + "\r\n", layout + "\r\n", format);
    ReadImportRecord(status);
    ASSERT_EQ(status, 0);
  }
};

TEST_F(Getters, Shorts) {
  struct Case {
    const char* text;
    std::int16_t value;
    host::Status status;
  } cases[] = {
      {"12.9", 12, 0}, {"1.5E2", 150, 0}, {"-12.9", -12, 0}, {"\"$1,234\"", 1234, 0}, {"", 0, 0},
      {".5", 0, 0},    {"32767", 32767, 0}, {"-32768", -32768, 0},
      {"32768", 0, 101},  // does not fit
      {"12a", 0, 101},    // fails the check
      {"1-2", 0, 101},    // passes the check, is no number
      {"1.5E", 0, 101},
      {"1.2.3", 0, 101},
      {"-", 0, 101},
  };
  for (const Case& c : cases) {
    OpenOne(c.text);
    std::int16_t value = 77;
    host::Status status = -1;
    GetImportShort(value, status);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
}

TEST_F(Getters, Longs) {
  struct Case {
    const char* text;
    std::int32_t value;
    host::Status status;
  } cases[] = {
      {"2147483647", 2147483647, 0}, {"-2147483648", INT32_MIN, 0}, {"1.23456E4", 12345, 0},
      {"99.99", 99, 0},              {"2147483648", 0, 101},        {"E", 0, 101},
  };
  for (const Case& c : cases) {
    OpenOne(c.text);
    std::int32_t value = 77;
    host::Status status = -1;
    GetImportLong(value, status);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
}

TEST_F(Getters, Amounts) {
  struct Case {
    const char* text;
    std::int16_t decimals;
    std::int64_t value;  // at scale `decimals`
    host::Status status;
  } cases[] = {
      {"1234", 2, 1234, 0},          // the last two digits are the fraction
      {"-5", 2, -5, 0},              // 0.05 negative
      {"5-", 2, -5, 0},              // a trailing minus is the sign too
      {"1234.00", 2, 123400, 0},     // a point: no implied decimals
      {"\"$1,234.5\"", 2, 123450, 0},
      {"12.345", 2, 1235, 0},        // rounded half away from zero to the places asked
      {"-12.345", 2, -1235, 0},
      {"1.5E2", 2, 15000, 0},        // an exponent states the magnitude: no implied decimals
      {"125E-2", 2, 125, 0},
      {"7", 0, 7, 0},
      {"", 2, 0, 0},
      {"12x", 2, 0, 101},
      {"1.2.3", 2, 0, 101},
      {"99999999999999999999999", 2, 0, 101},
  };
  for (const Case& c : cases) {
    OpenOne(c.text);
    host::Amount value{3, 99};
    host::Status status = -1;
    GetImportAmount(value, c.decimals, status);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(+value.value, c.value);
    EXPECT_EQ(+value.scale, c.status == 0 && !std::string_view(c.text).empty() ? c.decimals : 0);
  }
}

TEST_F(Getters, Logicals) {
  struct Case {
    const char* text;
    std::int16_t format;
    bool value;
    host::Status status;
  } cases[] = {
      {"T", kImportDelimited, true, 0},   {"True", kImportFixedField, true, 0},
      {"y", kImportDelimited, true, 0},   {"1", kImportDelimited, true, 0},
      {"F", kImportDelimited, false, 0},  {"no", kImportDelimited, false, 0},
      {"0", kImportDelimited, false, 0},  {"", kImportDelimited, false, 0},
      {"?", kImportDelimited, true, 0},   {"?", kImportFixedField, false, 101},
      {"X", kImportDelimited, false, 101},
  };
  for (const Case& c : cases) {
    OpenOne(c.text, c.format);
    bool value = !c.value;
    host::Status status = -1;
    GetImportLogical(value, status);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
}

TEST_F(Getters, Accounts) {
  struct Case {
    const char* text;
    host::Account value;
    host::Status status;
  } cases[] = {
      {"1000-01-000", {{1000, 1, 0}}, 0},
      {"\"1000-01-000\"", {{1000, 1, 0}}, 0},
      {"100001000", {{1000, 1, 0}}, 0},
      {"42", {{0, 0, 42}}, 0},  // padded on the left with zeros
      {"", {{0, 0, 0}}, 0},
      {"1234-56-7890", {{0, 0, 0}}, 101},
  };
  for (const Case& c : cases) {
    OpenOne(c.text);
    host::Account value{{9, 9, 9}};
    host::Status status = -1;
    GetImportAccount(value, status);
    EXPECT_TRUE(value == c.value) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
}

TEST_F(Getters, DatesByPicture) {
  struct Case {
    const char* text;
    const char* picture;
    std::int32_t value;
    host::Status status;
  } cases[] = {
      {"12/31/87", "", host::DayNumberOf(1987, 12, 31), 0},
      {"02/29/00", "", host::DayNumberOf(2000, 2, 29), 0},   // 00 is 2000 by the two-digit rule
      {"07/20/69", "", host::DayNumberOf(1969, 7, 20), 0},
      {"12/31/68", "", host::DayNumberOf(2068, 12, 31), 0},
      {"31.12.1987", "DD.MM.YYYY", host::DayNumberOf(1987, 12, 31), 0},
      {"20261222", "yyyymmdd", host::DayNumberOf(2026, 12, 22), 0},
      {"02/29/1900", "MM/DD/YYYY", 60, 0},                      // the day spreadsheets count
      {"", "", 0, 0},
      {"13/01/87", "", 0, 101},
      {"1/1/87", "", 0, 101},
      {"12311987", "MMDDYY", 0, 101},  // longer than the picture
  };
  for (const Case& c : cases) {
    OpenOne(c.text, kImportDelimited, c.picture);
    std::int32_t value = 77;
    host::Status status = -1;
    GetImportDate(value, status);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
}

TEST_F(Getters, TextIsCutToTheSmallestLimitAndNeverFails) {
  const std::string field(300, 'a');
  struct Case {
    int declared, maxLength;
    std::size_t expected;
  } cases[] = {{255, 255, 255}, {40, 255, 40}, {255, 12, 12}, {0, 10, 0}, {-1, 10, 0}};
  for (const Case& c : cases) {
    OpenOne(field);
    host::LString<255> text{};
    host::Status status = -1;
    GetImportText(static_cast<std::int16_t>(c.declared), text, static_cast<std::int16_t>(c.maxLength), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.view(), field.substr(0, c.expected));
  }
  OpenOne(field);
  host::LString<8> small{};
  host::Status status = -1;
  GetImportText(255, small, 255, status);  // and never beyond the text's own capacity
  EXPECT_EQ(small.view(), "aaaaaaaa");
}

}  // namespace
}  // namespace interchange
