/*
 * Builds the track menu's entries for QML from the controller's TrackInfo and passes the user's
 * choices back to the controller. setController swaps the single trackInfoChanged connection and
 * copies the controller's current info. setInfo stores that copy and emits itemsChanged, and the
 * lists are rebuilt from it on every read. A language change also emits itemsChanged, so the
 * labels are read again from the current catalogue.
 */
#include "playback/trackmenu.h"

#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "playback/playercontroller.h"

namespace {
// Each entry is a map with the keys text, value, enabled, checkable and checked, the shape the
// item properties hand to QML.
QVariantMap entry(const QString &text, const QString &value, bool enabled, bool checkable, bool checked)
{
    return {{"text", text}, {"value", value}, {"enabled", enabled}, {"checkable", checkable}, {"checked", checked}};
}
} // namespace

TrackMenuModel::TrackMenuModel(QObject *parent) : QObject(parent)
{
    // Only the catalogue texts change here; m_info stays as it is, and the readers rebuild the
    // labels in the new language.
    connect(&LocaleController::instance(), &LocaleController::chosenLanguageChanged, this,
            &TrackMenuModel::itemsChanged);
}

void TrackMenuModel::setController(PlayerController *controller)
{
    if (m_controller == controller)
        return;
    // The old connection goes first, so a previous controller no longer feeds setInfo.
    disconnect(m_conn);
    m_controller = controller;
    // Before the first track information the menu shows an empty one.
    TrackInfo info;
    if (controller) {
        m_conn = connect(controller, &PlayerController::trackInfoChanged, this, &TrackMenuModel::setInfo);
        if (controller->trackInfo())
            info = *controller->trackInfo();
    }
    Q_EMIT controllerChanged();
    // Runs after controllerChanged, with an empty TrackInfo when there is no controller or it has
    // no info yet, so the tracks of the previous controller disappear.
    setInfo(info);
}

void TrackMenuModel::setInfo(const TrackInfo &info)
{
    m_info = info;
    Q_EMIT itemsChanged();
}

QVariantList TrackMenuModel::audioItems() const
{
    const auto l = L::current();
    QVariantList out;
    // With zero or one audio track there is nothing to choose between: one disabled entry with an
    // empty value, which chooseAudio ignores.
    if (m_info.audioTracks.size() < 2) {
        out << entry(l->trackMenuNoOtherAudio(), QString(), false, false, false);
        return out;
    }
    for (const TrackDescription &t : m_info.audioTracks)
        out << entry(trackLabel(t, l->trackLanguageOriginal()), t.id, true, true, m_info.selectedAudio == t.id);
    return out;
}

QVariantList TrackMenuModel::subtitleItems() const
{
    const auto l = L::current();
    QVariantList out;
    if (m_info.subtitleTracks.isEmpty()) {
        out << entry(l->trackMenuNoSubtitles(), QString(), false, false, false);
        return out;
    }
    // The "off" entry is checked exactly when no subtitle is selected, and it carries the marker
    // value that chooseSubtitle maps to std::nullopt.
    out << entry(l->off(), subtitlesOffValue(), true, true, !m_info.selectedSubtitle);
    for (const TrackDescription &t : m_info.subtitleTracks)
        out << entry(trackLabel(t, l->trackLanguageOriginal()), t.id, true, true, m_info.selectedSubtitle == t.id);
    return out;
}

void TrackMenuModel::chooseAudio(const QString &id)
{
    if (m_controller && m_controller->isInitialized() && !id.isEmpty())
        m_controller->selectAudioTrack(id);
}

void TrackMenuModel::chooseSubtitle(const QString &value)
{
    if (!m_controller || !m_controller->isInitialized() || value.isEmpty())
        return;
    if (value == subtitlesOffValue())
        m_controller->selectSubtitle(std::nullopt);
    else
        m_controller->selectSubtitle(value);
}
