#pragma once
// The entries of a player's track menu, built from the controller's track information:
// the audio list (a single disabled entry when there is nothing to choose between) and
// the subtitle list with its "off" entry first. The QML TrackMenu shows them.

#include "playback/trackinfo.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PlayerController;

class TrackMenuModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlayerController *controller READ controller WRITE setController NOTIFY controllerChanged)
    // Each entry: text, value, enabled, checkable, checked.
    Q_PROPERTY(QVariantList audioItems READ audioItems NOTIFY itemsChanged)
    Q_PROPERTY(QVariantList subtitleItems READ subtitleItems NOTIFY itemsChanged)
    Q_PROPERTY(QString selectedAudio READ selectedAudio NOTIFY itemsChanged)
    Q_PROPERTY(bool subtitlesOn READ subtitlesOn NOTIFY itemsChanged)
public:
    explicit TrackMenuModel(QObject *parent = nullptr);

    PlayerController *controller() const { return m_controller; }
    void setController(PlayerController *controller);

    QVariantList audioItems() const;
    QVariantList subtitleItems() const;
    QString selectedAudio() const { return m_info.selectedAudio.value_or(QString()); }
    bool subtitlesOn() const { return m_info.selectedSubtitle.has_value(); }

    // What choosing an entry does: the audio entry's id, or a subtitle entry's value (the
    // "off" marker switches subtitles off).
    Q_INVOKABLE void chooseAudio(const QString &id);
    Q_INVOKABLE void chooseSubtitle(const QString &value);

    static QString subtitlesOffValue() { return QString::fromLatin1(kSubtitlesOffValue); }

Q_SIGNALS:
    void controllerChanged();
    void itemsChanged();

private:
    void setInfo(const TrackInfo &info);

    QPointer<PlayerController> m_controller;
    QMetaObject::Connection m_conn;
    TrackInfo m_info;
};
