#pragma once

// A control's design-time values: named values restored when a form creates
// the control and saved when a designer stores it. Keys are looked up without
// regard to case and stored in lower case.
//
//   PropertyBag bag{{"_extentx", 1085}, {"_extenty", 556}, {"Caption", ""},
//                   {"Highlighted", true}};
//   bag.readProperty("caption", "Office Button!");   // -> ""
//   bag.writeProperty("Highlighted", false, 0);      // equal to its default: left out

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace zumbo::controls {

class PropertyBag
{
public:
    PropertyBag() = default;
    // Stores every pair as given (a later duplicate key wins).
    PropertyBag(std::initializer_list<std::pair<QString, QVariant>> values);

    // The stored value, or defaultValue when the bag holds no such key.
    QVariant readProperty(const QString &name, const QVariant &defaultValue = {}) const;
    // Stores value, unless it equals defaultValue: then the key is left out
    // (and removed if an earlier write put it there).
    void writeProperty(const QString &name, const QVariant &value,
                       const QVariant &defaultValue = {});

    bool contains(const QString &name) const;
    // The stored value; an invalid QVariant when absent.
    QVariant value(const QString &name) const;
    // Stores unconditionally (the extents, which are always present).
    void setValue(const QString &name, const QVariant &value);
    void remove(const QString &name);

    // Stored keys, lower case, sorted.
    QStringList keys() const;
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }

    // Equal as saved values: numbers and Booleans compare by value with
    // true = -1 and false = 0, strings exactly, anything else by QVariant
    // when of the same type; a number never equals a string.
    static bool sameValue(const QVariant &a, const QVariant &b);

    friend bool operator==(const PropertyBag &a, const PropertyBag &b);

private:
    QMap<QString, QVariant> m_values;
};

// Conversions as a saved value is read back. Both throw std::invalid_argument
// when the value has no such reading (a list for a caption, "maybe" for a
// Boolean).
//
// Boolean: any non-zero number is true; strings "True"/"False" (any case) or a
// number; an empty value is false.
bool toBoolean(const QVariant &value);
// String: numbers in their usual form, Booleans as "True"/"False", an empty
// value as "".
QString toText(const QVariant &value);

} // namespace zumbo::controls
