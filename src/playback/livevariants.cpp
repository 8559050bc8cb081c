/*
 * Works out which channels of the lookup list are quality variants of the channel on screen, which
 * of them the automation may use, and whether automation is off for it. variants() keeps one
 * result of groupVariantsOf(), keyed by the list's storage, the channel and the quality store's
 * version. allowedVariants() and isAutomationOff() build on that result and filter it through the
 * choice store under the channel's group key.
 */
#include "playback/livevariants.h"

#include "playback/variantstores.h"
#include "sources/providers/qualityvariants.h"

LiveVariants::LiveVariants(const StreamQualityStore &quality, const VariantChoiceStore &choices)
    : m_quality(quality), m_choices(choices)
{
}

QList<Channel> LiveVariants::groupVariantsOf(const Channel &channel) const
{
    const QString key = QualityVariants::keyOf(channel);
    QList<Channel> same;
    // Every channel of the lookup list is keyed and compared, so the cost grows with the list;
    // only the matches go to buildGroup, which also gets the quality store.
    for (const Channel &c : m_lookup) {
        if (QualityVariants::keyOf(c) == key)
            same.append(c);
    }
    return QualityVariants::buildGroup(same, &m_quality);
}

QList<Channel> LiveVariants::variants(const Channel &onScreen)
{
    // The list is recognised by identity (a shared copy keeps its storage alive), the channel
    // by its stream id and address.
    if (m_cache && m_cache->lookup.constData() == m_lookup.constData() && m_cache->lookup.size() == m_lookup.size()
        && m_cache->channelId == onScreen.id && m_cache->channelUrl == onScreen.url
        && m_cache->version == m_quality.version())
        return m_cache->result;
    // One entry only: a change of list, channel or measurement version replaces it, so going back
    // to an earlier channel computes again.
    m_cache = Entry{m_lookup, onScreen.id, onScreen.url, m_quality.version(), groupVariantsOf(onScreen)};
    return m_cache->result;
}

QList<Channel> LiveVariants::allowedVariants(const Channel &onScreen)
{
    const QString key = QualityVariants::keyOf(onScreen);
    QList<Channel> out;
    for (const Channel &c : variants(onScreen)) {
        if (m_choices.isIncluded(key, c.id))
            out.append(c);
    }
    return out;
}

bool LiveVariants::isAutomationOff(const Channel &onScreen)
{
    return allowedVariants(onScreen).isEmpty() || !m_choices.isIncluded(QualityVariants::keyOf(onScreen), onScreen.id);
}
