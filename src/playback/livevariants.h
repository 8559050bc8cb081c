#pragma once
// The quality variants of the channel on a live player's screen: all of them best first,
// those the automation may switch to, and whether the automation is off for the channel.
// The page gives it the channel list it looks variants up in; the result is kept for one
// (list, channel, measurement version) and computed again when any of them changes, so a
// new measurement reorders the variants at the next call.

#include "sources/providers/catalogue.h"

#include <QList>

class StreamQualityStore;
class VariantChoiceStore;

class LiveVariants
{
public:
    LiveVariants(const StreamQualityStore &quality, const VariantChoiceStore &choices);

    void setLookupList(const QList<Channel> &channels) { m_lookup = channels; }
    const QList<Channel> &lookupList() const { return m_lookup; }

    // The variants of `onScreen`, best first, from the one-entry cache when it still holds.
    QList<Channel> variants(const Channel &onScreen);
    // The computation behind it: the lookup list's channels of the same group key, grouped;
    // empty when the list holds none.
    QList<Channel> groupVariantsOf(const Channel &channel) const;
    // The variants, in their order, without those switched off for the group.
    QList<Channel> allowedVariants(const Channel &onScreen);
    // No variant allowed, or the channel on screen itself switched off.
    bool isAutomationOff(const Channel &onScreen);

private:
    const StreamQualityStore &m_quality;
    const VariantChoiceStore &m_choices;
    QList<Channel> m_lookup;

    struct Entry
    {
        QList<Channel> lookup;
        int channelId = 0;
        QString channelUrl;
        int version = -1;
        QList<Channel> result;
    };
    std::optional<Entry> m_cache;
};
