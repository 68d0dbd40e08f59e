/*
 * Stores named values in a sorted map and interprets them when they are read back. Names are
 * folded to lower case by keyOf both on storing and on lookup, so the map holds one entry per name
 * whatever its case. Saving goes through writeProperty, where sameValue decides whether a value
 * may be left out; loading fetches the raw QVariant, which toBoolean or toText then interprets.
 */
#include "controls/PropertyBag.h"

#include <stdexcept>

namespace zumbo::controls {

namespace {

QString keyOf(const QString &name)
{
    return name.toLower();
}

bool isNumeric(const QVariant &v)
{
    // Judged by the stored type, not the content: the string "5" is not numeric, which keeps
    // sameValue from matching it to the number 5.
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Booleans count as -1 and 0, as saved Booleans do.
double numericValue(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? -1.0 : 0.0;
    }
    return v.toDouble();
}

} // namespace

PropertyBag::PropertyBag(std::initializer_list<std::pair<QString, QVariant>> values)
{
    for (const auto &[name, value] : values) {
        setValue(name, value);
    }
}

QVariant PropertyBag::readProperty(const QString &name, const QVariant &defaultValue) const
{
    // A key stored with an invalid QVariant counts as present, so the default does not replace it.
    const auto it = m_values.constFind(keyOf(name));
    return it == m_values.constEnd() ? defaultValue : *it;
}

void PropertyBag::writeProperty(const QString &name, const QVariant &value,
                                const QVariant &defaultValue)
{
    if (sameValue(value, defaultValue)) {
        remove(name);
    } else {
        setValue(name, value);
    }
}

bool PropertyBag::contains(const QString &name) const
{
    return m_values.contains(keyOf(name));
}

QVariant PropertyBag::value(const QString &name) const
{
    return m_values.value(keyOf(name));
}

void PropertyBag::setValue(const QString &name, const QVariant &value)
{
    m_values.insert(keyOf(name), value);
}

void PropertyBag::remove(const QString &name)
{
    m_values.remove(keyOf(name));
}

QStringList PropertyBag::keys() const
{
    return m_values.keys();
}

bool PropertyBag::sameValue(const QVariant &a, const QVariant &b)
{
    // Across types, false matches 0 and 0.0, and true matches -1 but not 1.
    if (isNumeric(a) && isNumeric(b)) {
        return numericValue(a) == numericValue(b);
    }
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        return a.toString() == b.toString();
    }
    // A number is never equal to a string, however it reads.
    return a.typeId() == b.typeId() && a == b;
}

bool operator==(const PropertyBag &a, const PropertyBag &b)
{
    // QMap lists its keys sorted, so equal lists mean the same set of names and the lookups below
    // cannot miss.
    if (a.m_values.keys() != b.m_values.keys()) {
        return false;
    }
    for (auto it = a.m_values.constBegin(); it != a.m_values.constEnd(); ++it) {
        if (!PropertyBag::sameValue(it.value(), b.m_values.value(it.key()))) {
            return false;
        }
    }
    return true;
}

bool toBoolean(const QVariant &value)
{
    if (!value.isValid()) {
        return false;
    }
    if (isNumeric(value)) {
        return numericValue(value) != 0.0;
    }
    // Words are tried before numbers; "-1" gives true and "0.0" false, and text that is neither
    // falls through to the throw.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            return false;
        }
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok) {
            return number != 0.0;
        }
    }
    throw std::invalid_argument("value has no Boolean reading: " + value.toString().toStdString());
}

QString toText(const QVariant &value)
{
    if (!value.isValid()) {
        return QString();
    }
    // Handled before the general conversion because QVariant itself would write a Boolean in lower
    // case.
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (value.canConvert<QString>()) {
        return value.toString();
    }
    throw std::invalid_argument(std::string("value has no text reading, type ") + value.typeName());
}

} // namespace zumbo::controls
