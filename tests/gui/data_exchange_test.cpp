/*
 * Checks the dialog input helpers: how ParseDialogInt reads text into an optional int, the wording
 * of the range and length messages, and how ExchangeInt and ExchangeText refuse a bad field. A
 * MessageCapture collects every text shown while it exists. Each test therefore ends by comparing
 * the whole sequence of messages its exchanges produced.
 */
#include "ui/data_exchange_widget.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <climits>
#include <optional>

#include "gui_test_util.h"
#include "message_capture.h"
#include "qt_app.h"

namespace quenmar {
namespace {

// One table row: the text typed and what ParseDialogInt is expected to return, where nullopt means
// the text is refused.
struct ParseCase {
    const char* text;
    std::optional<int> value;
};

class ParseDialogIntTest : public ::testing::TestWithParam<ParseCase> {};

// Each row runs as its own test instance, and instance names carry only an index, so the streamed
// text names the input that failed.
TEST_P(ParseDialogIntTest, ReadsLikeTheDialogs) {
    EXPECT_EQ(ParseDialogInt(QString::fromUtf8(GetParam().text)), GetParam().value)
        << "text \"" << GetParam().text << "\"";
}

// Surrounding blanks, one leading sign and leading zeros are accepted, and the digits are read as
// decimal. Trailing letters, inner blanks, a lone sign, a signed zero and a hex prefix are
// refused. Numbers outside the int range are not refused but clamped: twenty nines give INT_MAX,
// and the same with a minus sign gives INT_MIN.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDialogIntTest,
    ::testing::Values(ParseCase{"9201", 9201}, ParseCase{" \t42 ", 42}, ParseCase{"-100", -100},
                      ParseCase{"+7", 7}, ParseCase{"0", 0}, ParseCase{"007", 7},
                      ParseCase{"", std::nullopt}, ParseCase{"  ", std::nullopt},
                      ParseCase{"-", std::nullopt}, ParseCase{"12a", std::nullopt},
                      ParseCase{"1 2", std::nullopt}, ParseCase{"abc", std::nullopt},
                      ParseCase{"-0", std::nullopt}, ParseCase{"+0", std::nullopt},
                      ParseCase{"0x10", std::nullopt}, ParseCase{"99999999999999999999", INT_MAX},
                      ParseCase{"-99999999999999999999", INT_MIN}));

// The bounds are put into fixed wording as given, including a negative lower bound.
TEST(DataExchangeTest, MessagesNameTheLimits) {
    EXPECT_EQ(test::S(IntRangeMessage(10, 65524)), "Please enter an integer between 10 and 65524.");
    EXPECT_EQ(test::S(IntRangeMessage(-100, 100)), "Please enter an integer between -100 and 100.");
    EXPECT_EQ(test::S(TextLengthMessage(8)), "Please enter no more than 8 characters.");
}

// The Qt application must exist before any widget is made, and the capture is created before the
// exchanges so it records every message they show.
TEST(DataExchangeTest, RefusedFieldKeepsValueAndIsSelected) {
    test::EnsureQtApp();
    test::MessageCapture messages;
    QLineEdit edit;
    int value = 77;

    edit.setText(QStringLiteral("65525"));
    // 65525 is one past the upper bound, so the exchange fails, the target keeps 77 and the whole
    // text is selected for retyping.
    EXPECT_FALSE(ExchangeInt(nullptr, &edit, 10, 65524, &value));
    EXPECT_EQ(value, 77);
    EXPECT_EQ(edit.selectedText(), edit.text());

    edit.setText(QStringLiteral("x"));
    // Text that does not parse gets the shorter message without a range, as the final comparison
    // of captured texts shows.
    EXPECT_FALSE(ExchangeInt(nullptr, &edit, 10, 65524, &value));

    edit.setText(QStringLiteral("65524"));
    // The upper bound itself is inside the range, so this exchange is accepted and stored.
    EXPECT_TRUE(ExchangeInt(nullptr, &edit, 10, 65524, &value));
    EXPECT_EQ(value, 65524);
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{"Please enter an integer between 10 and 65524.",
                                        "Please enter an integer."}));
}

// The limit given to ExchangeText is checked against the byte length of the UTF-8 text, not the
// number of characters.
TEST(DataExchangeTest, TextLimitCountsTheBytesTheDvrGets) {
    test::EnsureQtApp();
    test::MessageCapture messages;
    QLineEdit edit;
    std::string value = "old";

    edit.setText(QStringLiteral("12345678"));
    EXPECT_TRUE(ExchangeText(nullptr, &edit, 8, &value));
    EXPECT_EQ(value, "12345678");
    // Five characters, ten bytes.
    edit.setText(QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
    // Ten bytes exceed the limit of 8 even though there are only five characters, so the value
    // keeps the text accepted before.
    EXPECT_FALSE(ExchangeText(nullptr, &edit, 8, &value));
    EXPECT_EQ(value, "12345678");
    EXPECT_EQ(messages.texts(),
              std::vector<std::string>{"Please enter no more than 8 characters."});
}

}  // namespace
}  // namespace quenmar
