#include "profiles/kidsfilter.h"

#include <QRegularExpression>

bool isAdultName(const QString &name)
{
    // Each word must begin a word of the name, so that "Sussex" or "BBC Essex" stay free,
    // while its forms ("Porno", "Adults", "Erwachsene") still count.
    static const QRegularExpression re(
        QStringLiteral("(18\\s*\\+|\\b18er\\b|\\bfsk\\s*18|\\b(?:xxx|adult|erotik|erotic|porn|sex|uncut|erwachsen))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re.match(name).hasMatch();
}

bool isAdultCategory(const Category &category)
{
    return category.adult || isAdultName(category.name);
}

namespace kids {

bool isCategoryAllowed(const Profile &profile, const QString &section, const Category &category)
{
    if (!profile.isKids)
        return true;
    if (isAdultCategory(category))
        return false;
    // No ticked category means nothing is allowed, not everything.
    return profile.allowed.value(section).contains(category.id);
}

QList<Category> allowedCategories(const Profile &profile, const QString &section, const QList<Category> &all)
{
    QList<Category> out;
    for (const Category &c : all)
        if (isCategoryAllowed(profile, section, c))
            out.append(c);
    return out;
}

bool isRatingAllowed(const Profile &profile, std::optional<int> ageRating)
{
    if (!profile.isKids)
        return true;
    return ageRating.has_value() && *ageRating <= profile.maxAgeRating;
}

} // namespace kids
