/*
 * Checks how a property bag treats keys, defaults and conversions. Keys match in any case, and a
 * write whose value equals the given default leaves no entry, so reading a missing key gives
 * whatever default the reader passes. The last test covers the functions that turn a variant into
 * a Boolean or text.
 */
#include "controls/PropertyBag.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace zumbo::controls {
namespace {

TEST(PropertyBag, KeysAreStoredInLowerCaseAndFoundInAnyCase)
{
    // The third pair falls on the same key as the second and replaces its value, so two keys
    // remain.
    PropertyBag bag{{"_ExtentX", 1085}, {"Caption", "A"}, {"CAPTION", "B"}};
    EXPECT_EQ(bag.keys(), QStringList({"_extentx", "caption"}));
    EXPECT_EQ(bag.readProperty("caption", "x").toString(), "B");
    EXPECT_EQ(bag.readProperty("cApTiOn").toString(), "B");
    EXPECT_EQ(bag.readProperty("_EXTENTX").toInt(), 1085);
    EXPECT_TRUE(bag.contains("_extentX"));
    EXPECT_EQ(bag.readProperty("Highlighted", 0).toInt(), 0);
    EXPECT_FALSE(bag.contains("Highlighted"));
}

TEST(PropertyBag, AValueEqualToItsDefaultIsLeftOut)
{
    // Numbers compare by value across types, with true counting as -1, so 1 against true is
    // stored. Text equals only identical text: "0" against the number 0 is stored.
    const struct
    {
        QVariant value;
        QVariant defaultValue;
        bool stored;
    } cases[] = {
        {false, 0, false},
        {0, false, false},
        {true, 0, true},
        {true, -1, false}, // a saved true is -1
        {1, true, true},
        {QString("Office Button!"), QString("Office Button!"), false},
        {QString(""), QString("Office Button!"), true},
        {QString("office button!"), QString("Office Button!"), true},
        {1085, 1085.0, false},
        {QString("0"), 0, true},
    };
    for (const auto &c : cases) {
        PropertyBag bag;
        bag.writeProperty("Key", c.value, c.defaultValue);
        EXPECT_EQ(bag.contains("key"), c.stored) << c.value.toString().toStdString() << " vs "
                                                 << c.defaultValue.toString().toStdString();
    }
}

TEST(PropertyBag, WritingTheDefaultRemovesAnEarlierValue)
{
    PropertyBag bag;
    bag.writeProperty("Highlighted", true, 0);
    ASSERT_TRUE(bag.contains("highlighted"));
    // false equals the default 0, so this write erases the entry made under the other spelling.
    bag.writeProperty("HIGHLIGHTED", false, 0);
    EXPECT_TRUE(bag.isEmpty());
}

TEST(PropertyBag, BooleanAndTextReadings)
{
    EXPECT_TRUE(toBoolean(true));
    EXPECT_TRUE(toBoolean(-1));
    EXPECT_TRUE(toBoolean(1));
    // Truncating 0.5 to an integer first would wrongly give false.
    EXPECT_TRUE(toBoolean(0.5));
    EXPECT_TRUE(toBoolean(QString("True")));
    EXPECT_TRUE(toBoolean(QString("-1")));
    EXPECT_FALSE(toBoolean(false));
    EXPECT_FALSE(toBoolean(0));
    EXPECT_FALSE(toBoolean(QString("false")));
    EXPECT_FALSE(toBoolean(QString("0")));
    EXPECT_FALSE(toBoolean(QVariant()));
    EXPECT_THROW(toBoolean(QString("maybe")), std::invalid_argument);
    EXPECT_THROW(toBoolean(QString("")), std::invalid_argument);

    EXPECT_EQ(toText(QString("Okie!")), "Okie!");
    EXPECT_EQ(toText(7), "7");
    EXPECT_EQ(toText(true), "True");
    EXPECT_EQ(toText(QVariant()), "");
    EXPECT_THROW(toText(QVariantMap{{"a", 1}}), std::invalid_argument);
}

} // namespace
} // namespace zumbo::controls
