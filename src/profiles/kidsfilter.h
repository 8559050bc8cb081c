#pragma once
// The one filter every catalogue screen asks for a kids profile: which categories of a
// section it may see and which age ratings. Adult categories are never shown to it, and a
// kids profile with no ticked category sees none.

#include "profiles/profile.h"
#include "sources/providers/catalogue.h"

#include <optional>

// True when the name matches the adult-content pattern (18+, xxx, adult, erotik, …).
bool isAdultName(const QString &name);
// True when the provider marks the category adult or its name looks adult.
bool isAdultCategory(const Category &category);

namespace kids {

// True when the profile may see the category of that section ("live", "vod", "series").
// Every category for a profile that is not a kids profile.
bool isCategoryAllowed(const Profile &profile, const QString &section, const Category &category);
// The categories of the list the profile may see, in their order.
QList<Category> allowedCategories(const Profile &profile, const QString &section, const QList<Category> &all);
// Movies and series: a kids profile sees only titles whose rating is known and at most its limit.
bool isRatingAllowed(const Profile &profile, std::optional<int> ageRating);

} // namespace kids
